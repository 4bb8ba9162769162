// Other programs' top-level windows over our own X connection, against probe programs and the GTK
// display on a private Xvfb.
#include "platform/ProgramFolder.h"
#include "tests/support/Stack.h"
#include "ui/core/Kit.h"
#include "ui/core/Wnd.h"
#include "ui/gtk/GtkDisplay.h"
#include "ui/x11/X11Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <gdk/gdk.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace melno;
using namespace std::chrono_literals;
using ui::x11::Connection;
using ui::x11::TopLevelQuery;

namespace {

// Exercises the x11 Connection's search and window calls against probe processes and against a
// hidden window made by the GTK display. One Xvfb serves the whole suite through s_xvfb, and
// DISPLAY points at it. Each test opens the Connection under test and a separate raw Xlib display
// that only reads map state, so those checks bypass the code under test.
test::Xvfb* s_xvfb = nullptr;

std::string ProbePath() { return std::string(std::getenv("MELNO_BINARY_DIR")) + "/bin/x11_probe"; }

class X11WindowsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            s_xvfb = new test::Xvfb;
        } catch (const std::exception& e) {
            FAIL() << "Xvfb did not start: " << e.what();
        }
        // Overwriting DISPLAY matters because the probe opens the default display and GTK
        // initializes from the environment.
        setenv("DISPLAY", s_xvfb->Display().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    void SetUp() override
    {
        m_connection = Connection::Open(s_xvfb->Display());
        ASSERT_NE(m_connection, nullptr);
        m_display = XOpenDisplay(s_xvfb->Display().c_str());
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    // Waits up to 10 seconds for ready; this is an EXPECT, so the probe is returned either way and
    // its output is shown on failure.
    std::unique_ptr<test::Process> StartProbe(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv { ProbePath() };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        auto probe = std::make_unique<test::Process>(argv);
        EXPECT_TRUE(test::WaitUntil([&] { return probe->Output().find("ready\n") != std::string::npos; }, 10s))
            << probe->Output();
        return probe;
    }
    // Searches all output so far with the newline attached, so a line printed before the call
    // still counts.
    static bool Printed(const test::Process& probe, const std::string& line)
    {
        return test::WaitUntil([&] { return probe.Output().find(line + "\n") != std::string::npos; }, 5s);
    }
    // The attributes start zeroed, so a failed query reads as IsUnmapped, the zero state.
    int MapState(ui::x11::WindowId window)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes(m_display, window, &attributes);
        return attributes.map_state;
    }

    std::unique_ptr<Connection> m_connection;
    Display* m_display = nullptr;
};

TEST_F(X11WindowsTest, FindsHiddenWindowsByClassTitleAndFolder)
{
    const std::string longFolder(ui::x11::kMaxPropertyBytes + 1, 'f');
    auto first = StartProbe({ "Probe", "练习窗口", "/opt/a/" });
    auto second = StartProbe({ "Probe", "练习窗口", "/opt/b/" });
    auto latin = StartProbe({ "Latin", "caf\xe9", "/opt/a/", "--wm-name" });
    auto huge = StartProbe({ "Huge", "huge", longFolder });

    // An empty field leaves that part of the query open, so the folder alone tells the two Probe
    // windows apart.
    const ui::x11::WindowId a = m_connection->FindTopLevel({ "", "", "/opt/a/" });
    const ui::x11::WindowId b = m_connection->FindTopLevel({ "", "", "/opt/b/" });
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(MapState(a), IsUnmapped);
    const ui::x11::WindowId l = m_connection->FindTopLevel({ "Latin", "", "" });
    ASSERT_NE(l, 0u);

    struct Case {
        const char* what;
        TopLevelQuery query;
        ui::x11::WindowId expected;
    };
    // The class field also matches the instance name, and a Latin-1 WM_NAME matches a UTF-8 title.
    // A folder over the bound matches nothing even when asked for exactly, and an all-empty query
    // finds no window.
    const Case cases[] = {
        { "all three fields", { "Probe", "练习窗口", "/opt/a/" }, a },
        { "the other folder", { "Probe", "练习窗口", "/opt/b/" }, b },
        { "a folder of no probe", { "Probe", "练习窗口", "/opt/c/" }, 0 },
        { "a wrong title", { "Probe", "练习", "/opt/a/" }, 0 },
        { "the instance name", { "probe-Probe", "", "/opt/b/" }, b },
        { "WM_NAME in Latin-1", { "", "café", "" }, l },
        { "a folder property longer than the bound", { "Huge", "", longFolder }, 0 },
        { "nothing asked", { "", "", "" }, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_connection->FindTopLevel(c.query), c.expected) << c.what;
    // The oversized folder spoils only folder matches: the same window is still found by class and
    // title.
    EXPECT_NE(m_connection->FindTopLevel({ "Huge", "huge", "" }), 0u);
    // TitleOf returns UTF-8 whether the title came from _NET_WM_NAME or from a Latin-1 WM_NAME.
    EXPECT_EQ(m_connection->TitleOf(a), "练习窗口");
    EXPECT_EQ(m_connection->TitleOf(l), "café");
}

TEST_F(X11WindowsTest, KeysMessagesShowWithdrawAndClose)
{
    auto probe = StartProbe({ "Probe", "target", "/opt/keys/" });
    const ui::x11::WindowId window = m_connection->FindTopLevel({ "", "target", "" });
    ASSERT_NE(window, 0u);

    EXPECT_TRUE(m_connection->SendKey(window, XK_Return));
    EXPECT_TRUE(Printed(*probe, "key " + std::to_string(XK_Return))) << probe->Output();
    EXPECT_TRUE(m_connection->SendClientMessage(window, "_MELNO_PROBE_COMMAND", { 3, 120, -1, 0, 0 }));
    EXPECT_TRUE(Printed(*probe, "message _MELNO_PROBE_COMMAND 3 120 -1")) << probe->Output();

    EXPECT_TRUE(m_connection->Show(window));
    EXPECT_TRUE(Printed(*probe, "mapped"));
    EXPECT_EQ(MapState(window), IsViewable);
    EXPECT_TRUE(m_connection->Withdraw(window));
    EXPECT_TRUE(Printed(*probe, "unmapped"));
    EXPECT_EQ(MapState(window), IsUnmapped);

    // The probe exits only on WM_DELETE_WINDOW, so its ending within 5 seconds shows the request
    // arrived as that message.
    EXPECT_TRUE(m_connection->RequestClose(window));
    EXPECT_TRUE(probe->WaitFor(5s)) << probe->Output();
    EXPECT_NE(probe->Output().find("close\n"), std::string::npos);

    // The window is gone: every call fails, none ends us.
    EXPECT_TRUE(test::WaitUntil([&] { return !m_connection->Exists(window); }, 5s));
    EXPECT_FALSE(m_connection->SendKey(window, XK_Return));
    EXPECT_FALSE(m_connection->SendClientMessage(window, "_MELNO_PROBE_COMMAND", {}));
    EXPECT_FALSE(m_connection->RequestClose(window));
    EXPECT_FALSE(m_connection->Show(window));
    EXPECT_FALSE(m_connection->Withdraw(window));
    // TitleOf reports a missing window as an empty string.
    EXPECT_EQ(m_connection->TitleOf(window), "");
}

TEST_F(X11WindowsTest, GtkDisplayMarksItsTopLevelsWithTheProgramFolder)
{
    ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
    CWnd hidden;
    ASSERT_TRUE(hidden.Create(L"隐藏的窗口", WS_POPUP, CRect(0, 0, 100, 60), nullptr));
    gdk_display_flush(gdk_display_get_default());

    const std::string folder = platform::GetProgramFolder();
    ui::x11::WindowId window = 0;
    ASSERT_TRUE(ui::Kit::RunUntil([&] {
        window = m_connection->FindTopLevel({ "Melno", "隐藏的窗口", folder });
        return window != 0;
    }, 10s));
    EXPECT_EQ(MapState(window), IsUnmapped);
    // A folder that merely starts with the program folder does not match, so the comparison is
    // exact.
    EXPECT_EQ(m_connection->FindTopLevel({ "Melno", "隐藏的窗口", folder + "other/" }), 0u);
    hidden.DestroyWindow();
}

} // namespace
