// The run command with --student: the teacher and the student each run the program in a home of
// their own, and the hall of each shows on that instance's display. Without a desktop both get a
// virtual display; on a desktop (here an Xvfb and a sound server with a microphone, started by the
// test) the teacher takes its display, the student a nested X server shown as a window on it and
// the desktop's sound, and the teacher's microphone is the stack's tone. Whether the run ends with
// Ctrl+C or with the teacher's program, it leaves no process and no folder behind.
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "ui/x11/X11Windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <string_view>
#include <sstream>

using namespace melno::test;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
namespace x11 = melno::ui::x11;

namespace {

// The value of KEY in a file of KEY=VALUE lines; "" when it is missing.
std::string Setting(const fs::path& file, const std::string& key)
{
    std::istringstream lines(ReadTextFile(file));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return {};
}

std::optional<fs::path> RunFolder(const fs::path& base)
{
    for (const auto& entry : fs::directory_iterator(base))
        if (entry.path().filename().string().rfind("melno-run-", 0) == 0)
            return entry.path();
    return std::nullopt;
}

// The processes with a TMPDIR in `folder` or below: everything the run started inherits the TMPDIR
// it was given, or one inside it (the programs and their helpers).
std::vector<int> ProcessesWithTempIn(const fs::path& folder)
{
    const std::string variable = "TMPDIR=" + folder.string();
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string environment = ReadTextFile(entry.path() / "environ");
        std::size_t at = 0;
        while (at < environment.size()) {
            const std::size_t end = std::min(environment.find('\0', at), environment.size());
            const std::string_view entry(environment.data() + at, end - at);
            if (entry == variable || entry.starts_with(variable + "/")) {
                found.push_back(std::stoi(name));
                break;
            }
            at = end + 1;
        }
    }
    return found;
}

// The desktop a person runs the command on: a display and a sound server with a microphone.
struct Desktop {
    Xvfb display;
    PulseNull sound{523};
};

struct Case {
    const char* name;
    bool desktop;
    bool closeTeacher; // the run ends when the teacher's main window is closed, else on Ctrl+C
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RunWithStudent : public ::testing::TestWithParam<Case> {};

TEST_P(RunWithStudent, ShowsEachHallInItsOwnHomeAndLeavesNothingWhenItEnds)
{
    const std::string source = std::getenv("MELNO_SOURCE_DIR");
    const std::string binary = std::getenv("MELNO_BINARY_DIR");
    std::optional<Desktop> desktop;
    if (GetParam().desktop)
        desktop.emplace();
    TempDir base("run-student");
    Process::Environment environment{
        {"TMPDIR", base.Path().string()},
        {"MELNO_BUILD_DIR", binary},
        {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
        {"DISPLAY", desktop ? desktop->display.Display() : ""},
        {"PULSE_SERVER", desktop ? desktop->sound.Server() : "unix:" + (base.Path() / "no-sound-server").string()}};
    if (desktop)
        environment.merge(desktop->sound.ClientEnvironment());
    Process run({"bash", source + "/tools/run.sh", "--no-build", "--student"}, environment);

    const auto started = [&](const char* account) {
        const auto folder = RunFolder(base.Path());
        return folder && !Setting(*folder / account / "instance.env", "DBUS_SESSION_BUS_ADDRESS").empty();
    };
    ASSERT_TRUE(WaitUntil([&] { return started("teacher") && started("student"); }, 120s)) << run.Output();
    const fs::path folder = *RunFolder(base.Path());
    const auto setting = [&](const char* account, const char* key) {
        return Setting(folder / account / "instance.env", key);
    };
    const auto peerSetting = [&](const char* account, const char* peer, const char* key) {
        return Setting(folder / account / peer / "stack.env", key);
    };

    // Where each instance runs and what it hears.
    EXPECT_NE(setting("teacher", "MELNO_HOME"), setting("student", "MELNO_HOME"));
    EXPECT_NE(setting("teacher", "DBUS_SESSION_BUS_ADDRESS"), setting("student", "DBUS_SESSION_BUS_ADDRESS"));
    EXPECT_EQ(setting("teacher", "PULSE_SERVER"), peerSetting("teacher", "pulse", "PULSE_SERVER"));
    EXPECT_EQ(peerSetting("teacher", "pulse", "TONE_HZ"), "440");
    if (desktop) {
        EXPECT_EQ(setting("teacher", "DISPLAY"), desktop->display.Display());
        EXPECT_EQ(setting("student", "DISPLAY"), peerSetting("student", "xephyr", "DISPLAY"));
        EXPECT_EQ(setting("student", "PULSE_SERVER"), desktop->sound.Server());
        XScreen screen(desktop->display.Display());
        EXPECT_NE(screen.WaitForTopLevel({"", "melno: student", ""}, 10s), 0u) << "the nested display's window";
    } else {
        EXPECT_EQ(setting("teacher", "DISPLAY"), peerSetting("teacher", "xvfb", "DISPLAY"));
        EXPECT_EQ(setting("student", "DISPLAY"), peerSetting("student", "xvfb", "DISPLAY"));
        EXPECT_EQ(setting("student", "PULSE_SERVER"), peerSetting("student", "pulse", "PULSE_SERVER"));
        EXPECT_EQ(peerSetting("student", "pulse", "TONE_HZ"), "660");
    }
    EXPECT_NE(setting("teacher", "DISPLAY"), setting("student", "DISPLAY"));

    // Each hall, with its own program folder, on its own display.
    x11::WindowId teacherHall = 0;
    for (const char* account : {"teacher", "student"}) {
        XScreen screen(setting(account, "DISPLAY"));
        ASSERT_TRUE(screen.Ok()) << account;
        const auto hall = screen.WaitForTopLevel({"Melno", "Kelvaro-Melno", setting(account, "MELNO_HOME") + "/"}, 60s);
        EXPECT_NE(hall, 0u) << account << "\n" << run.Output();
        if (std::string(account) == "teacher")
            teacherHall = hall;
    }

    const std::string output = run.Output();
    EXPECT_THAT(output, ::testing::ContainsRegex("page http://127\\.0\\.0\\.1:[0-9]+/sso/login"));
    const std::string accounts = ReadTextFile(folder / "accounts.json");
    for (auto at = accounts.find("\"password\": \""); at != std::string::npos; at = accounts.find("\"password\": \"", at + 1)) {
        const auto start = at + 13;
        EXPECT_THAT(output, Not(HasSubstr(accounts.substr(start, accounts.find('"', start) - start))));
    }

    // Ctrl+C reaches the whole foreground process group. Either way a program ended by a signal
    // leaves its temporary files in the run's folder, which goes too.
    ASSERT_GE(ProcessesWithTempIn(base.Path()).size(), 10u);
    if (GetParam().closeTeacher) {
        auto connection = x11::Connection::Open(setting("teacher", "DISPLAY"));
        ASSERT_TRUE(connection && teacherHall);
        ASSERT_TRUE(connection->RequestClose(teacherHall));
    } else {
        kill(-run.Pid(), SIGINT);
    }
    ASSERT_TRUE(run.WaitFor(60s)) << run.Output();
    EXPECT_EQ(run.ExitCode(), GetParam().closeTeacher ? 0 : 130) << run.Output();
    EXPECT_TRUE(WaitUntil([&] { return ProcessesWithTempIn(base.Path()).empty(); }, 10s))
        << ::testing::PrintToString(ProcessesWithTempIn(base.Path()));
    EXPECT_TRUE(fs::is_empty(base.Path()));
}

INSTANTIATE_TEST_SUITE_P(Displays, RunWithStudent,
                         ::testing::Values(Case{"HeadlessInterrupted", false, false},
                                           Case{"OnADesktopTeacherQuits", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
