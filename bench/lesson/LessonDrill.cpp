// Server restarts during a running lesson. The teacher's and the student's room runners hold a group
// lesson on the lesson stack while nginx is killed and started again on its port N times (default
// 5), then prosody once (same users, contacts and port). After each restart, within a bound: the
// student's pane shows frames of the teacher's display area drawn after the restart (a counter
// drawn over the area, read back from the student's screen), a chat line goes both ways, and after
// prosody's restart both runners log in again and the student's raised hand reaches the teacher.
// At the end neither runner holds more descriptors than before the first restart.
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

bool Restart(const std::filesystem::path& dir, const std::string& peer, int port, std::vector<std::string> options = {}) {
  const auto stop = RunCommand({"bash", kScripts + "stop.sh", dir.string(), "--kill"}, 20s);
  std::vector<std::string> argv{"bash", kScripts + "start.sh", peer, dir.string(), "--owner", std::to_string(getpid()),
                                "--port", std::to_string(port)};
  argv.insert(argv.end(), options.begin(), options.end());
  const auto start = RunCommand(argv, 60s);
  if (start.exitCode != 0) std::fprintf(stderr, "%s", start.output.c_str());
  return stop.exitCode == 0 && start.exitCode == 0;
}

// Frames drawn after `since` seen on the student's screen.
bool PictureResumed(CounterWindow& counter, CounterReader& reader, double since, std::chrono::milliseconds bound) {
  return WaitUntil(
      [&] {
        int fresh = 0;
        for (const auto& s : reader.Sightings())
          if (s.at > since && counter.DrawnAt(s.value, s.at) > since) ++fresh;
        return fresh >= 5;
      },
      bound, 100ms);
}

// A line from one runner shows in the other's room texts.
bool ChatReaches(Runner& from, Runner& to, const std::string& text) {
  from.Command("chat " + text);
  return WaitUntil(
      [&] {
        const std::size_t asked = to.Count("texts end");
        to.Command("texts");
        to.WaitForCount("texts end", asked + 1, 5s);
        return to.Output().find(" " + text + "\n") != std::string::npos;
      },
      20s, 500ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int restarts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::signal(SIGPIPE, SIG_IGN);
  XInitThreads();
  LessonStack stack({.autopilot = false});
  Instance teacherInstance(stack, "teacher");
  Instance studentInstance(stack, "student");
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
  Check(PictureResumed(counter, reader, begun, 60s), "the lesson runs: the teacher's picture in the student's pane");
  Check(ChatReaches(student, teacher, "before-restarts"), "chat from the student reaches the teacher");
  // The student's player takes up the sound after the picture when the sound came late: its
  // output (a PulseAudio connection) belongs to the running lesson's descriptors.
  const auto studentLog = studentInstance.Home() / "log1.txt";
  Check(WaitUntil(
            [&] {
              const std::string log = melno::test::ReadLogFile(studentLog);
              return log.find(" sound)") != std::string::npos || log.find("sound joined") != std::string::npos;
            },
            30s),
        "the student's player plays the teacher's sound");
  // Descriptors once the lesson runs, both players and the publisher connected: the most each
  // runner holds over three seconds (connections of a running lesson come and go a little).
  int teacherFds = 0, studentFds = 0;
  std::map<std::string, int> teacherKinds, studentKinds;
  for (int sample = 0; sample < 12; ++sample) {
    if (const int n = Descriptors(teacher.Program().Pid()); n > teacherFds) {
      teacherFds = n;
      teacherKinds = DescriptorKinds(teacher.Program().Pid());
    }
    if (const int n = Descriptors(student.Program().Pid()); n > studentFds) {
      studentFds = n;
      studentKinds = DescriptorKinds(student.Program().Pid());
    }
    std::this_thread::sleep_for(250ms);
  }

  const auto nginxDir = stack.Dir() / "nginx";
  for (int i = 1; i <= restarts; ++i) {
    const double at = Now();
    Check(Restart(nginxDir, "nginx", stack.StreamPort()), "nginx killed and started again (" + std::to_string(i) + ")");
    const bool back = PictureResumed(counter, reader, at, 40s);
    Check(back, "picture back after nginx restart " + std::to_string(i) + " in " +
                    std::to_string(int((Now() - at) * 1000)) + " ms");
    Check(ChatReaches(teacher, student, "after-nginx-" + std::to_string(i)), "chat from the teacher reaches the student");
  }

  {
    std::vector<std::string> users;
    for (const std::string& account : stack.Accounts())
      users.insert(users.end(), {"--user", account + ":" + stack.Password(account)});
    users.insert(users.end(), {"--contacts", "teacher,student"});
    const std::size_t teacherLogins = teacher.Count("logged in again");
    const std::size_t studentLogins = student.Count("logged in again");
    const double at = Now();
    Check(Restart(stack.Dir() / "prosody", "prosody", stack.XmppPort(), users), "prosody killed and started again");
    Check(teacher.WaitForCount("logged in again", teacherLogins + 1, 40s) &&
              student.WaitForCount("logged in again", studentLogins + 1, 40s),
          "both runners logged in again in " + std::to_string(int((Now() - at) * 1000)) + " ms");
    Check(PictureResumed(counter, reader, Now(), 30s), "picture still shown after prosody restart");
    Check(ChatReaches(student, teacher, "after-prosody-s"), "chat from the student reaches the teacher");
    Check(ChatReaches(teacher, student, "after-prosody-t"), "chat from the teacher reaches the student");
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

  // Descriptors come back to where they were (bounded: players and connections settle).
  int teacherAfter = -1, studentAfter = -1;
  const bool settled = WaitUntil(
      [&] {
        teacherAfter = Descriptors(teacher.Program().Pid());
        studentAfter = Descriptors(student.Program().Pid());
        return teacherAfter <= teacherFds && studentAfter <= studentFds;
      },
      15s, 250ms);
  Check(settled, "descriptors: teacher " + std::to_string(teacherFds) + " -> " + std::to_string(teacherAfter) +
                     ", student " + std::to_string(studentFds) + " -> " + std::to_string(studentAfter));
  if (!settled)
    std::printf("     teacher:%s\n     student:%s\n",
                DescriptorChange(teacherKinds, DescriptorKinds(teacher.Program().Pid())).c_str(),
                DescriptorChange(studentKinds, DescriptorKinds(student.Program().Pid())).c_str());

  student.Close("close");
  teacher.Close("leave end");
  std::printf(g_failures == 0 ? "drill passed\n" : "drill FAILED (%d)\n", g_failures);
  if (g_failures != 0) {
    std::printf("--- teacher\n%s--- student\n%s", teacher.Output().c_str(), student.Output().c_str());
  }
  return g_failures == 0 ? 0 : 1;
}
