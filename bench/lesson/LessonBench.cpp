// A running lesson measured against the plain tools, in alternating rounds: ours, then each
// reference player in turn (with sound, then with picture only), and again.
//
// Ours: two instances on the lesson stack (Xvfb, PulseAudio and keyring each); the teacher's room
// runner publishes its display area and microphone, the student's runner plays it. The reference:
// ffmpeg (x11grab of the same area at the same rate and the same microphone, libx264 with the
// publisher's settings: superfast, zerolatency, baseline, no B-frames, a key frame each second, the
// same bitrate) publishing a fresh stream to the same nginx for each reference and round, and ffplay
// (-fflags nobuffer -flags low_delay -framedrop) started once the stream's first key frame can be
// read, playing from host 2 where the student's pane was. Two clocks for ffplay's pictures:
// -sync video (each picture after its predecessor: a delay taken in a stall stays) and -sync ext
// (a clock running on in real time: pictures late after a stall are dropped, the lowest picture
// delay ffplay offers); each with sound and with -an.
//
// Glass-to-glass: a counter over the teacher's display area changes every two capture intervals
// plus a random part of one (never twice in one captured frame, at every phase of the capture); the
// delay runs from a value's draw on the teacher's screen to the first poll of the student's screen
// that reads it. The physical floor is printed beside it: half a capture interval, one encode and
// one decode of a frame of that area (the publisher's encoder and the player's decoder, measured
// here), and one draw-to-read of the student's display; a median below the floor is a measuring
// fault and is not printed. Mouth-to-ear: tone bursts into the teacher's microphone, recorded at
// the microphone and on the student's sink monitor. Our player shows its pictures by the sound
// heard, so beside our two delays their difference is printed. CPU and PSS are summed over each
// side's process tree (the runners with their web processes; ffmpeg, ffplay). No figure is judged.
//
// Then scale: the teacher's CPU and PSS and nginx's CPU with 1, 5 and 20 students (the student's
// runner and 4 or 19 more players of the room's live player in lesson_students).
//
// Run by hand: build/bin/lesson_bench [seconds per side and round, default 20] [rounds, default 2]
// MELNO_BENCH_VERBOSE=1 prints the bursts' onsets at both ends.
#include "bench/lesson/LessonRig.h"

#include "Capture/encode/TAVCCodec.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

using namespace melno::bench::lesson;
using melno::bench::CpuBetween;
using melno::bench::TreeCpu;
using melno::bench::TreePssKiB;

namespace {

const std::string kBinaryDir = MELNO_BINARY_DIR;

// One side of one round.
struct Figures {
  std::vector<double> video;  // seconds
  std::vector<double> audio;
  std::size_t bursts = 0;
  double pollRate = 0;                        // reads of the student's screen per second
  double teacherCpu = NAN, studentCpu = NAN;  // CPU seconds per lesson second, summed over the tree
  double teacherPss = NAN, studentPss = NAN;  // MiB, summed over the tree, the largest sample
};

// Both ends' sound, recorded from before the lesson starts: a null sink's first reader waits for
// its idle block (up to 2 s), and a reader that joins late keeps that lag.
struct Ears {
  Ears(const Instance& teacher, const Instance& student)
      : mouth(teacher.Environment().at("PULSE_SERVER"), "melno_burst_mic"),
        ear(student.Environment().at("PULSE_SERVER"), "melno_null.monitor") {}
  Recorder mouth;
  Recorder ear;
};

// The delays from each value's draw to its first reading on the student's screen.
std::vector<double> Sightings(const CounterWindow& counter, const CounterReader& reader) {
  std::vector<double> delays;
  for (const auto& s : reader.Sightings()) {
    const double drawn = counter.DrawnAt(s.value, s.at);
    if (drawn >= 0 && s.at - drawn < 10) delays.push_back(s.at - drawn);
  }
  return delays;
}

// Measures `seconds` of a running lesson whose picture the reader follows; without `ears` no sound.
Figures Measure(int teacherPid, int studentPid, CounterWindow& counter, CounterReader& reader, Ears* ears, int seconds) {
  Figures f;
  WaitUntil([] { return false; }, 2s);  // the lesson settles
  reader.Clear();
  const auto teacherCpu0 = TreeCpu(teacherPid), studentCpu0 = TreeCpu(studentPid);
  const double t0 = Now();
  f.teacherPss = f.studentPss = 0;
  WaitUntil(
      [&] {
        f.teacherPss = std::max(f.teacherPss, TreePssKiB(teacherPid) / 1024.0);
        f.studentPss = std::max(f.studentPss, TreePssKiB(studentPid) / 1024.0);
        return Now() - t0 >= seconds;
      },
      std::chrono::seconds(seconds + 5), 1s);
  const double t1 = Now();
  f.teacherCpu = CpuBetween(teacherCpu0, TreeCpu(teacherPid)) / (t1 - t0);
  f.studentCpu = CpuBetween(studentCpu0, TreeCpu(studentPid)) / (t1 - t0);
  f.pollRate = reader.PollRate();
  f.video = Sightings(counter, reader);
  if (!ears) return f;
  WaitUntil([] { return false; }, 1500ms);  // the last bursts reach the far end
  ears->mouth.Stop();
  ears->ear.Stop();
  std::vector<double> near, far;
  for (double t : ears->mouth.Onsets())
    if (t >= t0 && t <= t1) near.push_back(t);
  for (double t : ears->ear.Onsets())
    if (t >= t0) far.push_back(t);
  f.bursts = near.size();
  if (std::getenv("MELNO_BENCH_VERBOSE")) {
    std::fprintf(stderr, "window %.3f..%.3f\nnear:", t0, t1);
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
  return WaitUntil([&] { return reader.SeenAfter(since) >= 10; }, bound, 100ms);
}

// ---- The floor ----

// Frames of the teacher's display area as I420, grabbed from its screen while the counter runs.
std::vector<std::vector<std::uint8_t>> GrabFrames(const std::string& display, Rect area, int count, int fps) {
  std::vector<std::vector<std::uint8_t>> frames;
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return frames;
  const int w = area.Width() & ~1, h = area.Height() & ~1;
  for (int i = 0; i < count; ++i) {
    XImage* image = XGetImage(x, DefaultRootWindow(x), area.left, area.top, w, h, AllPlanes, ZPixmap);
    if (!image) break;
    std::vector<std::uint8_t> frame(std::size_t(w) * h * 3 / 2);
    std::uint8_t* u = frame.data() + w * h;
    std::uint8_t* v = u + w * h / 4;
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        const unsigned long p = XGetPixel(image, col, row);
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        frame[std::size_t(row) * w + col] = std::uint8_t((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
        if (row % 2 == 0 && col % 2 == 0) {
          u[(row / 2) * (w / 2) + col / 2] = std::uint8_t((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
          v[(row / 2) * (w / 2) + col / 2] = std::uint8_t((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
        }
      }
    XDestroyImage(image);
    frames.push_back(std::move(frame));
    WaitUntil([] { return false; }, std::chrono::milliseconds(1000 / fps));
  }
  XCloseDisplay(x);
  return frames;
}

struct CodecCost {
  double encode = NAN, decode = NAN;  // seconds, median of one frame
};

// One frame through the publisher's encoder (set as the room sets it) and through the player's
// decoder (libavcodec's H.264 on one thread), each timed alone.
CodecCost MeasureCodec(const std::vector<std::vector<std::uint8_t>>& frames, int w, int h, int fps) {
  CodecCost cost;
  TAVCCodec encoder;
  if (frames.empty() || !encoder.Reopen(w, h, fps, BitrateForFps(fps).bitrate, 0, EncoderPreset::Fast)) return cost;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  decoder->thread_count = 1;
  decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
  if (avcodec_open2(decoder, codec, nullptr) < 0) return cost;
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  std::vector<double> encodes, decodes;
  for (int pass = 0; pass < 3; ++pass)
    for (const auto& frame : frames) {
      Bytes unit;
      bool key = false;
      double t = Now();
      if (!encoder.Encode(frame.data(), frame.size(), unit, key)) continue;
      encodes.push_back(Now() - t);
      // Length-prefixed NAL units to Annex B for the decoder.
      for (std::size_t at = 0; at + 4 <= unit.size();) {
        const std::size_t n = std::size_t(unit[at]) << 24 | std::size_t(unit[at + 1]) << 16 |
                              std::size_t(unit[at + 2]) << 8 | unit[at + 3];
        unit[at] = unit[at + 1] = unit[at + 2] = 0;
        unit[at + 3] = 1;
        at += 4 + n;
      }
      av_new_packet(packet, int(unit.size()));
      std::copy(unit.begin(), unit.end(), packet->data);
      t = Now();
      if (avcodec_send_packet(decoder, packet) >= 0 && avcodec_receive_frame(decoder, picture) >= 0)
        decodes.push_back(Now() - t);
      av_packet_unref(packet);
    }
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  cost.encode = Percentile(encodes, 0.5);
  cost.decode = Percentile(decodes, 0.5);
  return cost;
}

// From a draw on the student's display to the first poll that reads it, with the reader the
// benchmark uses (an X server without a screen to refresh: its refresh is this).
double DisplayDrawToRead(const std::string& display) {
  const int x = 1280 - kCounterSide - 8, y = 8;
  CounterWindow counter(display, x, y, 100ms, 50ms);
  CounterReader reader(display, {x - kCounterX, y - kCounterY, x - kCounterX + 1000, y - kCounterY + 1000}, 1000, 1000);
  WaitUntil([&] { return reader.Sightings().size() >= 31; }, 15s, 100ms);
  auto delays = Sightings(counter, reader);
  if (!delays.empty()) delays.erase(delays.begin());  // the value shown before the reader started
  return Percentile(delays, 0.5);
}

// ---- The sides ----

struct Setting {
  Rect area, pane;
  int fps = 0;
  std::string streamUrl;  // what the student plays
};

// The last occurrence of `before`...`after` in a file; "" when none.
std::string LastBetween(const std::filesystem::path& file, const std::string& before, const std::string& after) {
  const std::string text = melno::test::ReadLogFile(file);
  const auto at = text.rfind(before);
  if (at == std::string::npos) return "";
  const auto end = text.find(after, at + before.size());
  return end == std::string::npos ? "" : text.substr(at + before.size(), end - at - before.size());
}

class Bench {
public:
  explicit Bench(int seconds)
      : m_seconds(seconds), m_teacher(m_stack, "teacher"), m_student(m_stack, "student"),
        m_teacherDisplay(m_teacher.Environment().at("DISPLAY")), m_studentDisplay(m_student.Environment().at("DISPLAY")) {}

  bool Ok() { return AddBurstMicrophone(m_teacher); }
  const Setting& Set() const { return m_setting; }

  // One round of ours. With `then`, runs it while the lesson still runs (the first round measures
  // the floor's codec there).
  std::optional<Figures> Ours(int round, const std::function<void(Runner&, Runner&)>& then = {}) {
    // Bursts from the start: the teacher's device check looks for a microphone that carries sound.
    BurstPlayer bursts(m_teacher);
    Ears ears(m_teacher, m_student);
    if (!bursts.Ok() || !ears.mouth.Ok() || !ears.ear.Ok()) return Fail("no bursts or no recorders");
    WaitUntil([&] { return !ears.mouth.Onsets().empty(); }, 10s, 100ms);  // the microphone delivers
    const std::string room = "bench" + std::to_string(round);
    Runner teacher(m_stack, m_teacher, Lesson(room, true, {"--microphone", "melno_burst_mic"}));
    if (!teacher.WaitFor("room open")) return Fail("the teacher's room did not open\n" + teacher.Output());
    m_setting.area = RectAfter(teacher.Output(), "area at ");
    Runner student(m_stack, m_student, Lesson(room, false));
    if (!student.WaitFor("room open")) return Fail("the student's room did not open\n" + student.Output());
    m_setting.pane = RectAfter(student.Output(), "pane at ");
    std::optional<CounterWindow> counter;
    counter.emplace(m_teacherDisplay, m_setting.area.left + kCounterX, m_setting.area.top + kCounterY);
    teacher.Command("start");
    // The capture's rate, as the encoder took it up, sets the counter's pace.
    const auto teacherLog = m_teacher.Home() / "log1.txt";
    WaitUntil([&] { return !LastBetween(teacherLog, "video fps is ", "\n").empty(); }, 30s, 100ms);
    m_setting.fps = std::atoi(LastBetween(teacherLog, "video fps is ", "\n").c_str());
    if (m_setting.fps <= 0) return Fail("the teacher's capture rate is not in its log\n" + teacher.Story());
    CounterReader reader(m_studentDisplay, m_setting.pane, m_setting.area.Width(), m_setting.area.Height());
    if (!WaitForPicture(reader, 60s)) return Fail("the student's pane never showed the counter\n" + student.Story());
    m_setting.streamUrl = LastBetween(m_student.Home() / "log1.txt", ": opening ", " at ");
    // From here the counter changes once every two capture intervals and a random part of one.
    const auto interval = std::chrono::milliseconds(1000 / m_setting.fps);
    counter.reset();
    counter.emplace(m_teacherDisplay, m_setting.area.left + kCounterX, m_setting.area.top + kCounterY, 2 * interval,
                    interval);
    Figures f = Measure(teacher.Program().Pid(), student.Program().Pid(), *counter, reader, &ears, m_seconds);
    // The microphone the teacher's room used, as it stored it: the bursts' one, or the figures are void.
    const auto used = RunCommand({"sqlite3", (m_teacher.Home() / "DB" / "sysconfig.db").string(),
                                  "select CurrentMicName from SelfConfigTable"},
                                 10s);
    if (used.output.find("melno_burst_mic") == std::string::npos)
      std::printf("warning: the teacher's room used the microphone %s, not melno_burst_mic\n", used.output.c_str());
    if (then) then(teacher, student);
    student.Close("close");
    teacher.Close("leave end");
    return f;
  }

  // One round of a reference: a fresh stream, ffplay started once its first key frame can be read,
  // its pictures on the clock `sync` ("video", "ext").
  std::optional<Figures> Reference(const std::string& stream, const std::string& sync, bool sound) {
    const Rect area = m_setting.area, pane = m_setting.pane;
    const int width = area.Width() & ~1, height = area.Height() & ~1;
    const auto interval = std::chrono::milliseconds(1000 / m_setting.fps);
    const std::string port = std::to_string(m_stack.StreamPort());
    CounterWindow counter(m_teacherDisplay, area.left + kCounterX, area.top + kCounterY, 2 * interval, interval);
    BurstPlayer bursts(m_teacher);
    Ears ears(m_teacher, m_student);
    WaitUntil([&] { return !ears.mouth.Onsets().empty(); }, 10s, 100ms);  // the microphone delivers
    Process ffmpeg({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                    std::to_string(m_setting.fps), "-video_size", std::to_string(width) + "x" + std::to_string(height),
                    "-i", m_teacherDisplay + "+" + std::to_string(area.left) + "," + std::to_string(area.top), "-f",
                    "pulse", "-fragment_size", "8820", "-i", "melno_burst_mic", "-c:v", "libx264", "-preset",
                    "superfast", "-tune", "zerolatency", "-profile:v", "baseline", "-bf", "0", "-g",
                    std::to_string(m_setting.fps), "-b:v", std::to_string(BitrateForFps(m_setting.fps).bitrate) + "k",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-ar", "44100", "-ac", "2", "-f", "flv",
                    "rtmp://127.0.0.1:" + port + "/lc/" + stream},
                   m_teacher.Environment());
    const std::string played = "rtmp://127.0.0.2:" + port + "/lc/" + stream;
    // ffprobe answers once it has read the stream's first key frame (and its sound).
    if (!WaitUntil([&] { return RunCommand({"ffprobe", "-v", "error", played}, 15s).exitCode == 0; }, 30s, 200ms))
      return Fail("the reference stream did not come up\n" + ffmpeg.Output());
    const int shownHeight = int(std::lround(double(pane.Width()) * height / width));
    Process::Environment studentEnv = m_student.Environment();
    studentEnv["SDL_AUDIODRIVER"] = "pulseaudio";
    studentEnv["SDL_VIDEODRIVER"] = "x11";
    std::vector<std::string> argv{"ffplay", "-hide_banner", "-loglevel", "error", "-fflags", "nobuffer", "-flags",
                                  "low_delay", "-framedrop", "-sync", sync, "-noborder", "-left",
                                  std::to_string(pane.left), "-top", std::to_string(pane.top), "-x",
                                  std::to_string(pane.Width()), "-y", std::to_string(shownHeight)};
    if (!sound) argv.push_back("-an");
    argv.push_back(played);
    Process ffplay(argv, studentEnv);
    CounterReader reader(m_studentDisplay, {pane.left, pane.top, pane.right, pane.top + shownHeight}, width, height);
    if (!WaitForPicture(reader, 60s)) return Fail("ffplay never showed the counter\n" + ffplay.Output());
    Figures f = Measure(ffmpeg.Pid(), ffplay.Pid(), counter, reader, sound ? &ears : nullptr, m_seconds);
    ffplay.Kill();
    ffmpeg.Kill();
    return f;
  }

  // The teacher's CPU and PSS and nginx's CPU over `seconds` of a lesson with 1, 5 and 20 students.
  struct Load {
    int students = 0;
    double teacherCpu = NAN, teacherPss = NAN, nginxCpu = NAN;
  };
  std::vector<Load> Scale(int seconds) {
    std::vector<Load> loads;
    BurstPlayer bursts(m_teacher);
    Runner teacher(m_stack, m_teacher, Lesson("scale", true, {"--microphone", "melno_burst_mic"}));
    if (!teacher.WaitFor("room open")) return Fail("the teacher's room did not open\n" + teacher.Output()), std::vector<Load>{};
    Runner student(m_stack, m_student, Lesson("scale", false));
    if (!student.WaitFor("room open")) return Fail("the student's room did not open\n" + student.Output()), std::vector<Load>{};
    teacher.Command("start");
    const auto studentLog = m_student.Home() / "log1.txt";
    const std::size_t played = melno::test::ReadLogFile(studentLog).size();
    if (!WaitUntil([&] { return melno::test::ReadLogFile(studentLog).find("first frame played", played) != std::string::npos; }, 60s, 100ms))
      return Fail("the student's player never played\n" + student.Story()), std::vector<Load>{};
    const std::string url = LastBetween(studentLog, ": opening ", " at ");
    std::ifstream pidFile(m_stack.Dir() / "nginx" / "pid");
    int nginx = 0;
    pidFile >> nginx;
    for (int students : {1, 5, 20}) {
      std::optional<Process> more;
      if (students > 1) {
        Process::Environment environment = m_student.Environment();
        more.emplace(std::vector<std::string>{kBinaryDir + "/bin/lesson_students", url, std::to_string(students - 1)},
                     environment);
        const std::string all = "playing " + std::to_string(students - 1) + "\n";
        if (!WaitUntil([&] { return more->Output().find(all) != std::string::npos; }, 60s, 100ms))
          return Fail("the further students did not all play\n" + more->Output()), std::vector<Load>{};
      }
      WaitUntil([] { return false; }, 2s);  // the players settle
      Load load{students, NAN, 0, NAN};
      const auto teacherCpu0 = TreeCpu(teacher.Program().Pid()), nginxCpu0 = TreeCpu(nginx);
      const double t0 = Now();
      WaitUntil(
          [&] {
            load.teacherPss = std::max(load.teacherPss, TreePssKiB(teacher.Program().Pid()) / 1024.0);
            return Now() - t0 >= seconds;
          },
          std::chrono::seconds(seconds + 5), 1s);
      const double t1 = Now();
      load.teacherCpu = CpuBetween(teacherCpu0, TreeCpu(teacher.Program().Pid())) / (t1 - t0);
      load.nginxCpu = CpuBetween(nginxCpu0, TreeCpu(nginx)) / (t1 - t0);
      loads.push_back(load);
    }
    student.Close("close");
    teacher.Close("leave end");
    return loads;
  }

  const std::string& TeacherDisplay() const { return m_teacherDisplay; }
  const std::string& StudentDisplay() const { return m_studentDisplay; }

private:
  std::nullopt_t Fail(const std::string& what) {
    std::fprintf(stderr, "lesson_bench: %s\n", what.c_str());
    return std::nullopt;
  }

  int m_seconds;
  LessonStack m_stack{{.autopilot = false}};
  Instance m_teacher;
  Instance m_student;
  std::string m_teacherDisplay, m_studentDisplay;
  Setting m_setting;
};

// ---- Printing ----

// The reference players, each started afresh, on a fresh stream, in every round.
struct ReferencePlayer {
  const char* name;  // as printed
  const char* sync;  // ffplay's master clock
  bool sound;
};
constexpr ReferencePlayer kReferences[] = {
    {"ffplay -sync video", "video", true},
    {"ffplay -sync video -an", "video", false},
    {"ffplay -sync ext", "ext", true},
    {"ffplay -sync ext -an", "ext", false},
};

std::string Ms(const std::vector<double>& values, double p) {
  char text[32];
  std::snprintf(text, sizeof text, values.empty() ? "-" : "%.0f", Percentile(values, p) * 1000);
  return text;
}

// The median picture delay less the median sound delay, in seconds; NaN without both. The two are
// measured on different marks (the counter, the bursts), so only their medians are compared.
double PictureMinusSound(const Figures& f) {
  if (f.video.empty() || f.audio.empty()) return NAN;
  return Percentile(f.video, 0.5) - Percentile(f.audio, 0.5);
}

void RoundLine(const char* side, int round, const Figures& f) {
  std::printf("round %d %-22s picture (glass) median %5s p95 %5s ms (n=%zu, read at %.0f Hz)", round, side,
              Ms(f.video, 0.5).c_str(), Ms(f.video, 0.95).c_str(), f.video.size(), f.pollRate);
  if (f.bursts > 0) {
    std::printf(" | sound (mouth-to-ear) median %5s p95 %5s ms (%zu of %zu bursts)", Ms(f.audio, 0.5).c_str(),
                Ms(f.audio, 0.95).c_str(), f.audio.size(), f.bursts);
    const double difference = PictureMinusSound(f);
    if (std::isnan(difference))
      std::printf(" | picture - sound     - ms");
    else
      std::printf(" | picture - sound %+5.0f ms", difference * 1000);
  }
  std::printf(" | teacher %.3f CPU %.0f MiB, student %.3f CPU %.0f MiB\n", f.teacherCpu, f.teacherPss, f.studentCpu,
              f.studentPss);
  std::fflush(stdout);
}

// All rounds of one side together: the samples pooled, the costs averaged, the slowest reading.
Figures Pool(const std::vector<Figures>& rounds) {
  Figures all{};
  all.teacherCpu = all.studentCpu = all.teacherPss = all.studentPss = 0;
  all.pollRate = rounds.empty() ? 0 : rounds.front().pollRate;
  for (const Figures& f : rounds) {
    all.pollRate = std::min(all.pollRate, f.pollRate);
    all.video.insert(all.video.end(), f.video.begin(), f.video.end());
    all.audio.insert(all.audio.end(), f.audio.begin(), f.audio.end());
    all.bursts += f.bursts;
    all.teacherCpu += f.teacherCpu / double(rounds.size());
    all.studentCpu += f.studentCpu / double(rounds.size());
    all.teacherPss = std::max(all.teacherPss, f.teacherPss);
    all.studentPss = std::max(all.studentPss, f.studentPss);
  }
  return all;
}

// Whether a row shows ours over the reference; a difference has no meaningful ratio.
enum class Ratio { Shown, Omitted };

void Row(const std::string& figure, double ours, double reference, const char* format = "%.0f",
         Ratio ratio = Ratio::Shown) {
  char o[32], r[32], q[32];
  std::snprintf(o, sizeof o, format, ours);
  std::snprintf(r, sizeof r, format, reference);
  std::snprintf(q, sizeof q, "%.2f", ours / reference);
  const bool noRatio = ratio == Ratio::Omitted || std::isnan(ours / reference);
  std::printf("%-58s | %10s | %10s | %6s\n", figure.c_str(), std::isnan(ours) ? "-" : o,
              std::isnan(reference) ? "-" : r, noRatio ? "-" : q);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  std::signal(SIGPIPE, SIG_IGN);
  XInitThreads();
  const std::string loadAtStart = melno::bench::MachineLoad();
  Bench bench(seconds);
  if (!bench.Ok()) {
    std::fprintf(stderr, "lesson_bench: could not add the burst microphone\n");
    return 1;
  }

  constexpr std::size_t kReferenceCount = std::size(kReferences);
  std::vector<Figures> ours;
  std::vector<Figures> references[kReferenceCount];
  CodecCost codec;
  for (int round = 1; round <= rounds; ++round) {
    auto mine = bench.Ours(round, [&](Runner&, Runner&) {
      if (round != 1) return;
      const Setting& s = bench.Set();
      codec = MeasureCodec(GrabFrames(bench.TeacherDisplay(), s.area, 40, s.fps), s.area.Width() & ~1,
                           s.area.Height() & ~1, s.fps);
    });
    if (!mine) return 1;
    RoundLine("ours", round, *mine);
    ours.push_back(*mine);
    for (std::size_t i = 0; i < kReferenceCount; ++i) {
      const ReferencePlayer& player = kReferences[i];
      const std::string stream = std::string(player.sync) + (player.sound ? "" : "picture") + std::to_string(round);
      auto reference = bench.Reference(stream, player.sync, player.sound);
      if (!reference) return 1;
      RoundLine(player.name, round, *reference);
      references[i].push_back(*reference);
    }
  }
  const double display = DisplayDrawToRead(bench.StudentDisplay());
  const auto loads = bench.Scale(std::max(5, seconds / 2));
  if (loads.size() != 3) return 1;

  const Setting& s = bench.Set();
  const double halfInterval = 0.5 / s.fps;
  const double floor = halfInterval + codec.encode + codec.decode + display;
  const Figures o = Pool(ours);
  Figures pooled[kReferenceCount];
  for (std::size_t i = 0; i < kReferenceCount; ++i) pooled[i] = Pool(references[i]);

  std::printf("\nlesson_bench: %s at the start, %s at the end\n", loadAtStart.c_str(),
              melno::bench::MachineLoad().c_str());
  std::printf("display area %dx%d at %d fps captured (both sides), shown at %dx%d; %d s per side, %d rounds "
              "(ours, then each reference)\n",
              s.area.Width(), s.area.Height(), s.fps, s.pane.Width(), s.pane.Height(), seconds, rounds);
  std::printf("glass-to-glass floor %.1f ms = half a capture interval %.1f + encode %.1f + decode %.1f + student "
              "display draw-to-read %.1f\n",
              floor * 1000, halfInterval * 1000, codec.encode * 1000, codec.decode * 1000, display * 1000);
  std::printf("ours: picture delay median %s ms, sound delay median %s ms, picture - sound %+.0f ms\n\n",
              Ms(o.video, 0.5).c_str(), Ms(o.audio, 0.5).c_str(), PictureMinusSound(o) * 1000);
  std::printf("%-58s | %10s | %10s | %6s\n", "figure", "ours", "reference", "ratio");
  int faults = 0;
  // A median under the floor is a measuring fault: it is named, not printed.
  const auto glass = [&](const std::string& against, const Figures& ref) {
    const double om = Percentile(o.video, 0.5), rm = Percentile(ref.video, 0.5);
    int under = 0;
    for (const auto& [side, median] : {std::pair{"ours", om}, std::pair{against.c_str(), rm}})
      if (!(median >= floor)) {
        std::printf("measuring fault: glass-to-glass median of %s %.1f ms is under the floor %.1f ms\n", side,
                    median * 1000, floor * 1000);
        ++under;
      }
    faults += under;
    if (under) return;
    Row("glass-to-glass median ms (vs " + against + ")", om * 1000, rm * 1000);
    Row("glass-to-glass p95 ms (vs " + against + ")", Percentile(o.video, 0.95) * 1000,
        Percentile(ref.video, 0.95) * 1000);
  };
  for (std::size_t i = 0; i < kReferenceCount; ++i) glass(kReferences[i].name, pooled[i]);
  Row("glass-to-glass floor ms", floor * 1000, floor * 1000, "%.1f");
  for (std::size_t i = 0; i < kReferenceCount; ++i) {
    if (!kReferences[i].sound) continue;
    const std::string against = std::string(" (vs ") + kReferences[i].name + ")";
    const Figures& r = pooled[i];
    Row("mouth-to-ear median ms" + against, Percentile(o.audio, 0.5) * 1000, Percentile(r.audio, 0.5) * 1000);
    Row("mouth-to-ear p95 ms" + against, Percentile(o.audio, 0.95) * 1000, Percentile(r.audio, 0.95) * 1000);
    Row("picture minus sound median ms" + against, PictureMinusSound(o) * 1000, PictureMinusSound(r) * 1000, "%+.0f",
        Ratio::Omitted);
  }
  for (std::size_t i = 0; i < kReferenceCount; ++i) {
    if (!kReferences[i].sound) continue;
    const std::string name = kReferences[i].name;
    const Figures& r = pooled[i];
    Row("teacher CPU, cores (tree; ffmpeg beside " + name + ")", o.teacherCpu, r.teacherCpu, "%.3f");
    Row("student CPU, cores (tree; " + name + ")", o.studentCpu, r.studentCpu, "%.3f");
    Row("teacher PSS MiB (tree; ffmpeg beside " + name + ")", o.teacherPss, r.teacherPss);
    Row("student PSS MiB (tree; " + name + ")", o.studentPss, r.studentPss);
  }
  for (const auto& load : loads) {
    const std::string with = " with " + std::to_string(load.students) + " students";
    Row("teacher CPU, cores (tree)" + with, load.teacherCpu, NAN, "%.3f");
    Row("teacher PSS MiB (tree)" + with, load.teacherPss, NAN);
    Row("nginx CPU, cores" + with, load.nginxCpu, NAN, "%.3f");
  }
  std::vector<std::pair<std::string, const Figures*>> sides{{"ours", &o}};
  for (std::size_t i = 0; i < kReferenceCount; ++i) sides.emplace_back(kReferences[i].name, &pooled[i]);
  for (const auto& [side, f] : sides)
    if (f->bursts > 0 && f->audio.size() * 2 < f->bursts)
      std::printf("warning: %s: only %zu of %zu bursts were heard at the student's end in their own spacing\n",
                  side.c_str(), f->audio.size(), f->bursts);
  for (const auto& [side, f] : sides)
    if (f->video.size() < 30 || f->pollRate < 200) {
      std::printf("measuring fault: %s: %zu glass-to-glass samples (30 at least), the screen read at %.0f Hz (200 at "
                  "least)\n", side.c_str(), f->video.size(), f->pollRate);
      ++faults;
    }
  std::printf("students beyond the first: lesson_students (the room's live player, one connection and window each)\n");
  return faults == 0 ? 0 : 1;
}
