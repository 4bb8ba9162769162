// The live room's tool bar between two program instances on the local lesson stack, each room run
// by its runner with the metronome stand-in logging what it hears: the teacher's metronome reaches
// the student's, a late student catches up from the room state, a student's tempo reaches no other
// metronome, closing the room closes the teacher's metronome, and a recording pauses and resumes
// into a file ffprobe reads.
#include "tests/support/RoomRunner.h"
#include "tests/support/Stack.h"
#include "tests/support/TwoInstanceSuite.h"
#include "ui/x11/X11Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace melno::test;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A room runner of course "c1" taught by "teacher", its metronome logging to `metronomeLog`.
class ToolRunner : public RoomRunner {
public:
    ToolRunner(const LessonStack& stack, const Instance& instance, const std::filesystem::path& metronomeLog,
               std::vector<std::string> args)
        : RoomRunner(stack, instance, WithCourse(std::move(args)), {{"MELNO_METRONOME_LOG", metronomeLog.string()}})
    {
    }

private:
    static std::vector<std::string> WithCourse(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--course", "c1", "--lecturer", "teacher"});
        return args;
    }
};

// The stand-in's command lines in its log, in order.
std::vector<std::string> Commands(const std::filesystem::path& log)
{
    std::vector<std::string> out;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("command ", 0) == 0)
            out.push_back(line.substr(8));
    return out;
}

bool MetronomeWindowOn(const std::string& display)
{
    auto connection = melno::ui::x11::Connection::Open(display);
    return connection && connection->FindTopLevel({"", "音乐节拍器", ""}) != 0;
}

// Waits until the teacher's room lists `count` members (the teacher among them). The teacher
// answers a member's arrival with the room's metronome state, so a tool command sent before the
// teacher saw the student arrive would reach the student twice: once itself, once in that state.
bool WaitForMembers(RoomRunner& runner, std::size_t count)
{
    std::size_t asked = 0, listed = 0;
    return WaitUntil(
        [&] {
            runner.Command("members");
            if (!runner.WaitForCount("members end", ++asked))
                return false;
            const std::size_t before = listed;
            listed = runner.Count("member ");
            return listed - before >= count;
        },
        30s, 100ms);
}

class ToolBarPeer : public TwoInstanceSuite {};

TEST_F(ToolBarPeer, TeachersMetronomeReachesTheStudents)
{
    LessonStack& stack = *s_stack;
    TempDir folder("toolbar");
    const auto teacherLog = folder.Path() / "teacher-metronome.log";
    const auto studentLog = folder.Path() / "student-metronome.log";
    ToolRunner teacher(stack, *s_teacher, teacherLog, {"--room", "m1", "--teacher", "1"});
    ToolRunner student(stack, *s_student, studentLog, {"--room", "m1", "--teacher", "0"});
    ASSERT_TRUE(teacher.WaitFor("room open")) << teacher.Output();
    ASSERT_TRUE(student.WaitFor("room open")) << student.Output();
    ASSERT_TRUE(WaitForMembers(teacher, 2)) << "the student in the teacher's room\n" << teacher.Output();

    // 3/4 (beat, then the slider's 60), tempo up to 80, start, stop.
    for (const char* id : {"1044", "1041", "1057", "1084"})
        teacher.Command(std::string("tool ") + id);
    const std::vector<std::string> heard{"2 3 4", "3 60 0", "3 80 0", "0 0 0", "1 0 0"};
    EXPECT_TRUE(WaitUntil([&] { return Commands(studentLog) == heard; }, 30s))
        << testing::PrintToString(Commands(studentLog)) << student.Output();
    student.Command("tool state");
    EXPECT_TRUE(student.WaitFor("tool beat 1 tempo 80 running 0")) << student.Output();

    // A student's tempo click reaches its own metronome only.
    const auto teacherHeard = Commands(teacherLog);
    student.Command("tool 1041");
    EXPECT_TRUE(WaitUntil([&] { return Commands(studentLog).size() == heard.size() + 1; }, 20s));
    EXPECT_EQ(Commands(studentLog).back(), "3 100 0");

    // The metronome running again; a student who opens the room now catches up: tempo, beat, start.
    teacher.Command("tool 1057");
    teacher.Command("tool state");
    ASSERT_TRUE(teacher.WaitFor("tool beat 1 tempo 80 running 1")) << teacher.Output();
    student.Command("close");
    ASSERT_TRUE(student.WaitFor("room closed")) << student.Output();
    EXPECT_TRUE(student.Program().WaitFor(20s));
    const auto lateLog = folder.Path() / "late-metronome.log";
    // Its page joined first and got the state before the room was open; the teacher answers one
    // newcomer at most once a second, so the room opens a moment later, as a person opens it.
    ToolRunner late(stack, *s_student, lateLog, {"--room", "m1", "--teacher", "0", "--open-on-command"});
    ASSERT_TRUE(late.WaitFor("ready")) << late.Output();
    const auto joined = std::chrono::steady_clock::now();
    WaitUntil([&] { return std::chrono::steady_clock::now() - joined > 2500ms; }, 3s);
    late.Command("open");
    ASSERT_TRUE(late.WaitFor("room open")) << late.Output();
    EXPECT_TRUE(WaitUntil([&] { return Commands(lateLog).size() >= 3; }, 30s)) << late.Output();
    const auto lateHeard = Commands(lateLog);
    ASSERT_GE(lateHeard.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lateHeard.begin(), lateHeard.begin() + 3),
              (std::vector<std::string>{"3 80 0", "2 3 4", "0 0 0"}));
    EXPECT_EQ(Commands(teacherLog).size(), teacherHeard.size() + 1) << "the teacher's own start only";

    // Closing the teacher's room closes its metronome.
    const std::string teacherDisplay = s_teacher->Environment().at("DISPLAY");
    EXPECT_TRUE(MetronomeWindowOn(teacherDisplay));
    teacher.Command("leave end");
    ASSERT_TRUE(teacher.WaitFor("room closed")) << teacher.Output();
    EXPECT_TRUE(WaitUntil([&] { return !MetronomeWindowOn(teacherDisplay); }, 10s));
    EXPECT_TRUE(teacher.Program().WaitFor(20s));
    late.Command("close");
    EXPECT_TRUE(late.Program().WaitFor(20s));
}

TEST_F(ToolBarPeer, RecordingPausesAndResumesIntoOneFile)
{
    TempDir folder("toolbar");
    ToolRunner teacher(*s_stack, *s_teacher, folder.Path() / "metronome.log",
                       {"--room", "m2", "--teacher", "1", "--record", "Paused"});
    ASSERT_TRUE(teacher.WaitFor("room open")) << teacher.Output();
    teacher.Command("start");
    const auto file = s_teacher->Home() / "VideoFolder" / "Paused.flv";
    auto streams = [&] {
        return RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                           file.string()},
                          30s)
            .output;
    };
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(file) && streams().find("audio") != std::string::npos; }, 30s))
        << teacher.Output();
    teacher.Command("tool 1101");
    teacher.Command("tool 1101");
    // The file goes on growing after the resume.
    const auto resumedAt = std::filesystem::file_size(file);
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::file_size(file) > resumedAt + 20000; }, 30s));
    teacher.Command("end");
    ASSERT_TRUE(teacher.WaitFor("recording ")) << teacher.Output();
    EXPECT_TRUE(teacher.Program().WaitFor(20s));
    const std::string probe = streams();
    EXPECT_NE(probe.find("video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("audio"), std::string::npos) << probe;
}

} // namespace
