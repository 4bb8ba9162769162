// Server restarts during a running lesson. The teacher's and the student's room runners hold a group
// lesson on the lesson stack while nginx is killed and started again on its port N times (default
// 5), then prosody once (same users, contacts and port). After each restart, within a bound: the
// student's pane shows frames of the teacher's display area drawn after the restart (a counter
// drawn over the area, read back from the student's screen), the teacher's tone is heard again on
// the student's sink, a chat line goes both ways, and after prosody's restart both runners log in
// again and the student's raised hand reaches the teacher. Each restart prints when picture, sound
// and chat came back, and each runner's descriptors and threads before and after it.
// Descriptors are compared like with like: each reading is taken at the same moment of the lesson
// (picture, sound and chat shown to work, the count held still for a second); at the end neither
// runner holds one descriptor more than at that moment before the first restart.
//
// Run by hand (about two minutes): build/bin/lesson_drill [nginx restarts]
// Prints one line per step and "drill passed" (exit 0) or what failed (exit 1).
#include "bench/lesson/LessonRig.h"

#include <csignal>
#include <cstdio>
#include <map>
#include <thread>

using namespace melno::bench::lesson;

namespace {

const std::string kScripts = std::string(MELNO_SOURCE_DIR) + "/tools/stack/";
int g_failures = 0;

void Check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  std::fflush(stdout);
  if (!ok) ++g_failures;
}

// Kills the peer in `dir` and starts it again on its port; `down` is set to when it was gone.
bool Restart(const std::filesystem::path& dir, const std::string& peer, int port, double& down,
             std::vector<std::string> options = {}) {
  const auto stop = RunCommand({"bash", kScripts + "stop.sh", dir.string(), "--kill"}, 20s);
  down = Now();
  std::vector<std::string> argv{"bash", kScripts + "start.sh", peer, dir.string(), "--owner", std::to_string(getpid()),
                                "--port", std::to_string(port)};
  argv.insert(argv.end(), options.begin(), options.end());
  const auto start = RunCommand(argv, 60s);
  if (start.exitCode != 0) std::fprintf(stderr, "%s", start.output.c_str());
  return stop.exitCode == 0 && start.exitCode == 0;
}

// When the first of five frames drawn after `since` was seen on the student's screen; -1 when
// they were not seen within the bound.
double PictureBack(CounterWindow& counter, CounterReader& reader, double since, std::chrono::milliseconds bound) {
  double first = -1;
  const bool back = WaitUntil(
      [&] {
        int fresh = 0;
        for (const auto& s : reader.Sightings())
          if (s.at > since && counter.DrawnAt(s.value, s.at) > since && ++fresh == 1) first = s.at;
        return fresh >= 5;
      },
      bound, 100ms);
  return back ? first : -1;
}

// When a line from one runner showed in the other's room texts; -1 when not within the bound.
double ChatReaches(Runner& from, Runner& to, const std::string& text) {
  from.Command("chat " + text);
  double at = -1;
  WaitUntil(
      [&] {
        const std::size_t asked = to.Count("texts end");
        to.Command("texts");
        to.WaitForCount("texts end", asked + 1, 5s);
        if (to.Output().find(" " + text + "\n") == std::string::npos) return false;
        at = Now();
        return true;
      },
      20s, 100ms);
  return at;
}

// What one runner holds: descriptors by kind, their sum, and its threads.
struct Holding {
  std::map<std::string, int> kinds;
  int descriptors = 0;
  int threads = 0;
};

Holding HoldingOf(int pid) {
  Holding h{HeldDescriptorKinds(pid), 0, Threads(pid)};
  for (const auto& [kind, n] : h.kinds) h.descriptors += n;
  return h;
}

// Both runners read at one moment of the lesson.
struct Moment {
  Holding teacher, student;
};

// Reads both runners every 250 ms until their descriptors have held still over five readings (a
// second) and `accept` takes the reading; false when that did not happen within the bound.
bool Settle(Runner& teacher, Runner& student, Moment& moment, const std::function<bool(const Moment&)>& accept = {},
            std::chrono::milliseconds bound = 20s) {
  int same = 0;
  bool first = true;
  return WaitUntil(
      [&] {
        const Moment now{HoldingOf(teacher.Program().Pid()), HoldingOf(student.Program().Pid())};
        same = !first && now.teacher.kinds == moment.teacher.kinds && now.student.kinds == moment.student.kinds ? same + 1 : 0;
        first = false;
        moment = now;
        return same >= 4 && (!accept || accept(moment));
      },
      bound, 250ms);
}

std::string Seconds(double from, double to) {
  char text[32];
  std::snprintf(text, sizeof text, to < 0 ? "never" : "%.1f s", to - from);
  return text;
}

std::string Held(const Moment& before, const Moment& after) {
  char text[160];
  std::snprintf(text, sizeof text, "teacher fds %d->%d threads %d->%d, student fds %d->%d threads %d->%d",
                before.teacher.descriptors, after.teacher.descriptors, before.teacher.threads, after.teacher.threads,
                before.student.descriptors, after.student.descriptors, before.student.threads, after.student.threads);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const int restarts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::signal(SIGPIPE, SIG_IGN);
  XInitThreads();
  LessonStack stack({.autopilot = false});
  Instance teacherInstance(stack, "teacher");
  Instance studentInstance(stack, "student");
  // The student's sink from the start: the teacher's tone (the default microphone) as heard.
  Recorder ear(studentInstance.Environment().at("PULSE_SERVER"), "melno_null.monitor");
  Check(ear.Ok(), "recording the student's sink");
  Runner teacher(stack, teacherInstance, Lesson("drill", true));
  if (!teacher.WaitFor("room open")) {
    std::fprintf(stderr, "the teacher's room did not open\n%s", teacher.Output().c_str());
    return 1;
  }
  const Rect area = RectAfter(teacher.Output(), "area at ");
  Runner student(stack, studentInstance, Lesson("drill", false));
  if (!student.WaitFor("room open")) {
    std::fprintf(stderr, "the student's room did not open\n%s", student.Output().c_str());
    return 1;
  }
  const Rect pane = RectAfter(student.Output(), "pane at ");
  CounterWindow counter(teacherInstance.Environment().at("DISPLAY"), area.left + kCounterX, area.top + kCounterY);
  teacher.Command("start");
  CounterReader reader(studentInstance.Environment().at("DISPLAY"), pane, area.Width(), area.Height());
  const double begun = Now();
  Check(PictureBack(counter, reader, begun, 60s) > 0, "the lesson runs: the teacher's picture in the student's pane");
  Check(ChatReaches(student, teacher, "before-restarts") > 0, "chat from the student reaches the teacher");
  // The student's player takes up the sound after the picture when the sound came late.
  const auto studentLog = studentInstance.Home() / "log1.txt";
  Check(WaitUntil(
            [&] {
              const std::string log = melno::test::ReadLogFile(studentLog);
              return log.find(" sound)") != std::string::npos || log.find("sound joined") != std::string::npos;
            },
            30s),
        "the student's player plays the teacher's sound");
  // The tone's level once it plays (over a second): a break is a tenth of it, its return a third.
  double level = 0;
  WaitUntil([&] { return (level = ear.Level(Now() - 1).first) > 100; }, 20s, 100ms);
  Check(level > 100, "the teacher's tone heard on the student's sink (rms " + std::to_string(int(level)) + ")");
  const double quiet = level / 10, loud = level / 3;

  // The moment every reading is taken at: picture, sound and chat shown to work, descriptors still.
  Moment baseline;
  Check(Settle(teacher, student, baseline), "descriptors held still before the restarts");
  Moment before = baseline;

  // One restart: when picture, sound and chat came back (from the moment the server was gone), and
  // what each runner holds at the same moment afterwards. `chat` sends a line once the server runs again and returns when it arrived.
  auto restarted = [&](const std::string& what, double at, const std::function<double()>& chat) {
    const double chatBack = chat();
    const double pictureBack = PictureBack(counter, reader, at, 40s);
    bool broke = false;
    double soundBack = -1;
    WaitUntil([&] { return (soundBack = ear.ResumedAfter(at, quiet, loud, &broke)) > 0 || !broke; }, 30s, 100ms);
    // The sound that never broke is still there.
    const bool soundOk = broke ? soundBack > 0 : ear.Level(Now() - 1).first > loud;
    Moment after;
    const bool still = Settle(teacher, student, after);
    std::printf("%s: picture back after %s, sound back after %s, chat back after %s; %s%s\n", what.c_str(),
                Seconds(at, pictureBack).c_str(), broke ? Seconds(at, soundBack).c_str() : "(no break)",
                Seconds(at, chatBack).c_str(), Held(before, after).c_str(), still ? "" : " (not still)");
    Check(pictureBack > 0, "picture back after " + what);
    Check(soundOk, "sound back after " + what);
    Check(chatBack > 0, "chat back after " + what);
    before = after;
  };

  const auto nginxDir = stack.Dir() / "nginx";
  for (int i = 1; i <= restarts; ++i) {
    double at = 0;
    const std::string what = "nginx restart " + std::to_string(i);
    Check(Restart(nginxDir, "nginx", stack.StreamPort(), at), what);
    restarted(what, at, [&] { return ChatReaches(teacher, student, "after-nginx-" + std::to_string(i)); });
  }

  {
    std::vector<std::string> users;
    for (const std::string& account : stack.Accounts())
      users.insert(users.end(), {"--user", account + ":" + stack.Password(account)});
    users.insert(users.end(), {"--contacts", "teacher,student"});
    const std::size_t teacherLogins = teacher.Count("logged in again");
    const std::size_t studentLogins = student.Count("logged in again");
    double at = 0;
    Check(Restart(stack.Dir() / "prosody", "prosody", stack.XmppPort(), at, users), "prosody restart");
    restarted("prosody restart", at, [&] {
      const bool in = teacher.WaitForCount("logged in again", teacherLogins + 1, 40s) &&
                      student.WaitForCount("logged in again", studentLogins + 1, 40s);
      Check(in, "both runners logged in again in " + Seconds(at, Now()));
      const double back = ChatReaches(student, teacher, "after-prosody-s");
      return ChatReaches(teacher, student, "after-prosody-t") > 0 ? back : -1;
    });
    student.Command("hand");
    const bool hand = WaitUntil(
        [&] {
          const std::size_t asked = teacher.Count("members end");
          teacher.Command("members");
          teacher.WaitForCount("members end", asked + 1, 5s);
          return teacher.Output().find("member student hand 1") != std::string::npos;
        },
        20s, 500ms);
    Check(hand, "the student's raised hand reaches the teacher");
  }

  // Like with like: at the same moment of the lesson as before the first restart, neither runner
  // holds a descriptor more (bounded: a connection on its way out is waited for).
  Moment end;
  const bool kept = Settle(teacher, student, end, [&](const Moment& m) {
    return m.teacher.descriptors <= baseline.teacher.descriptors && m.student.descriptors <= baseline.student.descriptors;
  });
  Check(kept, "descriptors at the same moment before and after the restarts: " + Held(baseline, end));
  if (!kept)
    std::printf("     teacher:%s\n     student:%s\n", DescriptorChange(baseline.teacher.kinds, end.teacher.kinds).c_str(),
                DescriptorChange(baseline.student.kinds, end.student.kinds).c_str());

  student.Close("close");
  teacher.Close("leave end");
  std::printf(g_failures == 0 ? "drill passed\n" : "drill FAILED (%d)\n", g_failures);
  if (g_failures != 0) {
    std::printf("--- teacher\n%s--- student\n%s", teacher.Output().c_str(), student.Output().c_str());
  }
  return g_failures == 0 ? 0 : 1;
}
