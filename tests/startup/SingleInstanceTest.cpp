// The single-instance check run by probe programs against a hidden "Kelvaro-Melno" window of this
// test process (shown through the GTK display) on a private Xvfb, each probe in a chosen program
// folder.
#include "platform/ProgramFolder.h"
#include "tests/support/Stack.h"
#include "ui/core/Kit.h"
#include "ui/core/Wnd.h"
#include "ui/gtk/GtkDisplay.h"
#include "ui/x11/X11Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>
// GDK last: it brings X11's macros.
#include <gdk/gdk.h>

using namespace melno;
using namespace std::chrono_literals;

namespace {

test::Xvfb* s_xvfb = nullptr;
test::TempDir* s_home = nullptr;

std::string ProbePath() { return std::string(std::getenv("MELNO_BINARY_DIR")) + "/bin/startup_probe"; }

// A child that counts the commands it is given.
class CommandChild : public CWnd {
public:
    std::vector<WPARAM> commands;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND)
            commands.push_back(wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A running instance's main window as other starts see it: hidden, titled "Kelvaro-Melno", in this
// process's program folder, with two children of which `upper` is on top.
struct RunningInstance {
    CWnd main;
    CommandChild lower;
    CommandChild upper;

    bool Create()
    {
        if (!main.Create(L"Kelvaro-Melno", WS_POPUP, CRect(0, 0, 200, 120), nullptr)
            || !upper.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 60), &main, 1)
            || !lower.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 60, 200, 120), &main, 2))
            return false;
        upper.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); // to the top of its siblings
        gdk_display_flush(gdk_display_get_default());
        return true;
    }
    ~RunningInstance() { main.DestroyWindow(); }
};

// One display and one program folder for the whole process: the GTK display and the folder are
// set up once per process.
class DisplayEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // This process's program folder, fixed before anything reads it.
        s_home = new test::TempDir("melno-instance");
        setenv("MELNO_HOME", s_home->Path().c_str(), 1);
        try {
            s_xvfb = new test::Xvfb;
        } catch (const std::exception& e) {
            FAIL() << "Xvfb did not start: " << e.what();
        }
        setenv("DISPLAY", s_xvfb->Display().c_str(), 1);
        ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
    }
    void TearDown() override
    {
        delete s_xvfb;
        s_xvfb = nullptr;
        delete s_home;
        s_home = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(s_xvfb, nullptr);
        m_connection = ui::x11::Connection::Open(s_xvfb->Display());
        ASSERT_NE(m_connection, nullptr);
    }

    // Runs a probe in `folder` with `steps`, serving our windows meanwhile; its output.
    static std::string RunProbe(const std::filesystem::path& folder, const std::vector<std::string>& steps)
    {
        std::vector<std::string> argv {ProbePath()};
        argv.insert(argv.end(), steps.begin(), steps.end());
        test::Process probe(argv, {{"MELNO_HOME", folder.string()}});
        EXPECT_TRUE(ui::Kit::RunUntil([&] { return probe.WaitFor(0ms); }, 20s)) << probe.Output();
        return probe.Output();
    }

    // Sends our own show command and serves the windows until it has arrived: anything another
    // program sent before it has arrived by then too (the X server keeps the order).
    void DeliverMarker(RunningInstance& instance)
    {
        const std::size_t before = instance.upper.commands.size();
        const auto window = m_connection->FindTopLevel({"Melno", "Kelvaro-Melno", platform::GetProgramFolder()});
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(m_connection->SendClientMessage(window, ui::x11::kCommandMessage,
                                                    {ui::x11::kShowMainWindowCommand, 0, 0, 0, 0}));
        EXPECT_TRUE(ui::Kit::RunUntil([&] { return instance.upper.commands.size() > before; }, 10s));
    }

    std::unique_ptr<ui::x11::Connection> m_connection;
};

struct CheckCase {
    const char* name;
    bool window;         // a running instance's window exists in this process's folder
    bool sameFolder;     // the probe runs in that folder
    bool lockHeld;       // another probe holds the folder's lock
    bool expected;       // what the check answers
    std::size_t shown;   // show commands that reach the running window's top child
};

class SingleInstanceCheckTest : public SingleInstanceTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SingleInstanceCheckTest, AnswersAndShowsTheRunningWindow)
{
    const CheckCase& check = GetParam();
    RunningInstance instance;
    if (check.window) {
        ASSERT_TRUE(instance.Create());
        // Visible to other programs before the probe looks.
        ASSERT_TRUE(ui::Kit::RunUntil([&] {
            return m_connection->FindTopLevel({"Melno", "Kelvaro-Melno", platform::GetProgramFolder()}) != 0;
        }, 10s));
    }
    test::TempDir otherFolder("melno-instance-other");
    const std::filesystem::path folder = check.sameFolder ? s_home->Path() : otherFolder.Path();

    std::unique_ptr<test::Process> holder;
    if (check.lockHeld) {
        holder = std::make_unique<test::Process>(std::vector<std::string> {ProbePath(), "lock", "hold"},
                                                 test::Process::Environment {{"MELNO_HOME", folder.string()}});
        ASSERT_TRUE(test::WaitUntil([&] { return holder->Output() == "lock created\nready\n"; }, 10s))
            << holder->Output();
    }

    const std::string output = RunProbe(folder, {"check"});
    EXPECT_EQ(output, check.expected ? "single-instance true\n" : "single-instance false\n");

    if (check.window) {
        DeliverMarker(instance);
        const std::vector<WPARAM> expected(check.shown + 1, static_cast<WPARAM>(ui::x11::kShowMainWindowCommand));
        EXPECT_EQ(instance.upper.commands, expected);
        EXPECT_TRUE(instance.lower.commands.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, SingleInstanceCheckTest,
    ::testing::Values(CheckCase {"WindowOfThisFolder", true, true, false, true, 1},
                      CheckCase {"WindowOfAnotherFolder", true, false, false, false, 0},
                      CheckCase {"NoWindow", false, true, false, false, 0},
                      CheckCase {"LockHeldElsewhere", true, true, true, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, TakesNoOtherCommandFromAnotherProgram)
{
    RunningInstance instance;
    ASSERT_TRUE(instance.Create());
    ui::x11::WindowId window = 0;
    ASSERT_TRUE(ui::Kit::RunUntil([&] {
        window = m_connection->FindTopLevel({"Melno", "Kelvaro-Melno", platform::GetProgramFolder()});
        return window != 0;
    }, 10s));
    for (long command : {32772L, 1074L, 0L, -1L})
        ASSERT_TRUE(m_connection->SendClientMessage(window, ui::x11::kCommandMessage, {command, 0, 0, 0, 0}));
    DeliverMarker(instance);
    EXPECT_EQ(instance.upper.commands, std::vector<WPARAM>(1, static_cast<WPARAM>(ui::x11::kShowMainWindowCommand)));
    EXPECT_TRUE(instance.lower.commands.empty());
}

} // namespace
