// A running lesson measured against the plain tools. Two instances on the lesson stack (Xvfb,
// PulseAudio and keyring each): the teacher's room runner publishes its display area and
// microphone, the student's runner plays it. A frame counter drawn over the teacher's display area
// is read back from the student's pane (glass-to-glass delay); tone bursts played into the
// teacher's microphone are recorded at the microphone and on the student's sink monitor
// (mouth-to-ear delay); CPU seconds per lesson second and PSS of each side's process. Then the same
// with ffmpeg (x11grab of the same area and the same microphone, libx264 superfast, zerolatency,
// baseline, no B-frames, a key frame each second) publishing to the same nginx and ffplay
// (-fflags nobuffer -flags low_delay) playing from host 2 where the student's pane was. Ratios are
// ours / reference (at most 1.0 is the target).
//
// Run by hand: build/bin/lesson_bench [seconds]   (default 30)
// MELNO_BENCH_VERBOSE=1 prints the bursts' onsets at both ends; MELNO_BENCH_KEEP=DIR keeps both
// homes (logs, settings) and nginx's recordings; MELNO_BENCH_MIC=NAME has the teacher use another
// microphone (the bursts are then not in the stream).
#include "bench/lesson/LessonRig.h"

#include <csignal>
#include <cstdio>

using namespace melno::bench::lesson;

namespace {

struct Figures {
  std::vector<double> video;  // seconds
  std::vector<double> audio;
  double teacherCpu = NAN, studentCpu = NAN;  // CPU seconds per lesson second
  double teacherPss = NAN, studentPss = NAN;  // MiB, the largest sample
  std::size_t bursts = 0;
};

// Measures `seconds` of a running lesson whose picture the reader follows.
// Both ends' sound, recorded from before the lesson starts: a null sink's first reader waits for
// its idle block (up to 2 s), and a reader that joins late keeps that lag.
struct Ears {
  Ears(const Instance& teacher, const Instance& student)
      : mouth(teacher.Environment().at("PULSE_SERVER"), "melno_burst_mic"),
        ear(student.Environment().at("PULSE_SERVER"), "melno_null.monitor") {}
  Recorder mouth;
  Recorder ear;
};

Figures Measure(int teacherPid, int studentPid, CounterWindow& counter, CounterReader& reader, Ears& ears,
                int seconds) {
  Figures f;
  Recorder& mouth = ears.mouth;
  Recorder& ear = ears.ear;
  if (!mouth.Ok() || !ear.Ok()) std::fprintf(stderr, "lesson_bench: a recorder did not start\n");
  std::this_thread::sleep_for(2s);  // the lesson settles
  reader.Clear();
  const double teacherCpu0 = CpuSeconds(teacherPid), studentCpu0 = CpuSeconds(studentPid);
  const double t0 = Now();
  f.teacherPss = f.studentPss = 0;
  while (Now() - t0 < seconds) {
    std::this_thread::sleep_for(1s);
    f.teacherPss = std::max(f.teacherPss, PssMiB(teacherPid));
    f.studentPss = std::max(f.studentPss, PssMiB(studentPid));
  }
  const double t1 = Now();
  f.teacherCpu = (CpuSeconds(teacherPid) - teacherCpu0) / (t1 - t0);
  f.studentCpu = (CpuSeconds(studentPid) - studentCpu0) / (t1 - t0);
  for (const auto& s : reader.Sightings()) {
    const double drawn = counter.DrawnAt(s.value, s.at);
    if (drawn >= 0 && s.at - drawn < 10) f.video.push_back(s.at - drawn);
  }
  std::this_thread::sleep_for(1500ms);  // the last bursts reach the far end
  mouth.Stop();
  ear.Stop();
  std::vector<double> near, far;
  for (double t : mouth.Onsets())
    if (t >= t0 && t <= t1) near.push_back(t);
  for (double t : ear.Onsets())
    if (t >= t0) far.push_back(t);
  f.bursts = near.size();
  if (std::getenv("MELNO_BENCH_VERBOSE")) {
    std::fprintf(stderr, "window %.3f..%.3f, mouth rms %.0f at %.0f Hz, ear rms %.0f at %.0f Hz\nnear:", t0, t1,
                 mouth.Level().first, mouth.Level().second, ear.Level().first, ear.Level().second);
    for (double t : near) std::fprintf(stderr, " %.3f", t);
    std::fprintf(stderr, "\nfar:");
    for (double t : far) std::fprintf(stderr, " %.3f", t);
    std::fprintf(stderr, "\n");
  }
  f.audio = MatchOnsets(near, far);
  return f;
}

bool WaitForPicture(CounterReader& reader, std::chrono::milliseconds bound) {
  const double since = Now();
  return WaitUntil([&] { return reader.SeenAfter(since) >= 20; }, bound, 100ms);
}

void Row(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs) {
  const double om = Percentile(ours, 0.5) * 1000, o95 = Percentile(ours, 0.95) * 1000;
  const double tm = Percentile(theirs, 0.5) * 1000, t95 = Percentile(theirs, 0.95) * 1000;
  std::printf("%-22s ours median %6.0f ms p95 %6.0f ms (n=%zu) | reference median %6.0f ms p95 %6.0f ms (n=%zu) | "
              "ratio median %.2f p95 %.2f\n",
              what, om, o95, ours.size(), tm, t95, theirs.size(), om / tm, o95 / t95);
}

void Cost(const char* what, double ours, double theirs, const char* unit) {
  std::printf("%-22s ours %7.3f %s | reference %7.3f %s | ratio %.2f\n", what, ours, unit, theirs, unit, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  std::signal(SIGPIPE, SIG_IGN);
  XInitThreads();
  LessonStack stack({.autopilot = false});
  Instance teacherInstance(stack, "teacher");
  Instance studentInstance(stack, "student");
  if (!AddBurstMicrophone(teacherInstance)) {
    std::fprintf(stderr, "lesson_bench: could not add the burst microphone\n");
    return 1;
  }
  const std::string teacherDisplay = teacherInstance.Environment().at("DISPLAY");
  const std::string studentDisplay = studentInstance.Environment().at("DISPLAY");

  // ---- Ours ----
  Figures ours;
  Rect area, pane;
  {
    // Bursts from the start: the teacher's device check looks for a microphone that carries sound.
    BurstPlayer bursts(teacherInstance);
    if (!bursts.Ok()) {
      std::fprintf(stderr, "lesson_bench: no bursts\n");
      return 1;
    }
    Ears ears(teacherInstance, studentInstance);
    WaitUntil([&] { return !ears.mouth.Onsets().empty(); }, 10s, 100ms);  // the microphone delivers
    Runner teacher(stack, teacherInstance, Lesson("bench", true, {"--microphone", std::getenv("MELNO_BENCH_MIC") ? std::getenv("MELNO_BENCH_MIC") : "melno_burst_mic"}));
    if (!teacher.WaitFor("room open")) {
      std::fprintf(stderr, "lesson_bench: the teacher's room did not open\n%s", teacher.Output().c_str());
      return 1;
    }
    area = RectAfter(teacher.Output(), "area at ");
    Runner student(stack, studentInstance, Lesson("bench", false));
    if (!student.WaitFor("room open")) {
      std::fprintf(stderr, "lesson_bench: the student's room did not open\n%s", student.Output().c_str());
      return 1;
    }
    pane = RectAfter(student.Output(), "pane at ");
    CounterWindow counter(teacherDisplay, area.left + kCounterX, area.top + kCounterY);
    if (!counter.Ok()) {
      std::fprintf(stderr, "lesson_bench: no counter window or no bursts\n");
      return 1;
    }
    teacher.Command("start");
    CounterReader reader(studentDisplay, pane, area.Width(), area.Height());
    if (!WaitForPicture(reader, 60s)) {
      std::fprintf(stderr, "lesson_bench: the student's pane never showed the counter\n%s\n%s", teacher.Output().c_str(),
                   student.Output().c_str());
      return 1;
    }
    ours = Measure(teacher.Program().Pid(), student.Program().Pid(), counter, reader, ears, seconds);
    student.Close("close");
    teacher.Close("leave end");
    // The microphone the teacher's room used, as it stored it: the bursts' one, or the figures are void.
    const auto used = RunCommand({"sqlite3", (teacherInstance.Home() / "DB" / "sysconfig.db").string(),
                                  "select CurrentMicName from SelfConfigTable"},
                                 10s);
    if (used.output.find("melno_burst_mic") == std::string::npos)
      std::printf("warning: the teacher's room used the microphone %s, not melno_burst_mic\n", used.output.c_str());
    if (const char* keep = std::getenv("MELNO_BENCH_KEEP")) {
      RunCommand({"cp", "-rP", teacherInstance.Home().string(), std::string(keep) + "/teacher"}, 20s);
      RunCommand({"cp", "-rP", studentInstance.Home().string(), std::string(keep) + "/student"}, 20s);
      RunCommand({"cp", "-rP", stack.RecordDir().string(), std::string(keep) + "/rec"}, 20s);
    }
  }

  // ---- Reference: ffmpeg publishing, ffplay playing where the pane was ----
  Figures theirs;
  {
    const int width = area.Width() & ~1, height = area.Height() & ~1;
    const std::string port = std::to_string(stack.StreamPort());
    Process::Environment teacherEnv = teacherInstance.Environment();
    CounterWindow counter(teacherDisplay, area.left + kCounterX, area.top + kCounterY);
    BurstPlayer bursts(teacherInstance);
    Ears ears(teacherInstance, studentInstance);
    WaitUntil([&] { return !ears.mouth.Onsets().empty(); }, 10s, 100ms);  // the microphone delivers
    Process ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                    "20", "-video_size", std::to_string(width) + "x" + std::to_string(height), "-i",
                    teacherDisplay + "+" + std::to_string(area.left) + "," + std::to_string(area.top), "-f", "pulse",
                    "-fragment_size", "8820", "-i", "melno_burst_mic", "-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency",
                    "-profile:v", "baseline", "-bf", "0", "-g", "20", "-b:v", "384k", "-pix_fmt", "yuv420p", "-c:a",
                    "aac", "-ar", "44100", "-ac", "2", "-f", "flv", "rtmp://127.0.0.1:" + port + "/lc/reference"},
                   teacherEnv);
    const std::string played = "rtmp://127.0.0.2:" + port + "/lc/reference";
    if (!WaitUntil([&] { return RunCommand({"ffprobe", "-v", "error", played}, 15s).exitCode == 0; }, 30s, 200ms)) {
      std::fprintf(stderr, "lesson_bench: the reference stream did not come up\n%s", ffmpeg.Output().c_str());
      return 1;
    }
    const int shownHeight = int(std::lround(double(pane.Width()) * height / width));
    Process::Environment studentEnv = studentInstance.Environment();
    studentEnv["SDL_AUDIODRIVER"] = "pulseaudio";
    studentEnv["SDL_VIDEODRIVER"] = "x11";
    Process ffplay({"ffplay", "-hide_banner", "-loglevel", "error", "-fflags", "nobuffer", "-flags", "low_delay",
                    "-noborder", "-left", std::to_string(pane.left), "-top", std::to_string(pane.top), "-x",
                    std::to_string(pane.Width()), "-y", std::to_string(shownHeight), played},
                   studentEnv);
    CounterReader reader(studentDisplay, {pane.left, pane.top, pane.right, pane.top + shownHeight}, width, height);
    if (!WaitForPicture(reader, 60s)) {
      std::fprintf(stderr, "lesson_bench: ffplay never showed the counter\n%s", ffplay.Output().c_str());
      return 1;
    }
    theirs = Measure(ffmpeg.Pid(), ffplay.Pid(), counter, reader, ears, seconds);
    ffplay.Kill();
    ffmpeg.Kill();
  }

  std::printf("lesson_bench: %d s of lesson each; display area %dx%d shown at %dx%d; %zu and %zu bursts\n", seconds,
              area.Width(), area.Height(), pane.Width(), pane.Height(), ours.bursts, theirs.bursts);
  Row("glass-to-glass video", ours.video, theirs.video);
  Row("mouth-to-ear audio", ours.audio, theirs.audio);
  for (const auto& [side, figures] : {std::pair{"ours", &ours}, std::pair{"reference", &theirs}})
    if (figures->audio.size() * 2 < figures->bursts)
      std::printf("warning: %s: only %zu of %zu bursts were heard at the student's end in their own spacing\n", side,
                  figures->audio.size(), figures->bursts);
  Cost("teacher CPU", ours.teacherCpu, theirs.teacherCpu, "s/s");
  Cost("student CPU", ours.studentCpu, theirs.studentCpu, "s/s");
  Cost("teacher PSS", ours.teacherPss, theirs.teacherPss, "MiB");
  Cost("student PSS", ours.studentPss, theirs.studentPss, "MiB");
  return 0;
}
