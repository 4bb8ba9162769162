// Headless controls and composition: edit, slider, tracking tooltip, notifying static, underlined
// fonts, colour-keyed children and shapes, client-area worker surfaces.
#include "ui/core/Clipboard.h"
#include "ui/core/Controls.h"
#include "ui/core/Dialog.h"
#include "ui/core/Edit.h"
#include "ui/core/Kit.h"
#include "ui/core/KitTestSupport.h"
#include "ui/core/Slider.h"
#include "ui/core/WorkerSurface.h"

#include <cairo.h>
#include <gtest/gtest.h>

using namespace melno::ui;
using melno::ui::test::Argb;
using melno::ui::test::Swatch;
using namespace std::chrono_literals;

namespace {

// A parent that paints one colour and records the notifications of its controls.
class Parent : public CWnd {
public:
    COLORREF colour = RGB(0, 0, 255);
    std::vector<NMHDR> notes;
    std::vector<std::pair<UINT, UINT>> commands; // id, code
    std::function<void(NMHDR*)> onNotify;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_ERASEBKGND: {
            CRect r;
            GetClientRect(&r);
            reinterpret_cast<CDC*>(wParam)->FillSolidRect(r, colour);
            return 1;
        }
        case WM_NOTIFY:
            notes.push_back(*reinterpret_cast<NMHDR*>(lParam));
            if (onNotify)
                onNotify(reinterpret_cast<NMHDR*>(lParam));
            return 0;
        case WM_COMMAND:
            commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
            return 0;
        default:
            return CWnd::WindowProc(message, wParam, lParam);
        }
    }
};

void Key(HWND top, UINT key)
{
    Kit::InjectKey(top, key, true, false);
    Kit::InjectKey(top, key, false, false);
}

void Type(HWND top, const std::wstring& text)
{
    for (wchar_t c : text)
        Kit::InjectChar(top, c);
}

} // namespace

// The edit covers (10,10)-(110,34) in the parent's coordinates, so the click at (20,20) lands on
// it and gives it the focus and the text cursor.
TEST(Controls, EditTakesCharactersEditingKeysAndPastesOneLine)
{
    Parent top;
    CEdit edit;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr));
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER, CRect(10, 10, 110, 34), &top, 5));
    HWND h = top.m_hWnd;
    Kit::InjectMouse(h, {MouseAction::Press, MouseButton::Left, {20, 20}});
    Kit::InjectMouse(h, {MouseAction::Release, MouseButton::Left, {20, 20}});
    ASSERT_EQ(GetFocus(), edit.m_hWnd);
    EXPECT_STREQ(Kit::CursorName(), "text");
    // Each step acts, then checks the whole text and the caret index; the steps run in order, each
    // starting from the text and caret the previous one left.
    struct Step {
        std::function<void()> act;
        std::wstring text;
        int caret;
    } steps[] = {
        {[&] { Type(h, L"abc\x7f\x01"); }, L"abc", 3}, // control characters are not text
        {[&] { Key(h, VK_LEFT); }, L"abc", 2},
        {[&] { Key(h, VK_BACK); }, L"ac", 1},
        {[&] { Type(h, L"音"); }, L"a音c", 2},
        {[&] { Key(h, VK_HOME); }, L"a音c", 0},
        {[&] { Key(h, VK_DELETE); }, L"音c", 0},
        {[&] { Key(h, VK_BACK); }, L"音c", 0},
        {[&] { Key(h, VK_END); }, L"音c", 2},
        {[&] { Key(h, VK_RIGHT); }, L"音c", 2},
        {[&] {
             // Tabs and line breaks are dropped and only the first line is pasted at the caret:
             // from 音c with the caret at 2, x and y are inserted and the caret ends at 4.
             Clipboard::SetText(L"x\ty\r\nsecond line");
             Kit::InjectKey(h, VK_CONTROL, true, false);
             Key(h, 'V');
             Kit::InjectKey(h, VK_CONTROL, false, false);
         },
         L"音cxy", 4},
        {[&] { Key(h, 'V'); }, L"音cxy", 4}, // without Ctrl, V is only a key
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(edit.GetWindowText(), step.text);
        // The text is narrowed to char only to label a failing check.
        EXPECT_EQ(edit.CaretIndex(), step.caret) << std::string(step.text.begin(), step.text.end());
    }
    // A long text scrolls sideways to keep the caret in view, and back at Home.
    Type(h, std::wstring(60, L'W'));
    EXPECT_GT(edit.ScrollOffset(), 0);
    Kit::ProcessPendingMessages();
    Key(h, VK_HOME);
    EXPECT_EQ(edit.ScrollOffset(), 0);
    // The border is drawn; text never spills over it.
    Kit::ProcessPendingMessages();
    // The edit spans x 10 to 109, so both edge columns must still carry the border's shadow colour
    // after the long text was painted.
    EXPECT_EQ(Kit::PixelAt(h, 109, 20), Argb(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(Kit::PixelAt(h, 10, 20), Argb(GetSysColor(COLOR_BTNSHADOW)));
}

TEST(Controls, SliderClampsItsPositionAndTellsTheReleaseOnce)
{
    Parent top;
    CSliderCtrl slider;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 100), nullptr));
    // A 210-pixel-wide slider with id 1048, the id checked later in the release notice.
    ASSERT_TRUE(slider.Create(WS_VISIBLE | TBS_NOTICKS, CRect(0, 0, 210, 20), &top, 1048));
    // SetPos clamps into the range: with 60..240, 20 gives 60, 500 gives 240 and 120 stays.
    struct Case {
        int min, max, pos;
        int expected;
    } cases[] = {
        {60, 240, 120, 120}, {60, 240, 20, 60}, {60, 240, 500, 240}, {0, 100, 100, 100},
    };
    for (const auto& c : cases) {
        slider.SetRange(c.min, c.max);
        slider.SetPos(c.pos);
        EXPECT_EQ(slider.GetPos(), c.expected);
    }
    // A narrower range pulls the position into it, redrawn or not.
    slider.SetRange(60, 240, TRUE);
    EXPECT_EQ(slider.GetPos(), 100);
    slider.SetPos(200);
    Kit::ProcessPendingMessages();
    // Lowering the maximum to 150 pulls 200 down to 150 without a redraw; raising the minimum to
    // 155 then pushes the position up to 155.
    slider.SetRange(60, 150, FALSE);
    EXPECT_EQ(slider.GetPos(), 150);
    slider.SetRangeMin(155);
    EXPECT_EQ(slider.GetPos(), 155);
    slider.SetRange(60, 240);

    // Drag the thumb to the far right: the maximum, and one release notice.
    slider.SetPos(60);
    // Grabbing two pixels inside the thumb's left edge drags the thumb instead of stepping a page.
    CRect thumb = slider.ThumbRect();
    CPoint grab(thumb.left + 2, 10);
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Press, MouseButton::Left, grab});
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {100, 10}});
    int middle = slider.GetPos();
    EXPECT_GT(middle, 60);
    EXPECT_LT(middle, 240);
    // No notice is sent while the button is still down.
    EXPECT_TRUE(top.notes.empty());
    // x 290 lies past the 210-pixel slider, so the position clamps to the maximum; the release
    // then brings exactly one NM_RELEASEDCAPTURE from the slider.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {290, 10}});
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Release, MouseButton::Left, {290, 10}});
    EXPECT_EQ(slider.GetPos(), 240);
    ASSERT_EQ(top.notes.size(), 1u);
    EXPECT_EQ(top.notes[0].code, NM_RELEASEDCAPTURE);
    EXPECT_EQ(top.notes[0].idFrom, 1048u);
    EXPECT_EQ(top.notes[0].hwndFrom, slider.m_hWnd);
    // A press on the channel left of the thumb moves a page towards it.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Press, MouseButton::Left, {5, 10}});
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Release, MouseButton::Left, {5, 10}});
    EXPECT_EQ(slider.GetPos(), 240 - slider.GetPageSize());
    EXPECT_EQ(top.notes.size(), 2u);
}

namespace {
// A dialog with the slider from a template, its release heard through ON_NOTIFY.
class TempoDialog : public CDialog {
public:
    // Template 9301 must be registered before Create, as the test below does.
    TempoDialog() : CDialog(9301) {}
    int released = 0;
    // Reached through ON_NOTIFY for id 1048; it sets *result for the map that passed it in.
    void OnReleased(NMHDR* header, LRESULT* result)
    {
        EXPECT_EQ(header->code, NM_RELEASEDCAPTURE);
        ++released;
        *result = 0;
    }
    void OnLinkClicked() { ++linkClicks; }
    int linkClicks = 0;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TempoDialog, CDialog)
ON_NOTIFY(NM_RELEASEDCAPTURE, 1048, &TempoDialog::OnReleased)
ON_STN_CLICKED(1060, &TempoDialog::OnLinkClicked)
END_MESSAGE_MAP()
} // namespace

TEST(Controls, TemplatesBuildEditsAndSlidersAndMapsHearTheirNotices)
{
    // Template sizes are dialog units: the slider's 140 by 16 becomes 210 by 26 pixels, the link
    // static spans y 65 to 81 and the plain one y 84 to 100.
    DialogTemplates::Register({9301,
                               {200, 100},
                               L"tempo",
                               WS_POPUP,
                               {{DialogItemKind::Slider, 1048, L"", CRect(0, 0, 140, 16), WS_CHILD | WS_VISIBLE},
                                {DialogItemKind::Edit, 1050, L"", CRect(0, 20, 100, 34), WS_CHILD | WS_VISIBLE},
                                {DialogItemKind::Static, 1060, L"link", CRect(0, 40, 60, 50),
                                 WS_CHILD | WS_VISIBLE | SS_NOTIFY},
                                {DialogItemKind::Static, 1061, L"plain", CRect(0, 52, 60, 62), WS_CHILD | WS_VISIBLE}}});
    TempoDialog dialog;
    ASSERT_TRUE(dialog.Create(9301));
    dialog.ShowWindow(SW_SHOW);
    // Items are created as the class their kind names, so the dialog item casts to the concrete
    // control.
    auto* slider = dynamic_cast<CSliderCtrl*>(dialog.GetDlgItem(1048));
    ASSERT_NE(slider, nullptr);
    EXPECT_NE(dynamic_cast<CEdit*>(dialog.GetDlgItem(1050)), nullptr);
    // Pixel (150, 8) falls inside the converted slider, so this press and release alone should
    // bring one notice through the map.
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Press, MouseButton::Left, {150, 8}});
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Release, MouseButton::Left, {150, 8}});
    EXPECT_EQ(dialog.released, 1);
    // Only the static with SS_NOTIFY reports its clicks.
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Press, MouseButton::Left, {10, 70}});
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Release, MouseButton::Left, {10, 70}});
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Press, MouseButton::Left, {10, 90}});
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Release, MouseButton::Left, {10, 90}});
    EXPECT_EQ(dialog.linkClicks, 1);
}

TEST(Controls, TrackingTooltipShowsTheCallbackTextAtThePoint)
{
    Parent owner;
    ASSERT_TRUE(owner.Create(L"bar", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 60), nullptr));
    int value = 30;
    std::wstring answer;
    // Answers TTN_GETDISPINFO with the current value; answer outlives the call, so the pointer
    // handed back stays valid after the handler returns.
    owner.onNotify = [&](NMHDR* header) {
        if (header->code != TTN_GETDISPINFO)
            return;
        auto* info = reinterpret_cast<NMTTDISPINFO*>(header);
        answer = std::to_wstring(value);
        info->lpszText = answer.data();
    };
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&owner, TTS_ALWAYSTIP | TTS_NOPREFIX));
    // TTF_IDISHWND with uId set to the owner's handle makes the owner the tool; LPSTR_TEXTCALLBACK
    // makes the tip ask the owner for its text.
    TOOLINFO tool;
    tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
    tool.hwnd = owner.m_hWnd;
    tool.uId = reinterpret_cast<UINT_PTR>(owner.m_hWnd);
    tool.lpszText = LPSTR_TEXTCALLBACK;
    ASSERT_TRUE(tip.SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool)));
    // A tracking tool stays hidden until tracking is switched on.
    EXPECT_FALSE(tip.IsWindowVisible());

    // The position is set before activation, so the first show already lands at (120, 400).
    tip.SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(120, 400));
    tip.SendMessage(TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_EQ(tip.GetWindowText(), L"30");
    CRect r;
    tip.GetWindowRect(&r);
    EXPECT_EQ(r.TopLeft(), CPoint(120, 400));

    // Moving the tip asks for the text again.
    value = 75;
    // With tracking on, a new position alone asks the callback again, which now answers 75, and
    // moves the window.
    tip.SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(150, 380));
    EXPECT_EQ(tip.GetWindowText(), L"75");
    tip.GetWindowRect(&r);
    EXPECT_EQ(r.TopLeft(), CPoint(150, 380));
    ASSERT_FALSE(owner.notes.empty());
    // The last notice came from the tooltip window itself.
    EXPECT_EQ(owner.notes.back().hwndFrom, tip.m_hWnd);

    tip.SendMessage(TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
    EXPECT_FALSE(tip.IsWindowVisible());
    // Tracking an unknown tool shows nothing.
    TOOLINFO other = tool;
    // No tool has uId 99, so activating it finds nothing to show.
    other.uId = 99;
    tip.SendMessage(TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&other));
    EXPECT_FALSE(tip.IsWindowVisible());
}

TEST(Controls, AnUnderlinedFontDrawsALineUnderTheText)
{
    // Counts the non-white pixels after drawing ab on a white 120 by 40 bitmap, with or without
    // underline.
    auto inkPixels = [](bool underline) {
        CBitmap bitmap;
        bitmap.CreateCompatibleBitmap(nullptr, 120, 40);
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bitmap);
        dc.FillSolidRect(CRect(0, 0, 120, 40), RGB(255, 255, 255));
        LOGFONT description;
        description.lfHeight = 16;
        description.lfUnderline = underline;
        std::wcscpy(description.lfFaceName, L"微软雅黑");
        CFont font;
        EXPECT_TRUE(font.CreateFontIndirect(&description));
        LOGFONT back;
        EXPECT_GT(font.GetLogFont(&back), 0);
        // The font hands back the underline flag it was created with.
        EXPECT_EQ(back.lfUnderline, underline ? 1 : 0);
        dc.SelectObject(&font);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(GetSysColor(COLOR_HIGHLIGHT));
        dc.TextOut(2, 2, L"ab");
        // An underline adds a line of ink as long as the text.
        int ink = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                ink += dc.GetPixelArgb(x, y) != 0xFFFFFFFFu;
        return ink;
    };
    // The underline must add more than 12 pixels of ink beyond the plain text.
    EXPECT_GT(inkPixels(true), inkPixels(false) + 12);
    // Also pins the system highlight colour the text is drawn in.
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
}

TEST(Composition, AWhiteKeyedChildShowsItsParentsPixels)
{
    Parent top;
    Swatch child(RGB(255, 255, 255));
    child.square = CRect(10, 10, 20, 20);
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    // The child sits at (20,20)-(60,60), so parent point (22,22) is its white area and (35,35) is
    // its point (15,15), inside its square.
    ASSERT_TRUE(child.Create(L"", WS_CHILD | WS_VISIBLE, CRect(20, 20, 60, 60), &top, 1, WS_EX_LAYERED));
    ASSERT_TRUE(child.SetLayeredWindowAttributes(RGB(255, 255, 255), 0, LWA_COLORKEY));
    Kit::ProcessPendingMessages();
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 22, 22), Argb(RGB(0, 0, 255)));  // key: the parent shows
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 35, 35), Argb(RGB(255, 0, 0)));  // the child's own pixels
    // Repainted with a new parent colour, the key shows the fresh parent.
    top.colour = RGB(0, 128, 0);
    child.Invalidate();
    Kit::ProcessPendingMessages();
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 22, 22), Argb(RGB(0, 128, 0)));
    // Without the key the white shows.
    child.SetLayeredWindowAttributes(0, 255, LWA_ALPHA);
    child.Invalidate();
    Kit::ProcessPendingMessages();
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 22, 22), Argb(RGB(255, 255, 255)));
}

TEST(Composition, AColourKeyedTopLevelIsShapedByItsOtherPixels)
{
    Swatch top(RGB(255, 255, 255));
    top.square = CRect(10, 10, 20, 20);
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 40, 30), nullptr, 0, WS_EX_LAYERED));
    EXPECT_EQ(Kit::CreateShapeRegion(top.m_hWnd), nullptr); // no key yet
    // With white as the key only the 10 by 10 square at (10,10) stays in the shape.
    top.SetLayeredWindowAttributes(RGB(255, 255, 255), 0, LWA_COLORKEY);
    Kit::ProcessPendingMessages();
    cairo_region_t* shape = Kit::CreateShapeRegion(top.m_hWnd);
    ASSERT_NE(shape, nullptr);
    cairo_rectangle_int_t box;
    cairo_region_get_extents(shape, &box);
    EXPECT_EQ(box.x, 10);
    EXPECT_EQ(box.y, 10);
    EXPECT_EQ(box.width, 10);
    EXPECT_EQ(box.height, 10);
    EXPECT_EQ(cairo_region_num_rectangles(shape), 1); // equal rows merge
    cairo_region_destroy(shape);
}

TEST(Composition, AClientAreaSurfaceFollowsTheWindowsSize)
{
    Parent top;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 80), nullptr));
    // Until SetRect the surface resizes with the window's client area.
    auto surface = WorkerSurface::CreateForClient(top.m_hWnd);
    ASSERT_NE(surface, nullptr);
    const std::uint32_t green = 0xFF00C000u;
    // A 4 by 4 frame, 16 bytes per row of four 32-bit pixels; it must cover the whole client area,
    // so both corners read green at every size.
    std::vector<std::uint32_t> frame(4 * 4, green);
    struct Case {
        CSize size;
    } cases[] = {{{100, 80}}, {{240, 160}}, {{60, 40}}};
    for (const auto& c : cases) {
        top.SetWindowPos(nullptr, 0, 0, c.size.cx, c.size.cy, SWP_NOMOVE | SWP_NOZORDER);
        ASSERT_TRUE(surface->Present(frame.data(), 4, 4, 16));
        Kit::ProcessPendingMessages();
        EXPECT_EQ(Kit::PixelAt(top.m_hWnd, c.size.cx - 1, c.size.cy - 1), green) << c.size.cx;
        EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 0, 0), green);
    }
    // Moved explicitly, it stops following.
    surface->SetRect(CRect(0, 0, 10, 10));
    Kit::ProcessPendingMessages();
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 30, 30), Argb(RGB(0, 0, 255)));
}
