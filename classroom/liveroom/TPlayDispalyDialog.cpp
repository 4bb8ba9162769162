/*
 * Lays out the live room's display area with a video box and a courseware box: side by side,
 * stacked, big and small, or one box alone. SetDisplayMode picks the layout from the room
 * session's role and mode. A layout timer on the area re-applies the layout, the tool bar's place,
 * the swap button and the answer card plate on each tick, so flags changed by the other windows
 * (m_swapFlag, m_toolBarFlag, the minimised flags, m_coursewareStream) take effect then if not at
 * once. Each box has a title strip whose minimise button shrinks the small box to a strip; a
 * half-transparent mode switcher, brought up from the area's left edge, picks side by side or
 * big/small, and a half-transparent swap button exchanges which box is large. These windows reach
 * the area through back pointers set in its OnInitDialog, and they reach the answer card plates
 * through the process-wide controller under its recursive lock.
 */
#include "classroom/liveroom/TPlayDispalyDialog.h"

#include "classroom/answercard/AnswerCardController.h"
#include "classroom/answercard/AnswerCardDialogs.h"
#include "classroom/liveroom/TLiveRoomDialog.h"
#include "resources/ResourceIds.h"
#include "runtime/RecursiveLock.h"
#include "runtime/StringUtil.h"
#include "services/storage/TRoomSession.h"
#include "shell/widgets/TImage.h"
#include "ui/core/Kit.h"

#include <algorithm>

using namespace melno::resources;

namespace {
constexpr COLORREF kAreaColour = RGB(34, 58, 82);
constexpr COLORREF kStripColour = RGB(28, 40, 56);
constexpr COLORREF kSwitcherColour = RGB(41, 58, 76);
constexpr COLORREF kFloatTextColour = RGB(34, 58, 82);
constexpr COLORREF kStripTextNormal = RGB(72, 115, 192);
constexpr COLORREF kStripTextLit = RGB(87, 135, 220);
// Layered alpha out of 255, so 127 draws the switcher and the swap button at about half opacity.
constexpr BYTE kFloatAlpha = 127;
// The tool bar's fixed size: ShowToolBar centres a bar of this width, and LayoutBigSmall compares
// the area's width against it.
constexpr int kToolBarWidth = 840;
constexpr int kToolBarHeight = 100;
// Height in pixels of the bottom band where a mouse move over the area or over the video box
// brings up the tool bar.
constexpr int kToolBarBand = 5;
constexpr int kSwitcherWidth = 87;
constexpr int kSwitcherHeight = 70;
constexpr int kSwapSize = 50;
// Height of a box's title strip; the box layouts use the literal 25 for the same offset.
constexpr int kStripHeight = 25;

// Destroys only a window for which HasWindow holds, so OnClose followed by OnDestroy destroys each
// child once.
void DestroyIfAlive(CWnd& window)
{
    if (HasWindow(window))
        window.DestroyWindow();
}

// Skin pictures come from the Skin folder under the application directory; the UTF-8 path is
// converted to a wide string.
std::wstring SkinFolder() { return melno::ui::FromUtf8(GetAppDirectory() + "Skin/"); }

// The four states' pictures (normal, hover, pressed, disabled) from the skin folder.
void SetPictures(TButton& button, const wchar_t* normal, const wchar_t* hover, const wchar_t* pressed,
                 const wchar_t* disabled)
{
    const std::wstring skin = SkinFolder();
    button.SetBitmaps(skin + normal, skin + hover, skin + pressed, skin + disabled);
}

// A floating pop-up's button: no text, one text colour, not dragged.
void PrepareFloatButton(TButton& button)
{
    button.SetWindowText(L"");
    button.m_textColours = {kFloatTextColour, kFloatTextColour, kFloatTextColour, kFloatTextColour};
    button.m_moveFlag = false;
}

// Half transparent (recorded by the kit, applied by the display where a compositor runs).
void MakeHalfTransparent(CWnd& window)
{
    window.ModifyStyleEx(0, WS_EX_LAYERED);
    window.SetLayeredWindowAttributes(0, kFloatAlpha, LWA_ALPHA);
}

// armed stays 1 from a successful request until the caller's WM_MOUSELEAVE handler clears it, so a
// run of mouse moves makes one TrackMouseEvent call; a failed request leaves 0 and the next move
// tries again.
void ArmMouseTracking(CWnd& window, unsigned char& armed, DWORD hoverTime)
{
    if (armed != 0)
        return;
    TRACKMOUSEEVENT request;
    request.dwFlags = TME_HOVER | TME_LEAVE;
    request.hwndTrack = window.m_hWnd;
    request.dwHoverTime = hoverTime;
    armed = TrackMouseEvent(&request) ? 1 : 0;
}

bool Minimised(const CWnd& window) { return window.IsIconic() != FALSE; }

// The strip lies under the whole box; what the box shows lies over it, from the strip's bottom down.
void RaiseAboveStrip(CWnd& content)
{
    // Changes z-order only: size, position and activation stay as they are.
    if (HasWindow(content))
        ::SetWindowPos(content.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Returns the window's rectangle in its parent's client coordinates, the frame MoveWindow takes
// for a child, so PlaceBox can compare a box's current place with its new one; a window without a
// parent keeps screen coordinates.
CRect RectInParent(CWnd& window)
{
    CRect rect;
    window.GetWindowRect(&rect);
    if (CWnd* parent = window.GetParent())
        parent->ScreenToClient(&rect);
    return rect;
}
} // namespace

// ---- title strip -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TVideoCourseBoxHeaderDialog, CDialogEx)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_BOX_MIN, &TVideoCourseBoxHeaderDialog::OnMinimise)
    ON_BN_CLICKED(IDC_BOX_MAX, &TVideoCourseBoxHeaderDialog::OnMaximise)
END_MESSAGE_MAP()

TVideoCourseBoxHeaderDialog::TVideoCourseBoxHeaderDialog() : CDialogEx(IDD_BOX_HEADER) {}

BOOL TVideoCourseBoxHeaderDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Both buttons share one square. The maximise button starts hidden because a new box is not
    // minimised, and SetMinimised swaps which one shows.
    m_maxButton.SubclassDlgItem(IDC_BOX_MAX, this);
    m_minButton.SubclassDlgItem(IDC_BOX_MIN, this);
    for (TButton* button : {&m_maxButton, &m_minButton}) {
        button->SetWindowText(L"");
        button->m_textColours = {kStripTextNormal, kStripTextLit, kStripTextLit, kStripTextNormal};
        button->m_moveFlag = false;
    }
    SetPictures(m_minButton, L"最小化悬浮.png", L"最小化点击.png", L"最小化点击.png", L"最小化点击.png");
    SetPictures(m_maxButton, L"最大化悬浮.png", L"最大化点击.png", L"最大化点击.png", L"最大化点击.png");
    m_maxButton.ShowWindow(SW_HIDE);
    m_minButton.ShowWindow(SW_SHOW);
    PlaceButtons();
    return TRUE;
}

void TVideoCourseBoxHeaderDialog::PlaceButtons()
{
    if (!HasWindow(*this))
        return;
    CRect c;
    GetClientRect(&c);
    // The strip takes its whole box, whose content covers all but the top 25 pixels: the square
    // lies at the right end of what shows.
    const int side = std::min(int(c.bottom - c.top), kStripHeight);
    // For a client 300 wide and 600 high, side is min(600, 25) = 25, giving the square (275, 0,
    // 300, 25); a strip lower than 25 pixels gets a square as tall as itself.
    const CRect square(c.right - side, c.top, c.right, c.top + side);
    for (TButton* button : {&m_maxButton, &m_minButton}) {
        if (HasWindow(*button))
            button->MoveWindow(square);
    }
}

void TVideoCourseBoxHeaderDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    PlaceButtons();
}

void TVideoCourseBoxHeaderDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, kStripColour);
    PlaceButtons();
}

// The frame's title bar starts timer 0 to have the strip repaint.
void TVideoCourseBoxHeaderDialog::OnTimer(UINT_PTR id)
{
    // Repaints at once, then kills timer 0, so each start of that timer gives one repaint.
    Invalidate();
    UpdateWindow();
    KillTimer(0);
    CDialogEx::OnTimer(id);
}

TPlayDispalyDialog* TVideoCourseBoxHeaderDialog::DisplayArea() const
{
    // A strip belongs to one box. The video box pointer, when set, wins over the courseware box
    // pointer; with neither set there is no area.
    if (m_videoBox != nullptr)
        return m_videoBox->m_display;
    if (m_courseBox != nullptr)
        return m_courseBox->m_display;
    return nullptr;
}

// Shrinks (1) or restores (0) the small box this strip belongs to.
void TVideoCourseBoxHeaderDialog::SetMinimised(unsigned char minimised)
{
    TPlayDispalyDialog* display = DisplayArea();
    if (display == nullptr)
        return;
    // Minimising the courseware strip lays out big/small with the video large, and minimising the
    // video strip lays it out with the courseware large. The minimised box is then always the
    // small one, and LayoutBigSmall draws it as a strip from the minimised flag.
    if (m_courseBox != nullptr) {
        display->m_courseMinimised = minimised;
        display->LayoutBigSmall(false);
    } else {
        display->m_videoMinimised = minimised;
        display->LayoutBigSmall(true);
    }
    // The swap flag goes to 0 on minimise and 1 on restore; the layout timer later re-lays from
    // m_largeBox, which LayoutBigSmall has just set.
    display->m_swapFlag = minimised ? 0 : 1;
    display->Invalidate();
    if (m_courseBox != nullptr)
        m_courseMinimised = minimised;
    else
        m_videoMinimised = minimised;
    // A minimised box offers maximise and a restored one offers minimise.
    m_maxButton.ShowWindow(minimised ? SW_SHOW : SW_HIDE);
    m_minButton.ShowWindow(minimised ? SW_HIDE : SW_SHOW);
}

void TVideoCourseBoxHeaderDialog::OnMinimise() { SetMinimised(1); }

void TVideoCourseBoxHeaderDialog::OnMaximise() { SetMinimised(0); }

// ---- video box ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TVideoBoxDialog, CDialogEx)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_MOVE()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

TVideoBoxDialog::TVideoBoxDialog() : CDialogEx(IDD_VIDEO_BOX) {}

BOOL TVideoBoxDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // The pane gets its back pointer before it is created and the header after; both start hidden
    // until LayoutBox shows them.
    m_pane.m_videoBox = this;
    CreateChildDialog(m_pane, IDD_VIDEO_BOX, this);
    CreateChildDialog(m_header, IDD_BOX_HEADER, this);
    m_pane.ShowWindow(SW_HIDE);
    m_header.ShowWindow(SW_HIDE);
    // Putting the pane above the header in z-order lets the pane cover all of the header but its
    // top strip when the header fills the box.
    RaiseAboveStrip(m_pane);
    m_header.m_videoBox = this;
    LayoutBox();
    return TRUE;
}

void TVideoBoxDialog::LayoutBox()
{
    if (!HasWindow(*this) || Minimised(*this))
        return;
    CRect client;
    GetClientRect(&client);
    // Without a header the pane fills the box. With one, the header takes the whole client and the
    // pane starts 25 pixels down: for a 320 by 240 box the pane gets (0, 25, 320, 240).
    if (m_headerShown == 0) {
        if (HasWindow(m_pane)) {
            m_pane.MoveWindow(client);
            m_pane.ShowWindow(SW_SHOW);
        }
        if (HasWindow(m_header))
            m_header.ShowWindow(SW_HIDE);
        return;
    }
    if (HasWindow(m_header)) {
        m_header.MoveWindow(client);
        m_header.ShowWindow(SW_SHOW);
    }
    if (HasWindow(m_pane)) {
        m_pane.MoveWindow(CRect(client.left, client.top + 25, client.right, client.bottom));
        m_pane.ShowWindow(SW_SHOW);
    }
}

void TVideoBoxDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    LayoutBox();
}

void TVideoBoxDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, kAreaColour);
    LayoutBox();
}

void TVideoBoxDialog::OnMove(int x, int y)
{
    CDialogEx::OnMove(x, y);
    // Re-places the swap button after a move; PlaceSwapButton also stores the header state it is
    // passed as the display's swap flag.
    if (m_display != nullptr)
        m_display->PlaceSwapButton(m_headerShown != 0);
}

void TVideoBoxDialog::OnMouseMove(UINT flags, CPoint point)
{
    ArmMouseTracking(*this, m_tracking, HOVER_DEFAULT);
    CRect client;
    GetClientRect(&client);
    // A move in the bottom 5 pixels of the box raises the tool bar; for a box 240 high that means
    // y from 235 to 239.
    if (point.y >= client.bottom - kToolBarBand && point.y < client.bottom && m_display != nullptr) {
        m_display->m_toolBarFlag = 1;
        m_display->ShowToolBar(true);
    }
    CDialogEx::OnMouseMove(flags, point);
}

void TVideoBoxDialog::OnMouseLeave()
{
    // Clearing the armed flag makes the next mouse move ask for a leave notice again.
    m_tracking = 0;
    CDialogEx::OnMouseLeave();
}

void TVideoBoxDialog::OnDestroy()
{
    CDialogEx::OnDestroy();
    // The children are destroyed after the base handler has run.
    DestroyIfAlive(m_pane);
    DestroyIfAlive(m_header);
}

// ---- courseware box ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TCourseBoxDialog, CDialogEx)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_MOVE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

TCourseBoxDialog::TCourseBoxDialog() : CDialogEx(IDD_COURSE_BOX) {}

BOOL TCourseBoxDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // The view calls back to bring up the tool bar through m_display. The display area sets that
    // pointer after creating this box, so earlier calls do nothing.
    m_view.SetShowToolBarHandler([this] {
        if (m_display != nullptr)
            m_display->ShowToolBar(true);
    });
    // Created at zero size; Layout gives the view its place.
    m_view.Create(this, CRect(0, 0, 0, 0));
    CreateChildDialog(m_header, IDD_BOX_HEADER, this);
    m_view.ShowWindow(SW_HIDE);
    m_header.ShowWindow(SW_HIDE);
    RaiseAboveStrip(m_view);
    m_header.m_courseBox = this;
    Layout();
    return TRUE;
}

void TCourseBoxDialog::Layout()
{
    if (!HasWindow(*this) || Minimised(*this))
        return;
    CRect client;
    GetClientRect(&client);
    // With a header, the strip fills the whole box and the view starts 25 pixels down; without
    // one, the view fills the box.
    if (m_headerShown != 0) {
        if (HasWindow(m_header)) {
            m_header.MoveWindow(client);
            m_header.ShowWindow(SW_SHOW);
        }
        client.top += 25;
    } else if (HasWindow(m_header)) {
        m_header.ShowWindow(SW_HIDE);
    }
    if (HasWindow(m_view)) {
        m_view.MoveWindow(client);
        m_view.ShowWindow(SW_SHOW);
    }
}

void TCourseBoxDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    Layout();
}

void TCourseBoxDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, TCourseDisplayDialog::kBoxBackground);
    Layout();
}

void TCourseBoxDialog::OnMove(int x, int y)
{
    CDialogEx::OnMove(x, y);
    if (m_display != nullptr)
        m_display->PlaceSwapButton(m_headerShown != 0);
}

void TCourseBoxDialog::OnDestroy()
{
    CDialogEx::OnDestroy();
    DestroyIfAlive(m_view);
    DestroyIfAlive(m_header);
}

// ---- layout switcher ---------------------------------------------------------------------------

LRESULT TLDragToolDialog::SwitchButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Mouse moves over a switch button reach the button, not the switcher, so the button resets
    // the switcher's idle count itself. Without this, the switcher would hide under a pointer
    // still moving over its button.
    if (message == WM_MOUSEMOVE && m_switcher != nullptr)
        m_switcher->m_idleTicks = 0;
    return TButton::WindowProc(message, wParam, lParam);
}

BEGIN_MESSAGE_MAP(TLDragToolDialog, CDialogEx)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_KILLFOCUS()
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_BN_CLICKED(IDC_SWITCH_SIDE_BY_SIDE, &TLDragToolDialog::OnSideBySide)
    ON_BN_CLICKED(IDC_SWITCH_BIG_SMALL, &TLDragToolDialog::OnBigSmall)
END_MESSAGE_MAP()

TLDragToolDialog::TLDragToolDialog() : CDialogEx(IDD_MODE_SWITCHER) {}

BOOL TLDragToolDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    MakeHalfTransparent(*this);
    m_sideBySideButton.SubclassDlgItem(IDC_SWITCH_SIDE_BY_SIDE, this);
    m_bigSmallButton.SubclassDlgItem(IDC_SWITCH_BIG_SMALL, this);
    for (SwitchButton* button : {&m_sideBySideButton, &m_bigSmallButton}) {
        button->m_switcher = this;
        PrepareFloatButton(*button);
        button->ShowWindow(SW_SHOW);
    }
    SetPictures(m_sideBySideButton, L"双屏模式.png", L"双屏模式悬浮.png", L"双屏模式点击.png", L"双屏模式.png");
    SetPictures(m_bigSmallButton, L"大小窗模式.png", L"大小窗模式悬浮.png", L"大小窗模式点击.png",
                L"大小窗模式.png");
    m_timerId = 0;
    // Starts the idle timer that OnTimer counts to hide the switcher.
    SetTimer(kIdleTimer, kIdleTimerMs);
    PlaceButtons();
    return TRUE;
}

void TLDragToolDialog::PlaceButtons()
{
    if (!HasWindow(m_sideBySideButton) || Minimised(*this))
        return;
    // Only the button for the other mode shows: in big/small (m_bigSmall 1) the side-by-side
    // button, otherwise the big/small button. Both fill the whole switcher.
    m_sideBySideButton.ShowWindow(m_bigSmall == 1 ? SW_SHOW : SW_HIDE);
    m_bigSmallButton.ShowWindow(m_bigSmall == 1 ? SW_HIDE : SW_SHOW);
    CRect client;
    GetClientRect(&client);
    m_sideBySideButton.MoveWindow(client);
    m_bigSmallButton.MoveWindow(client);
}

void TLDragToolDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    PlaceButtons();
}

void TLDragToolDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, kSwitcherColour);
    PlaceButtons();
}

void TLDragToolDialog::OnMouseMove(UINT flags, CPoint point)
{
    ArmMouseTracking(*this, m_tracking, 0);
    m_idleTicks = 0;
    CDialogEx::OnMouseMove(flags, point);
}

void TLDragToolDialog::OnMouseLeave()
{
    m_tracking = 0;
    CPoint cursor;
    // A leave is also reported when the pointer passes onto a child button, where it is still
    // inside the window rectangle; only a pointer outside that rectangle hides the switcher.
    GetCursorPos(&cursor);
    CRect window;
    GetWindowRect(&window);
    if (!window.PtInRect(cursor))
        ShowWindow(SW_HIDE);
    CDialogEx::OnMouseLeave();
}

void TLDragToolDialog::OnKillFocus(CWnd* newFocus)
{
    CDialogEx::OnKillFocus(newFocus);
    m_tracking = 0;
    // Losing focus hides the switcher and clears the armed flag.
    ShowWindow(SW_HIDE);
}

void TLDragToolDialog::OnTimer(UINT_PTR id)
{
    // Counts timer ticks since the last mouse move, wrapping from 9999 to 1, and hides on every
    // count divisible by 5. With no move the switcher hides at tick 5, and a move resets the count
    // to 0, so the next hide comes five ticks later.
    m_idleTicks = m_idleTicks >= 9999 ? 1 : m_idleTicks + 1;
    if (m_idleTicks % 5 == 0)
        ShowWindow(SW_HIDE);
    CDialogEx::OnTimer(id);
}

void TLDragToolDialog::OnClose()
{
    if (m_timerId >= 0) {
        KillTimer(UINT_PTR(m_timerId));
        m_timerId = -1;
    }
}

void TLDragToolDialog::OnSideBySide()
{
    if (m_display != nullptr) {
        // Side by side, with the display's swap flag deciding the video's side (1 puts it right).
        // m_bigSmall then drops to 0, and the repaint shows the big/small button.
        m_display->SetDisplayMode(0, m_display->m_swapFlag != 0);
        m_display->Invalidate();
        m_display->m_courseBox.Invalidate();
        m_display->Pane().Invalidate();
    }
    m_bigSmall = 0;
    Invalidate();
}

void TLDragToolDialog::OnBigSmall()
{
    if (m_display != nullptr) {
        // Big/small keeps the current swap flag as the choice of which box is large.
        m_display->SetDisplayMode(1, m_display->m_swapFlag != 0);
        m_display->m_courseBox.Invalidate();
        m_display->Pane().Invalidate();
    }
    m_bigSmall = 1;
    Invalidate();
}

// ---- swap button -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TRDragToolDialog, CDialogEx)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_BN_CLICKED(IDC_SWAP_BOXES, &TRDragToolDialog::OnSwap)
END_MESSAGE_MAP()

TRDragToolDialog::TRDragToolDialog() : CDialogEx(IDD_SWAP_BUTTON) {}

BOOL TRDragToolDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    MakeHalfTransparent(*this);
    m_swapButton.SubclassDlgItem(IDC_SWAP_BOXES, this);
    PrepareFloatButton(m_swapButton);
    SetPictures(m_swapButton, L"切换.png", L"切换悬浮.png", L"切换点击.png", L"切换.png");
    PlaceButton();
    return TRUE;
}

void TRDragToolDialog::PlaceButton()
{
    if (!HasWindow(m_swapButton))
        return;
    CRect client;
    GetClientRect(&client);
    m_swapButton.MoveWindow(client);
    m_swapButton.ShowWindow(SW_SHOW);
}

void TRDragToolDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    PlaceButton();
}

void TRDragToolDialog::OnPaint()
{
    CPaintDC dc(this);
    TMemoryDC memory(&dc);
    FillClient(*this, memory, kAreaColour);
    PlaceButton();
}

void TRDragToolDialog::OnMouseMove(UINT flags, CPoint point)
{
    ArmMouseTracking(*this, m_tracking, 0);
    Invalidate();
    CDialogEx::OnMouseMove(flags, point);
}

void TRDragToolDialog::OnMouseLeave()
{
    m_tracking = 0;
    CDialogEx::OnMouseLeave();
}

void TRDragToolDialog::OnSwap()
{
    if (m_display != nullptr) {
        // Toggles which box is large: flag 1 lays out the courseware large, 0 the video large.
        m_display->m_swapFlag = m_display->m_swapFlag ? 0 : 1;
        m_display->SetDisplayMode(1, m_display->m_swapFlag != 0);
        m_display->m_courseBox.Invalidate();
    }
    Invalidate();
    m_swapButton.Invalidate();
}

// ---- display area ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TPlayDispalyDialog, CDialogEx)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_MOUSEMOVE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_OPEN_STUDENT_CARD, &TPlayDispalyDialog::OnOpenStudentCard)
    ON_MESSAGE(WM_CLOSE_STUDENT_CARD, &TPlayDispalyDialog::OnCloseStudentCard)
    ON_MESSAGE(WM_COURSEWARE_STREAM, &TPlayDispalyDialog::OnCoursewareStream)
END_MESSAGE_MAP()

TPlayDispalyDialog::TPlayDispalyDialog() : CDialogEx(IDD_PLAY_DISPLAY) {}

TPlayDispalyDialog::~TPlayDispalyDialog()
{
    // Tears down every child window still alive, including the switcher and the swap button, which
    // DestroyChildren leaves.
    DestroyIfAlive(m_videoBox);
    DestroyIfAlive(m_courseBox);
    DestroyIfAlive(m_modeSwitcher);
    DestroyIfAlive(m_swapButton);
    DestroyIfAlive(m_toolBar);
}

BOOL TPlayDispalyDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    // Everything is created hidden; the layout timer's ticks place and show the boxes, and the
    // tool bar shows only through ShowToolBar(true).
    CreateChildDialog(m_courseBox, IDD_COURSE_BOX, this);
    CreateChildDialog(m_videoBox, IDD_VIDEO_BOX, this);
    m_toolBar.Create(IDD_LIVEROOM_TOOL, this);
    m_courseBox.ShowWindow(SW_HIDE);
    m_videoBox.ShowWindow(SW_HIDE);
    m_toolBar.ShowWindow(SW_HIDE);

    // Back pointers through which the boxes, the tool bar, the switcher and the swap button reach
    // this area.
    m_videoBox.m_display = this;
    m_videoBox.m_display2 = this;
    m_courseBox.m_display2 = this;
    m_modeSwitcher.Create(IDD_MODE_SWITCHER, this);
    m_swapButton.Create(IDD_SWAP_BUTTON, this);
    m_modeSwitcher.ShowWindow(SW_HIDE);
    m_swapButton.ShowWindow(SW_HIDE);

    m_toolBar.m_display = this;
    m_frame2 = &m_toolBar;
    AnswerCardController& cards = AnswerCardController::Instance();
    cards.SetDisplayWindow(m_hWnd); // only while no display window is set
    m_swapButton.m_display = this;
    m_modeSwitcher.m_display = this;
    m_courseBox.m_display = this;
    // Gives the courseware view the tool bar's window handle.
    m_courseBox.Display().SetToolBarWindow(m_toolBar.m_hWnd);

    // The flag passed to the controller is true for every role except 1.
    cards.EnsureHandler(TRoomSession::Instance().Role != 1);

    m_timerId = 0;
    SetTimer(kLayoutTimer, kLayoutTimerMs);
    return TRUE;
}

// ---- layouts -----------------------------------------------------------------------------------

void TPlayDispalyDialog::SetDisplayMode(int mode, bool value)
{
    // Does nothing without a window or while minimised; otherwise stores value as the swap flag
    // before any layout runs.
    if (!HasWindow(*this) || Minimised(*this))
        return;
    m_swapFlag = value ? 1 : 0;
    const TRoomSession& session = TRoomSession::Instance();
    auto teacherLayout = [&] {
        switch (mode) {
        case 0:
            LayoutSideBySide(value);
            break;
        case 1:
            LayoutBigSmall(value);
            break;
        case 2:
            LayoutStacked(value);
            break;
        default:
            break;
        }
        m_displayMode = mode;
    };
    // Role 1 in modes 0 or 1, and role 0 in modes other than 2 and 3, get the mode's own layout.
    // Any other role, or role 1 in other modes, only records the mode and places nothing. Role 0
    // in mode 2 shows one box (video when RoomKind is not 0, courseware once a stream has
    // arrived), or else big/small. Role 0 in mode 3 shows the video alone. Both of these record
    // mode 3, which no case of the role-based layout switch handles.
    if (session.Role == 1 && (session.Mode == 0 || session.Mode == 1)) {
        teacherLayout();
    } else if (session.Role != 0) {
        m_displayMode = mode;
    } else if (session.Mode == 2) {
        if (session.RoomKind != 0)
            LayoutStudentVideo();
        else if (m_coursewareStream == 1)
            LayoutStudentCourseware();
        else
            LayoutBigSmall(value);
        m_displayMode = 3;
    } else if (session.Mode == 3) {
        LayoutVideoOnly();
        m_displayMode = 3;
    } else {
        teacherLayout();
    }
}

bool TPlayDispalyDialog::SetVideoFlags(unsigned char value)
{
    // Sets the header and the pane highlight together, then re-lays the box; reports whether
    // either differed, which PlaceBox takes as a reason to repaint.
    bool changed = m_videoBox.m_headerShown != value || m_videoBox.m_pane.m_highlight != value;
    m_videoBox.m_headerShown = value;
    m_videoBox.m_pane.m_highlight = value;
    m_videoBox.LayoutBox();
    return changed;
}

bool TPlayDispalyDialog::SetCourseFlags(unsigned char value)
{
    TCourseDisplayDialog& view = m_courseBox.Display();
    // Same as SetVideoFlags for the courseware box, with the view's background flag in place of
    // the highlight.
    bool changed = m_courseBox.m_headerShown != value || view.BackgroundFlag() != (value != 0);
    m_courseBox.m_headerShown = value;
    view.SetBackgroundFlag(value != 0);
    m_courseBox.Layout();
    return changed;
}

TPlayDispalyDialog::Changed TPlayDispalyDialog::ClearBoxFlags()
{
    Changed changed;
    // Drops both headers; the result tells, per box, whether anything changed.
    changed.course = SetCourseFlags(0);
    changed.video = SetVideoFlags(0);
    return changed;
}

void TPlayDispalyDialog::PlaceBox(CWnd& box, const CRect& rect, bool changed)
{
    if (!HasWindow(box))
        return;
    // A box is repainted only if it moved, was hidden or had its flags changed. A tick that finds
    // the video box already visible at (1, 0, 500, 599) with unchanged flags moves it in place and
    // skips the repaint.
    const bool moved = RectInParent(box) != rect;
    const bool wasVisible = (box.GetStyle() & WS_VISIBLE) != 0;
    box.MoveWindow(rect);
    box.ShowWindow(SW_SHOW);
    // What a box shows changes only through its own invalidations: a tick that changed nothing
    // repaints nothing.
    if (moved || !wasVisible || changed)
        box.Invalidate();
}

bool TPlayDispalyDialog::RaiseBox(CWnd& box)
{
    if (!HasWindow(box))
        return false;
    // A change is reported only when the box was not already the top child, so raising it again on
    // the next tick does not count as one.
    const bool changed = GetTopWindow(m_hWnd) != box.m_hWnd;
    ::SetWindowPos(box.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return changed;
}

void TPlayDispalyDialog::LayoutSideBySide(bool videoRight)
{
    // Side by side clears the tool bar and swap flags and drops both headers.
    m_toolBarFlag = 0;
    m_swapFlag = 0;
    const Changed changed = ClearBoxFlags();
    CRect c;
    GetClientRect(&c);
    // Splits at the middle. For a client 1000 by 600, m = 500, the right half is (500, 0, 1000,
    // 599) and the left half (1, 0, 500, 599), leaving one pixel at the left and bottom.
    const int m = c.left + (c.right - c.left) / 2;
    const CRect right(m, c.top, c.right, c.bottom - 1);
    const CRect left(c.left + 1, c.top, m, c.bottom - 1);
    PlaceBox(m_videoBox, videoRight ? right : left, changed.video);
    PlaceBox(m_courseBox, videoRight ? left : right, changed.course);
}

void TPlayDispalyDialog::LayoutStacked(bool videoTop)
{
    m_swapFlag = 0;
    const Changed changed = ClearBoxFlags();
    CRect c;
    GetClientRect(&c);
    // For a client 600 high the halves run from 0 to 300 and from 300 to 600, with no margins.
    const int m = c.top + (c.bottom - c.top) / 2;
    const CRect top(c.left, c.top, c.right, m);
    const CRect bottom(c.left, m, c.right, c.bottom);
    PlaceBox(m_videoBox, videoTop ? top : bottom, changed.video);
    PlaceBox(m_courseBox, videoTop ? bottom : top, changed.course);
}

void TPlayDispalyDialog::LayoutBigSmall(bool coursewareLarge)
{
    // m_largeBox keeps the choice so the layout timer's SetDisplayMode redoes the same big/small
    // arrangement.
    m_largeBox = coursewareLarge ? 1 : 0;
    CRect c;
    GetClientRect(&c);
    const bool toolBarUp = m_toolBarFlag == 1;
    const int toolBarHeight = [&] {
        if (!HasWindow(m_toolBar))
            return 0;
        CRect bar;
        m_toolBar.GetClientRect(&bar);
        return bar.Height();
    }();
    const int width = c.Width();
    // The small box sits at the bottom left, m_smallWidth wide, from m_smallHeight above the
    // bottom to one pixel above it. With the tool bar up and the area no wider than the bar, it
    // moves up by the bar's client height and gives up one more pixel at the bottom.
    CRect small(c.left + 1, c.bottom - m_smallHeight, c.left + 1 + m_smallWidth, c.bottom - 1);
    if (toolBarUp && width <= kToolBarWidth)
        small = CRect(c.left + 1, c.bottom - m_smallHeight - toolBarHeight, c.left + 1 + m_smallWidth,
                      c.bottom - 2 - toolBarHeight);
    const CRect large(c.left + 1, c.top, c.right, c.bottom);
    // A minimised small box becomes a strip m_stripHeight tall at the bottom left. It is lifted by
    // the bar's height when the bar is up and the area is at least as wide as the bar; at exactly
    // 840 pixels both lifts apply.
    auto strip = [&] {
        CRect s(c.left + 1, c.bottom - m_stripHeight, c.left + 1 + m_smallWidth, c.bottom);
        if (toolBarUp && width >= kToolBarWidth)
            s.OffsetRect(0, -toolBarHeight);
        return s;
    };

    // The large box is placed first, and the small one is raised above it before being placed, so
    // the small box ends on top; its repaint is forced whenever the raise changed the z-order.
    if (coursewareLarge) {
        m_videoLarge = 0;
        const bool courseChanged = SetCourseFlags(0);
        PlaceBox(m_courseBox, large, courseChanged);
        const bool raised = RaiseBox(m_videoBox);
        const bool videoChanged = SetVideoFlags(1);
        if (m_videoMinimised == 1)
            small = strip();
        PlaceBox(m_videoBox, small, raised || videoChanged);
    } else {
        m_videoLarge = 1;
        const bool videoChanged = SetVideoFlags(0);
        PlaceBox(m_videoBox, large, videoChanged);
        const bool raised = RaiseBox(m_courseBox);
        const bool courseChanged = SetCourseFlags(1);
        if (m_courseMinimised == 1)
            small = strip();
        PlaceBox(m_courseBox, small, raised || courseChanged);
    }
}

void TPlayDispalyDialog::LayoutStudentVideo() { LayoutOneBox(true, 1); }

void TPlayDispalyDialog::LayoutStudentCourseware() { LayoutOneBox(false, 1); }

void TPlayDispalyDialog::LayoutVideoOnly() { LayoutOneBox(true, 0); }

void TPlayDispalyDialog::LayoutOneBox(bool video, int bottomGap)
{
    // Shows one box over the client less bottomGap pixels at the bottom (1 for the student
    // layouts, 0 for video only) and hides the other; both headers are dropped first.
    CWnd& shown = video ? static_cast<CWnd&>(m_videoBox) : static_cast<CWnd&>(m_courseBox);
    CWnd& hidden = video ? static_cast<CWnd&>(m_courseBox) : static_cast<CWnd&>(m_videoBox);
    if (!HasWindow(shown))
        return;
    const Changed changed = ClearBoxFlags();
    hidden.ShowWindow(SW_HIDE);
    CRect c;
    GetClientRect(&c);
    c.bottom -= bottomGap;
    PlaceBox(shown, c, video ? changed.video : changed.course);
}

// ---- placements --------------------------------------------------------------------------------

void TPlayDispalyDialog::ShowToolBar(bool show)
{
    if (!HasWindow(m_toolBar) || !HasWindow(*this) || Minimised(*this))
        return;
    CRect w;
    GetWindowRect(&w);
    // Centred on the area, never left of it.
    const int x = std::max(int(w.left), int(w.left) + (w.Width() - kToolBarWidth) / 2);
    // The bar is moved even when show is false, so it follows the area while hidden. For an area
    // starting at x 100 and 1000 wide, x = 100 + 80 = 180; at 600 wide the offset is -120, so x
    // stays 100. The bar's bottom meets the area's bottom.
    m_toolBar.MoveWindow(x, w.bottom - kToolBarHeight, kToolBarWidth, kToolBarHeight, TRUE);
    if (!show)
        return;
    // However it was brought back (the area's or a box's bottom edge, the courseware), a shown bar
    // keeps the flag up so that the big/small layout lifts the small box above it.
    m_toolBarFlag = 1;
    m_toolBar.ShowWindow(SW_SHOW);
}

void TPlayDispalyDialog::PlaceModeSwitcher()
{
    if (!HasWindow(m_modeSwitcher) || !HasWindow(*this) || Minimised(*this))
        return;
    CRect w;
    GetWindowRect(&w);
    CPoint cursor;
    GetCursorPos(&cursor);
    // Unsigned: a pointer above the screen's top keeps the switcher at the area's middle.
    const unsigned middle = unsigned(w.top - 100 + (w.Height() - kSwitcherHeight) / 2);
    // Otherwise the switcher's top follows the pointer's y but never goes past middle. For an area
    // with top 200 and height 700, middle = 200 - 100 + 315 = 415, so a pointer at y 300 puts the
    // switcher at 300 and one at y 600 puts it at 415.
    const int y = int(std::min(unsigned(cursor.y), middle));
    // Placed 20 pixels right of the area's left edge.
    m_modeSwitcher.MoveWindow(w.left + 20, y, kSwitcherWidth, kSwitcherHeight, TRUE);
    m_modeSwitcher.ShowWindow(SW_SHOW);
}

void TPlayDispalyDialog::PlaceSwapButton(bool value)
{
    // The flag is stored even when nothing gets placed.
    m_swapFlag = value ? 1 : 0;
    if (!HasWindow(m_swapButton) || !HasWindow(*this) || Minimised(*this))
        return;
    CRect s(0, 0, 0, 0);
    // Only big/small gives the button a place: 55 in from the small box's right edge and 30 down
    // from its top. In other modes the rectangle stays empty and the button goes to (-55, 30).
    if (m_displayMode == 1) {
        CWnd& small = m_videoLarge == 1 ? static_cast<CWnd&>(m_courseBox) : static_cast<CWnd&>(m_videoBox);
        if (HasWindow(small))
            small.GetWindowRect(&s);
    }
    m_swapButton.MoveWindow(s.right - 55, s.top + 30, kSwapSize, kSwapSize, TRUE);
    // A minimised strip on either box hides the button.
    const bool stripMinimised = m_videoBox.m_header.m_videoMinimised == 1 || m_courseBox.m_header.m_courseMinimised == 1;
    m_swapButton.ShowWindow(stripMinimised ? SW_HIDE : SW_SHOW);
}

void TPlayDispalyDialog::PlaceAnswerCard()
{
    // The plate pointer is read and used only while the answer card lock is held.
    RecursiveLockGuard guard(AnswerCardLock());
    AnswerCardController& cards = AnswerCardController::Instance();
    // The student plate wins when both exist.
    TransBackDialog* plate = cards.StudentPlate() ? cards.StudentPlate() : cards.TeacherPlate();
    if (plate == nullptr || !HasWindow(*plate) || Minimised(*plate) || !HasWindow(*this))
        return;
    CRect w;
    GetWindowRect(&w);
    const bool toolBarShown = HasWindow(m_toolBar) && m_toolBar.IsWindowVisible();
    int bottom = w.bottom;
    // A shown tool bar lifts the card by the bar's height: with the area's bottom at 800 and a bar
    // 100 high, the card's bottom is 700, flush with the area's right edge.
    if (toolBarShown) {
        CRect bar;
        m_toolBar.GetWindowRect(&bar);
        bottom -= bar.Height();
    }
    const CRect card(w.right - answercard::kCardWidth, bottom - answercard::kCardHeight, w.right, bottom);
    CRect now;
    plate->GetWindowRect(&now);
    // Moving the plate pushes its whole picture again: only when it is not there yet.
    if (now == card && plate->IsWindowVisible())
        return;
    plate->MoveTo(card);
    // With the bar shown, the plate is also moved with MoveWindow to the same rectangle.
    if (toolBarShown)
        plate->MoveWindow(card.left, card.top, answercard::kCardWidth, answercard::kCardHeight, TRUE);
    plate->ShowWindow(SW_SHOW);
}

void TPlayDispalyDialog::CloseAnswerCards()
{
    AnswerCardController& cards = AnswerCardController::Instance();
    // Unregisters the controller's handlers before taking the lock, then destroys the plates under
    // it if either exists.
    cards.UnregisterAll();
    RecursiveLockGuard guard(AnswerCardLock());
    if (cards.StudentPlate() || cards.TeacherPlate())
        cards.DestroyPlates();
}

// ---- messages ----------------------------------------------------------------------------------

void TPlayDispalyDialog::OnTimer(UINT_PTR id)
{
    if (id == kLayoutTimer) {
        // Each tick redoes the layout with the stored mode and large box, then re-places the tool
        // bar (showing it while its flag is up), the swap button and the answer card.
        SetDisplayMode(m_displayMode, m_largeBox != 0);
        ShowToolBar(m_toolBarFlag != 0);
        PlaceSwapButton(m_swapFlag != 0);
        PlaceAnswerCard();
    }
    CDialogEx::OnTimer(id);
}

void TPlayDispalyDialog::OnPaint()
{
    CPaintDC dc(this);
    FillClient(*this, dc, kAreaColour);
}

void TPlayDispalyDialog::OnSize(UINT type, int cx, int cy)
{
    CDialogEx::OnSize(type, cx, cy);
    // A resize redoes the layout, passing the swap flag rather than m_largeBox.
    SetDisplayMode(m_displayMode, m_swapFlag != 0);
}

void TPlayDispalyDialog::OnMouseMove(UINT flags, CPoint point)
{
    CRect c;
    GetClientRect(&c);
    // The bottom 5 pixels bring up the tool bar; the leftmost pixel column brings up the mode
    // switcher at the pointer.
    if (point.y >= c.bottom - kToolBarBand && point.y < c.bottom)
        ShowToolBar(true);
    if (point.x >= c.left && point.x < c.left + 1 && point.y >= c.top && point.y < c.bottom)
        PlaceModeSwitcher();
    CDialogEx::OnMouseMove(flags, point);
}

void TPlayDispalyDialog::DestroyChildren()
{
    // The switcher and the swap button are left to the destructor.
    DestroyIfAlive(m_courseBox);
    DestroyIfAlive(m_videoBox);
    DestroyIfAlive(m_toolBar);
}

void TPlayDispalyDialog::OnClose()
{
    // Kills the layout timer before the children go, then closes the answer cards and lets the
    // base handler close the dialog.
    if (m_timerId >= 0) {
        KillTimer(UINT_PTR(m_timerId));
        m_timerId = -1;
    }
    DestroyChildren();
    CloseAnswerCards();
    CDialogEx::OnClose();
}

void TPlayDispalyDialog::OnDestroy()
{
    CDialogEx::OnDestroy();
    // Runs the same teardown as OnClose, for a window destroyed without a close.
    DestroyChildren();
    CloseAnswerCards();
}

LRESULT TPlayDispalyDialog::OnOpenStudentCard(WPARAM handler, LPARAM)
{
    // The controller binds the handler to the card inside the plate once the plate is there.
    auto* studentHandler = reinterpret_cast<ProcessAnswerCardMessage*>(handler);
    // A null handler falls back to the process-wide controller.
    AnswerCardController& cards = studentHandler ? studentHandler->Controller() : AnswerCardController::Instance();
    cards.OpenStudentCard(this);
    return 0;
}

LRESULT TPlayDispalyDialog::OnCloseStudentCard(WPARAM, LPARAM)
{
    // Sent while the controller routes a message under its (recursive) lock.
    AnswerCardController& cards = AnswerCardController::Instance();
    // Does nothing when no student plate exists.
    if (cards.StudentPlate() != nullptr)
        cards.DestroyStudentCard();
    return 0;
}

LRESULT TPlayDispalyDialog::OnCoursewareStream(WPARAM, LPARAM)
{
    // Nothing here resets the flag: from now on, a student in mode 2 with RoomKind 0 gets the
    // courseware-only layout.
    m_coursewareStream = 1;
    return 0;
}
