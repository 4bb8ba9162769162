// The hall's close-behaviour dialog and version link on a real X server, as a person uses them:
// pointer moves and clicks through XTest, pixels read back from the server. The version link sits
// over the lesson stack's index page in the browser control, and its click reaches the page.
#include "platform/ProgramFolder.h"
#include "resources/ProgramResources.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"
#include "shell/dialogs/CHyperLink.h"
#include "shell/dialogs/TCloseConfigDlg.h"
#include "tests/support/LessonPageWindow.h"
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"
#include "ui/web/CExplorer1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>

using namespace melno;
using namespace std::chrono_literals;

namespace {

// Shared by every test in the suite; left null when StartTeacherStack fails, and SetUp then fails
// each test instead of letting it run without a stack.
test::LessonStack* s_stack = nullptr;
test::Instance* s_teacher = nullptr;

// Packs a COLORREF into the 0xRRGGBB form the pixel reads are compared with; e.g. RGB(250, 240,
// 200) becomes 0xFAF0C8.
constexpr std::uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class HallWindowsOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // On a false return the set-up stops before the GTK kit starts, so nothing below touches a
        // display that may be absent.
        if (!test::StartTeacherStack(s_stack, s_teacher, {"DISPLAY", "MELNO_WEB_HOST", "MELNO_SSO_HOST"}))
            return;
        // GTK must be initialised before Screen() first asks GDK for its default display.
        ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
        resources::RegisterProgramResources();
    }
    static void TearDownTestSuite()
    {
        test::StopTeacherStack(s_stack, s_teacher);
    }
    void SetUp() override { ASSERT_TRUE(s_stack && s_teacher) << "the stack did not start"; }

    static test::XScreen& Screen()
    {
        // Built once, on first use, from the X display GDK already opened; the waiter it is given
        // runs the kit's loop, so windows keep painting while the screen is polled.
        static test::XScreen screen(static_cast<void*>(gdk_x11_display_get_xdisplay(gdk_display_get_default())),
                                    [](const std::function<bool()>& done, std::chrono::milliseconds bound) {
                                        return ui::Kit::RunUntil(done, bound);
                                    });
        return screen;
    }
    // The screen shows what the kit drew at a client point of a top-level window.
    static bool WaitForDrawn(CWnd& top, CPoint client)
    {
        CRect window;
        top.GetWindowRect(&window);
        // Reads what the kit itself painted at the client point, masked to 24 bits, then waits up
        // to ten seconds for the server's pixel at window origin plus offset to match; e.g. a
        // window at (100, 200) and client point (62, 55) is checked at screen (162, 255).
        const std::uint32_t drawn = ui::Kit::PixelAt(top.m_hWnd, client.x, client.y) & 0xFFFFFF;
        return Screen().WaitForPixel(window.left + client.x, window.top + client.y, drawn, 10s);
    }
    static std::filesystem::path ScreenshotFile(const std::string& name)
    {
        // Screenshots go under MELNO_BINARY_DIR when it is set, else under the working folder.
        const char* binary = std::getenv("MELNO_BINARY_DIR");
        std::filesystem::path folder = std::filesystem::path(binary ? binary : ".") / "screenshots";
        std::filesystem::create_directories(folder);
        return folder / name;
    }
};

TEST_F(HallWindowsOnScreen, CloseDialogTakesClicksAndStoresTheChoice)
{
    storage_testing::TempFolder folder;
    const std::string file = folder.File("sysconfig.db");
    storage_testing::FakeSecretStore secrets;
    CConfigDB db(&secrets);
    // The stored row's jid comes from this session user; it is set back at the end of the test.
    TRoomSession::Instance().UserID = "closer";
    ASSERT_TRUE(db.Open(file));

    TCloseConfigDlg dialog(&db);
    const std::string program = platform::GetExecutablePath();
    dialog.m_skinFolder = ui::FromUtf8(program.substr(0, program.rfind('/') + 1) + "Skin/CloseConfig/");
    ui::Kit::ProcessPendingMessages(); // this thread is the UI thread the task goes to
    // Runs inside the dialog's modal loop through the task posted below, so the dialog window
    // exists and has a position when it is read.
    auto whileOpen = [&] {
        TCloseConfigDlg& d = dialog;
        ui::Kit::PaintAll();
        CRect window;
        d.GetWindowRect(&window);
        auto screen = [&](CPoint client) { return window.TopLeft() + client; };
        // Client points in the dialog: the hide and exit radio dots, the label beside the exit
        // dot, and the OK button.
        const CPoint hideDot{62, 55}, exitDot{62, 80}, exitLabel{90, 80}, ok{232, 173};
        ASSERT_TRUE(WaitForDrawn(d, hideDot));
        ASSERT_TRUE(WaitForDrawn(d, exitDot));
        // The hide dot starts selected and the exit dot empty; the pixels must differ, or the swap
        // checked after the click would prove nothing.
        const std::uint32_t dot = Screen().Pixel(screen(hideDot).x, screen(hideDot).y);
        const std::uint32_t empty = Screen().Pixel(screen(exitDot).x, screen(exitDot).y);
        ASSERT_NE(dot, empty);
        EXPECT_TRUE(Screen().SaveScreenshot(ScreenshotFile("close-dialog.ppm")));

        // Clicking the label rather than the dot must still select exit, which shows as the two
        // dot pixels swapping.
        Screen().Click(screen(exitLabel).x, screen(exitLabel).y);
        EXPECT_TRUE(Screen().WaitForPixel(screen(exitDot).x, screen(exitDot).y, dot));
        EXPECT_TRUE(Screen().WaitForPixel(screen(hideDot).x, screen(hideDot).y, empty));
        EXPECT_TRUE(d.ExitChosen());

        // Hover is detected as the OK pixel leaving its unhovered colour, not as any fixed colour.
        const std::uint32_t okNormal = Screen().Pixel(screen(ok).x, screen(ok).y);
        Screen().MoveTo(screen(ok).x, screen(ok).y);
        EXPECT_TRUE(ui::Kit::RunUntil([&] { return Screen().Pixel(screen(ok).x, screen(ok).y) != okNormal; }, 10s));
        EXPECT_TRUE(Screen().SaveScreenshot(ScreenshotFile("close-dialog-exit-hover.ppm")));
        Screen().Click(screen(ok).x, screen(ok).y);
        // The result is not checked here; if the dialog is still visible, the task ends it with -2
        // and the IDOK expectation below fails.
        ui::Kit::RunUntil([&] { return !d.IsWindowVisible(); }, 10s);
    };
    // Posted before DoModal, so it runs on the UI thread only once the modal loop pumps messages.
    ASSERT_TRUE(ui::Kit::PostTask(nullptr, [&] {
        whileOpen();
        if (dialog.IsWindowVisible())
            dialog.EndDialog(-2); // a failed check ends the dialog
    }));
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // A single row of jid closer and isClose 1 shows that OK stored the exit choice.
    EXPECT_EQ(storage_testing::Sqlite(file, "select jid, isClose from SelfConfigTable"), "closer|1");
    TRoomSession::Instance().UserID = "UserID";
}

// A stand-in hall: a pale yellow header with the version link over the browser.
class Hall : public CWnd, public IVersionLinkOwner {
public:
    // Created below the 60-pixel header; the link reaches it through HallBrowser.
    CExplorer1 browser;
    TMelnoVerEx link;
    CExplorer1* HallBrowser() override { return &browser; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Painting the header a known colour means a scan of the link rectangle finds the link
        // colour only where the link itself drew.
        if (message == WM_ERASEBKGND) {
            CRect r;
            GetClientRect(&r);
            reinterpret_cast<CDC*>(wParam)->FillSolidRect(r, RGB(250, 240, 200));
            return 1;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Polls the teacher's web reports for up to twenty seconds, skipping entries before index after so
// older reports cannot match; returns the first match, or an empty string on timeout.
std::string WaitForReport(std::size_t after, const std::string& part)
{
    std::string found;
    ui::Kit::RunUntil(
        [&] {
            const auto reports = s_stack->Reports("teacher", "web");
            for (std::size_t i = after; i < reports.size(); ++i)
                if (reports[i].find(part) != std::string::npos) {
                    found = reports[i];
                    return true;
                }
            return false;
        },
        20s);
    return found;
}

TEST_F(HallWindowsOnScreen, VersionLinkClickCallsThePageAndShowsVisited)
{
    Hall hall;
    ASSERT_TRUE(hall.Create(L"hall", WS_POPUP, CRect(0, 0, 800, 600), nullptr));
    ASSERT_TRUE(hall.browser.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 60, 800, 600), &hall, 1093));
    const CRect linkRect(20, 15, 220, 45);
    ASSERT_TRUE(hall.link.Create(L"", WS_CHILD, linkRect, &hall, 1028));
    hall.ShowWindow(SW_SHOW);
    // Marks the report count so that only a load from this navigation is accepted.
    const std::size_t mark = s_stack->Reports("teacher", "web").size();
    hall.browser.Navigate(s_stack->WebOrigin("teacher") + "/ds/ds/index/index.do");
    ASSERT_FALSE(WaitForReport(mark, R"("event": "load")").empty());

    // The link stays hidden after this set-up until ShowVersion is called.
    hall.link.SetUpForHall(&hall);
    const std::uint32_t link = Rgb(TMelnoVerEx::kLinkColour), visited = Rgb(TMelnoVerEx::kVisitedColour);
    const std::uint32_t highlight = Rgb(GetSysColor(COLOR_HIGHLIGHT));
    // What the kit drew for the link (its text and underline) holds the colour.
    auto drawn = [&](std::uint32_t rgb, bool shown = true) {
        return ui::Kit::RunUntil(
            [&] {
                for (int y = linkRect.top; y < linkRect.bottom; ++y)
                    for (int x = linkRect.left; x < linkRect.right; ++x)
                        if ((ui::Kit::PixelAt(hall.m_hWnd, x, y) & 0xFFFFFF) == rgb)
                            return shown;
                return !shown;
            },
            10s);
    };
    EXPECT_TRUE(drawn(link, false)) << "hidden before the page gives the version";
    hall.link.ShowVersion(L"V2.3.1");
    ASSERT_TRUE(drawn(link));
    // The link shown after the browser reaches the screen as the kit drew it.
    for (int y = linkRect.top; y < linkRect.bottom; ++y)
        for (int x = linkRect.left; x < linkRect.right; ++x)
            if ((ui::Kit::PixelAt(hall.m_hWnd, x, y) & 0xFFFFFF) == link) {
                // Only the first link-coloured pixel is checked on screen; setting y to bottom and
                // breaking ends both loops.
                EXPECT_TRUE(WaitForDrawn(hall, {x, y})) << x << "," << y;
                y = linkRect.bottom;
                break;
            }

    // A point inside linkRect, 15 pixels in from its left edge and 12 down from its top.
    const CPoint on{linkRect.left + 15, linkRect.top + 12};
    // The pointer comes in and moves on over the link, as a person's does.
    Screen().MoveTo(on.x - 5, on.y);
    Screen().MoveTo(on.x, on.y);
    EXPECT_TRUE(drawn(highlight));
    EXPECT_STREQ(ui::Kit::CursorName(), "pointer");
    // The tooltip must be showing for the link's own window, not some other tool.
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return hall.link.m_toolTip.ShownTool() == hall.link.m_hWnd; }, 10s));
    EXPECT_EQ(ui::Kit::Text(hall.link.m_toolTip.m_hWnd), L"点击查看详情");

    // Leaving brings the link colour back on the hover timer's next tick.
    Screen().MoveTo(600, 30);
    EXPECT_TRUE(drawn(link));
    EXPECT_TRUE(drawn(highlight, false));

    // A new mark, so the load report from the navigation cannot satisfy the click check.
    const std::size_t beforeClick = s_stack->Reports("teacher", "web").size();
    Screen().Click(on.x, on.y);
    const std::string called = WaitForReport(beforeClick, R"("function": "versionClick4Vc")");
    // The matching report must also record a call event.
    EXPECT_NE(called.find(R"("event": "called")"), std::string::npos) << called;
    // Moving off ends the hover, so what is drawn next is the visited colour and not the
    // highlight.
    Screen().MoveTo(600, 30);
    EXPECT_TRUE(drawn(visited));
    EXPECT_TRUE(drawn(link, false));
    // Destroyed before hall goes out of scope.
    hall.DestroyWindow();
}

} // namespace
