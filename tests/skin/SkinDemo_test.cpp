// The skin demo on a real X server: the player window's and the play bar's skins undecorated, a
// click on a skin button, a caption drag and a tracking tooltip, judged from the screen.
#include "tests/ui/DisplayFixture.h"
#include "tools/skin_demo/SkinDemo.h"

#include <cstdlib>

using namespace melno;
using namespace std::chrono_literals;

namespace {

class SkinDemoTest : public test::DisplayTest {
protected:
    static CRect ScreenRectOf(HWND hwnd)
    {
        CRect r;
        ::GetWindowRect(hwnd, &r);
        return r;
    }
    // A control's centre on the screen.
    static CPoint ScreenCentre(skin::WindowImplBase& w, const wchar_t* name)
    {
        CRect r = w.FindControl(name)->GetPos();
        CPoint p = Centre(r);
        w.ClientToScreen(&p);
        return p;
    }
};

TEST_F(SkinDemoTest, ThePlayerSkinsOnScreenClickDragAndTrackingTip)
{
    demo::DemoPlayer player;
    ASSERT_TRUE(player.Open({100, 80}));
    EXPECT_FALSE(ui::Kit::Style(player.m_hWnd) & WS_CAPTION) << "undecorated: the skin draws the caption";

    // The caption (#4C70B1), the video area (#283141) and the play bar (#DEE2E7) as a person sees them.
    ASSERT_TRUE(WaitForScreen(100 + 300, 80 + 20, 0x4C70B1));
    EXPECT_TRUE(WaitForScreen(100 + 300, 80 + 200, 0x283141));
    EXPECT_TRUE(WaitForScreen(100 + 300, 80 + 477 - 30, 0xDEE2E7));
    const char* binary = std::getenv("MELNO_BINARY_DIR");
    if (binary)
        Screen().SaveScreenshot(std::string(binary) + "/skin_demo.ppm");

    // A click on "PlayBtn" of the hosted play bar comes back as its "click".
    ClickAt(ScreenCentre(player.Bar(), L"PlayBtn"));
    ASSERT_TRUE(ui::Kit::RunUntil(
        [&] {
            auto& n = player.Bar().notes;
            return std::find(n.begin(), n.end(), L"click:PlayBtn") != n.end();
        },
        10s));
    EXPECT_TRUE(player.Bar().FindControl(L"BtnPause")->IsVisible());

    // A drag on the caption moves the window.
    CRect before = ScreenRectOf(player.m_hWnd);
    Screen().Press(before.left + 300, before.top + 20);
    Screen().MoveTo(before.left + 320, before.top + 30);
    Screen().MoveTo(before.left + 350, before.top + 60);
    Screen().Release();
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return ScreenRectOf(player.m_hWnd).TopLeft() == CPoint(150, 120); }, 10s))
        << ScreenRectOf(player.m_hWnd).left << "," << ScreenRectOf(player.m_hWnd).top;
    EXPECT_TRUE(WaitForScreen(150 + 300, 120 + 20, 0x4C70B1));

    // The tracking tooltip appears at the screen point asked for, reading its value.
    const CPoint tipAt(420, 300);
    ASSERT_TRUE(player.Bar().TrackTip(tipAt, 77));
    HWND tip = player.Bar().TipWindow();
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return IsWindowVisible(tip); }, 10s));
    EXPECT_EQ(ScreenRectOf(tip).TopLeft(), tipAt);
    EXPECT_EQ(ui::Kit::Text(tip), L"77");
    EXPECT_TRUE(WaitForScreen(tipAt.x + 2, tipAt.y + 2, 0xFFFFE1)); // the tip's face, inside its frame
    if (binary)
        Screen().SaveScreenshot(std::string(binary) + "/skin_demo_tip.ppm");

    // The close button ends the window.
    HWND hwnd = player.m_hWnd;
    ClickAt(ScreenCentre(player, L"closebtn"));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !IsWindow(hwnd); }, 10s));
}

} // namespace
