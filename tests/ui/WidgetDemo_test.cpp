// The widget demo on a real X server: clicks through it with XTest and checks screenshot pixels.
#include "tests/ui/DisplayFixture.h"
#include "tools/ui_demo/DemoDialog.h"

using namespace melno;
using namespace std::chrono_literals;

namespace {

// Puts each window of these tests at kOrigin, so a client point becomes a screen point by one
// fixed offset.
class WidgetDemoTest : public test::DisplayTest {
protected:
    // Adds kOrigin: client (200, 170) becomes screen (300, 250).
    CPoint OnScreen(CPoint client) { return client + kOrigin; }
    inline static const CPoint kOrigin{100, 80};
};

} // namespace

TEST_F(WidgetDemoTest, ClickThroughTheSkinnedDialog)
{
    const char* binary = std::getenv("MELNO_BINARY_DIR");
    // The skin folder is found under the build's binary folder, so the test cannot run without
    // this variable.
    ASSERT_NE(binary, nullptr);
    std::string skin = std::string(binary) + "/bin/Skin/";
    demo::RegisterDemoTemplate();
    // Each byte of the path becomes one wide character.
    demo::DemoDialog dialog(std::wstring(skin.begin(), skin.end()));
    ASSERT_TRUE(dialog.Create(demo::IDD_WIDGET_DEMO));
    // Moves the dialog to kOrigin without changing its size or stacking, so OnScreen's offset
    // holds for every point below.
    dialog.SetWindowPos(nullptr, kOrigin.x, kOrigin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dialog.ShowWindow(SW_SHOW);

    // The dialog's own background, then the unchecked teal options and the orange checked one.
    const CPoint background = OnScreen({200, 170});
    ASSERT_TRUE(WaitForScreen(background.x, background.y, Rgb(demo::kBackground)));
    // Samples an option at (left + 3, top + 16), away from the centre that the clicks use.
    auto optionEdge = [&](int i) { return OnScreen({demo::kOptionRects[i].left + 3, demo::kOptionRects[i].top + 16}); };
    CPoint a = optionEdge(0), b = optionEdge(1);
    ASSERT_TRUE(WaitForScreen(a.x, a.y, 0x2096A0)); // teal, normal
    EXPECT_EQ(dialog.PromptText(), L"请选择后答题");

    ClickAt(OnScreen(Centre(demo::kOptionRects[1])));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return dialog.PromptText() == L"您选择的答案是 : B"; }, 10s));
    // Moves the pointer off the options before their colours are read.
    MoveTo(OnScreen({200, 175}));
    EXPECT_TRUE(WaitForScreen(b.x, b.y, 0xE28424)); // orange, checked
    // Option A keeps its normal teal: choosing B leaves only B checked.
    EXPECT_EQ(ScreenPixel(a.x, a.y), 0x2096A0u);

    // Choosing C unchecks B.
    ClickAt(OnScreen(Centre(demo::kOptionRects[2])));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return dialog.PromptText() == L"您选择的答案是 : C"; }, 10s));
    MoveTo(OnScreen({200, 175}));
    EXPECT_TRUE(WaitForScreen(b.x, b.y, 0x2096A0));

    ClickAt(OnScreen(Centre(demo::kSubmitRect)));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return dialog.Submitted() == 1; }, 10s));

    // Clicks 20 px into the label rather than on a box, and expects the check to follow.
    ClickAt(OnScreen({demo::kRememberLabel.left + 20, demo::kRememberLabel.top + 8}));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return dialog.RememberChecked(); }, 10s));

    // Keeps the handle, so the wait below can test that very handle with IsWindow after the close.
    HWND hwnd = dialog.m_hWnd;
    ClickAt(OnScreen(Centre(demo::kCloseRect)));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !IsWindow(hwnd); }, 10s));
}

namespace {
// A top-level window in one colour.
class Plain : public CWnd {
public:
    // RGB(0, 0, 200) reads back from the screen as 0x0000C8.
    COLORREF colour = RGB(0, 0, 200);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Filling the client area on erase and returning 1 gives the whole window this colour.
        if (message == WM_ERASEBKGND) {
            CRect r;
            GetClientRect(&r);
            reinterpret_cast<CDC*>(wParam)->FillSolidRect(r, colour);
            return 1;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};
} // namespace

TEST_F(WidgetDemoTest, HostedNativeWidgetFollowsItsChildWindow)
{
    Plain top;
    CWnd child;
    ASSERT_TRUE(top.Create(L"host", WS_POPUP, CRect(kOrigin.x, kOrigin.y, kOrigin.x + 300, kOrigin.y + 200), nullptr));
    ASSERT_TRUE(child.Create(L"", WS_CHILD | WS_VISIBLE, CRect(20, 20, 120, 80), &top, 1));
    GtkWidget* red = gtk_drawing_area_new();
    g_signal_connect(red, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                         cairo_set_source_rgb(cr, 1, 0, 0);
                         cairo_paint(cr);
                         return TRUE;
                     }),
                     nullptr);
    ASSERT_TRUE(ui::gtk::HostNativeWidget(child.m_hWnd, red));
    // Hosting is refused on a top-level window.
    EXPECT_FALSE(ui::gtk::HostNativeWidget(top.m_hWnd, gtk_drawing_area_new())); // not a child
    top.ShowWindow(SW_SHOW);
    // (70, 50) is the centre of the child's (20, 20)–(120, 80) rectangle, so screen (170, 130).
    CPoint at = OnScreen({70, 50});
    ASSERT_TRUE(WaitForScreen(at.x, at.y, 0xFF0000));
    // (200, 150) lies outside the child, where the top-level window's own blue shows.
    ASSERT_TRUE(WaitForScreen(kOrigin.x + 200, kOrigin.y + 150, 0x0000C8));

    // The child now spans (150, 100)–(250, 160), centred at client (200, 130).
    child.MoveWindow(150, 100, 100, 60);
    CPoint moved = OnScreen({200, 130});
    EXPECT_TRUE(WaitForScreen(moved.x, moved.y, 0xFF0000));
    // Where the child was, the parent's blue shows again: the widget moved with its child window.
    EXPECT_TRUE(WaitForScreen(at.x, at.y, 0x0000C8));

    child.ShowWindow(SW_HIDE);
    EXPECT_TRUE(WaitForScreen(moved.x, moved.y, 0x0000C8));
    child.ShowWindow(SW_SHOW);
    EXPECT_TRUE(WaitForScreen(moved.x, moved.y, 0xFF0000));

    // Destroying the child unhosts the widget.
    HWND childHandle = child.m_hWnd;
    child.DestroyWindow();
    // Once its child window is destroyed, the handle no longer maps to a hosted widget.
    EXPECT_EQ(ui::gtk::HostedWidget(childHandle), nullptr);
    EXPECT_TRUE(WaitForScreen(moved.x, moved.y, 0x0000C8));
}
