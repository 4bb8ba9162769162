// The metronome control against the stand-in program "Metronome" on a private Xvfb display.
#include "im/inclass/ProcessMetronomeMessage.h"
#include "im/inclass/TMetronomeWindow.h"
#include "services/storage/TRoomSession.h"
#include "tests/support/Stack.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>

// Last: Xlib's macros (None, Bool) would clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using namespace melno::test;

std::string StandInPath() { return std::string(std::getenv("MELNO_BINARY_DIR")) + "/bin/Metronome"; }

// A missing or unreadable file yields an empty string, so the log checks below keep polling until
// the started program has written its log.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One Xvfb display and one log folder are shared by every test of the suite. Each test opens its
// own X connection only to inspect the windows the control finds, and starts with no log file.
class MetronomeWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // These are heap objects so that they outlive the individual tests; TearDownTestSuite
        // deletes them and resets the pointers.
        s_logDir = new TempDir("metronome");
        s_xvfb = new Xvfb();
        // The programs the control starts inherit the display and the log file.
        setenv("DISPLAY", s_xvfb->Display().c_str(), 1);
        // A metronome program that the control starts writes its received commands here instead of
        // to stdout, which the test cannot read.
        setenv("MELNO_METRONOME_LOG", (s_logDir->Path() / "metronome.log").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete s_xvfb;
        s_xvfb = nullptr;
        delete s_logDir;
        s_logDir = nullptr;
    }

    void SetUp() override
    {
        m_display = XOpenDisplay(s_xvfb->Display().c_str());
        ASSERT_NE(m_display, nullptr);
        // Removing the log means a log check sees only the commands of the program started in this
        // test.
        std::filesystem::remove(LogPath());
    }
    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    static std::filesystem::path LogPath() { return s_logDir->Path() / "metronome.log"; }

    MetronomeOptions Options(std::string program = "") const
    {
        MetronomeOptions options;
        options.displayName = s_xvfb->Display();
        options.programPath = program.empty() ? StandInPath() : program;
        options.windowWait = std::chrono::milliseconds(10000);
        return options;
    }

    int MapState(unsigned long window)
    {
        // The attributes are zero-initialised, so a failed query leaves map_state 0, which equals
        // IsUnmapped.
        XWindowAttributes attributes {};
        XGetWindowAttributes(m_display, window, &attributes);
        return attributes.map_state;
    }

    // StartedProcessId is -1 when the control launched nothing. Only a launched program is killed,
    // and waitpid reaps it so no zombie remains between tests.
    static void EndStartedProgram(const TMetronomeWindow& metronome)
    {
        pid_t pid = metronome.StartedProcessId();
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    static Xvfb* s_xvfb;
    static TempDir* s_logDir;
    Display* m_display = nullptr;
};

Xvfb* MetronomeWindowTest::s_xvfb = nullptr;
TempDir* MetronomeWindowTest::s_logDir = nullptr;

// Without a window found earlier, start and stop fail and launch no program.
TEST_F(MetronomeWindowTest, StartAndStopNeedAWindowFoundBefore)
{
    TMetronomeWindow metronome(Options());
    EXPECT_FALSE(metronome.SendMetronomeStart());
    EXPECT_FALSE(metronome.SendMetronomeStop());
    EXPECT_EQ(metronome.StartedProcessId(), -1); // they never start the program
}

// A beat sent to an already running program finds its window but leaves it unmapped. The expected
// log then reads beat as "2 6 8", start as "0 0 0" and stop as "1 0 0", in that order, and Show
// maps the window.
TEST_F(MetronomeWindowTest, RunningProgramGetsTheBeatHiddenThenStartAndShow)
{
    Process program({ StandInPath() });
    ASSERT_TRUE(WaitUntil([&] { return program.Output().find("ready") != std::string::npos; }, 10s));
    TMetronomeWindow metronome(Options());

    ASSERT_TRUE(metronome.SendMetronomeBeat(6, 8));
    EXPECT_EQ(metronome.StartedProcessId(), -1);
    ASSERT_TRUE(WaitUntil([&] { return program.Output().find("command 2 6 8\n") != std::string::npos; }, 5s))
        << program.Output();
    EXPECT_EQ(MapState(metronome.WindowId()), IsUnmapped);

    ASSERT_TRUE(metronome.SendMetronomeStart());
    ASSERT_TRUE(metronome.ShowMetronomeWindow(1, kMetronomeTitle));
    ASSERT_TRUE(metronome.SendMetronomeStop());
    ASSERT_TRUE(WaitUntil([&] { return program.Output().find("command 1 0 0\n") != std::string::npos; }, 5s));
    EXPECT_NE(program.Output().find("command 2 6 8\ncommand 0 0 0\ncommand 1 0 0\n"), std::string::npos)
        << program.Output();
    EXPECT_EQ(MapState(metronome.WindowId()), IsViewable);
}

// Close fails before any window is found. Afterwards it ends the program and resets WindowId to 0,
// so later start and close calls fail.
TEST_F(MetronomeWindowTest, CloseEndsTheProgramAndForgetsItsWindow)
{
    Process program({ StandInPath() });
    ASSERT_TRUE(WaitUntil([&] { return program.Output().find("ready") != std::string::npos; }, 10s));
    TMetronomeWindow metronome(Options());
    EXPECT_FALSE(metronome.CloseMetronomeWindow()); // no window found yet
    ASSERT_TRUE(metronome.SendMetronomeBeat(3, 4));
    ASSERT_TRUE(metronome.CloseMetronomeWindow());
    EXPECT_TRUE(program.WaitFor(10s)) << program.Output();
    EXPECT_EQ(metronome.WindowId(), 0u);
    EXPECT_FALSE(metronome.SendMetronomeStart());
    EXPECT_FALSE(metronome.CloseMetronomeWindow());
}

// With no program running, a tempo command launches one. Its commands go to the log file, and the
// test must kill it itself.
TEST_F(MetronomeWindowTest, MissingProgramIsStartedForTheTempo)
{
    TMetronomeWindow metronome(Options());
    ASSERT_TRUE(metronome.SendMetronomeTempo(120));
    EXPECT_GT(metronome.StartedProcessId(), 0);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(LogPath()).find("command 3 120 0\n") != std::string::npos; }, 5s))
        << ReadFile(LogPath());
    EndStartedProgram(metronome);
}

TEST_F(MetronomeWindowTest, FindsTheWindowInsideAWindowManagerFrame)
{
    Process program({ StandInPath() });
    ASSERT_TRUE(WaitUntil([&] { return program.Output().find("ready") != std::string::npos; }, 10s));
    TMetronomeWindow first(Options());
    ASSERT_TRUE(first.ShowMetronomeWindow(1, kMetronomeTitle));

    // What a reparenting window manager does: the client becomes the child of a frame.
    Window frame = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(m_display, frame);
    XReparentWindow(m_display, first.WindowId(), frame, 0, 20);
    // The sync makes the reparenting reach the server before the second control searches for the
    // window.
    XSync(m_display, False);

    TMetronomeWindow second(Options());
    ASSERT_TRUE(second.SendMetronomeTempo(90));
    // A fresh control still finds the client inside the frame: it gets the same window id and
    // launches nothing.
    EXPECT_EQ(second.WindowId(), first.WindowId());
    EXPECT_EQ(second.StartedProcessId(), -1);
    EXPECT_TRUE(WaitUntil([&] { return program.Output().find("command 3 90 0\n") != std::string::npos; }, 5s));
}

TEST_F(MetronomeWindowTest, AWindowThatWentAwayFailsWithoutEndingUs)
{
    TMetronomeWindow metronome(Options());
    {
        Process program({ StandInPath() });
        ASSERT_TRUE(WaitUntil([&] { return program.Output().find("ready") != std::string::npos; }, 10s));
        ASSERT_TRUE(metronome.ShowMetronomeWindow(0, kMetronomeTitle));
        program.Kill();
    }
    // The destroyed window may linger briefly, so the test polls until start fails. An X error on
    // the stale id must not end the test process.
    EXPECT_TRUE(WaitUntil([&] { return !metronome.SendMetronomeStart(); }, 5s));
}

TEST_F(MetronomeWindowTest, AProgramThatCannotShowAWindowFailsInBoundedTime)
{
    // A program path that cannot be run, and a program that exits without a window, both fail
    // within windowWait.
    TMetronomeWindow missing(Options("/nonexistent/Metronome"));
    EXPECT_FALSE(missing.SendMetronomeTempo(120));

    TMetronomeWindow windowless(Options("/bin/true"));
    EXPECT_FALSE(windowless.SendMetronomeBeat(3, 4));
}

// A tool bar that wrongly drives the program from inside the handler: the receive thread must never
// start the program or wait for its window there.
class HastyToolBar : public IMetronomeMessageOwner {
public:
    explicit HastyToolBar(TMetronomeWindow& metronome)
        : m_metronome(metronome)
    {
    }
    // result stays true only if the handler never reaches the tool bar; otherwise it holds what
    // the tempo call returned.
    void OnMetronomeMessage(const char*) override { result = m_metronome.SendMetronomeTempo(120); }
    bool result = true;

private:
    TMetronomeWindow& m_metronome;
};

TEST_F(MetronomeWindowTest, NothingStartsOrWaitsInsideTheMessageHandler)
{
    // The role is set before the handler is built. The 5003 message carries tempo 120, and the
    // expected false result with no launched program shows the call in the handler neither starts
    // nor waits.
    TRoomSession::Instance().Role = 0;
    TMetronomeWindow metronome(Options());
    HastyToolBar toolBar(metronome);
    ProcessMetronomeMessage handler(&toolBar);
    handler.OnMessage(R"({"MessageCode":"5003","Frequence":120})");
    EXPECT_FALSE(toolBar.result);
    EXPECT_EQ(metronome.StartedProcessId(), -1);
}

} // namespace
