/*
 * Implements a static control that acts as a link. It shows its address or text, colours it by
 * hover and visited state, and opens the address through the desktop's default handler when
 * clicked. Hover is tracked by polling: the first mouse move sets the hover flag and starts a
 * timer, and each tick checks whether the cursor has left. The underline mode chooses between two
 * fonts that CreateFonts builds from one description. TMelnoVerEx reuses the control, but a click
 * calls a function in the hall page instead of opening an address.
 */
#include "shell/dialogs/CHyperLink.h"

#include "ui/core/Kit.h"
#include "ui/web/CExplorer1.h"

#include <gio/gio.h>

#include <cwchar>

namespace {

// OpenTarget's results: above 32 the address was opened.
constexpr std::intptr_t kOpened = 34;
constexpr std::intptr_t kOpenFailed = 2;

bool IsMouseMessage(UINT message)
{
    switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
        return true;
    default:
        return false;
    }
}

} // namespace

CHyperLink::CHyperLink() = default;

CHyperLink::~CHyperLink()
{
    if (m_hWnd)
        DestroyWindow();
}

// Runs when the control is attached. SS_NOTIFY is needed for WindowProc to take clicks, and an
// empty address or empty text is filled from the other.
void CHyperLink::PreSubclassWindow()
{
    ModifyStyle(0, SS_NOTIFY);
    const std::wstring text = GetWindowText();
    if (m_address.empty())
        m_address = text;
    if (text.empty())
        SetWindowText(m_address);

    LOGFONT description;
    if (CFont* font = GetFont())
        font->GetLogFont(&description);
    CreateFonts(description);

    // No default link cursor exists here: the link shows the hand once its owner sets it.
    const int previous = m_underline;
    // The mode is reset to hover here, whatever SetUnderline set before; the normal font is
    // applied only when the mode actually changes.
    m_underline = kUnderlineHover;
    if (previous != kUnderlineHover) {
        SetFont(&m_normalFont);
        Invalidate();
    }

    m_toolTip.Create(this);
    m_toolTip.AddTool(this, m_address);
    CStatic::PreSubclassWindow();
}

void CHyperLink::CreateFonts(const LOGFONT& description)
{
    // The old fonts are deleted first, so a second call replaces them. The current state is
    // applied only once a window exists.
    m_normalFont.DeleteObject();
    m_underlineFont.DeleteObject();
    LOGFONT normal = description;
    normal.lfUnderline = 0;
    m_normalFont.CreateFontIndirect(&normal);
    LOGFONT underlined = description;
    underlined.lfUnderline = 1;
    m_underlineFont.CreateFontIndirect(&underlined);
    if (m_hWnd)
        ApplyFont(m_underline == kUnderlineAlways || (m_underline == kUnderlineHover && m_overControl));
}

void CHyperLink::SetAddress(const std::wstring& address)
{
    m_address = address;
    // The address reaches the tool tip only once both windows exist; before that,
    // PreSubclassWindow registers the stored address.
    if (m_hWnd && IsWindow(m_toolTip.m_hWnd))
        m_toolTip.UpdateTipText(address, this);
}

void CHyperLink::SetToolTipText(const std::wstring& text)
{
    if (m_hWnd && IsWindow(m_toolTip.m_hWnd))
        m_toolTip.UpdateTipText(text, this);
}

void CHyperLink::SetColours(COLORREF link, COLORREF visited, COLORREF hover)
{
    m_linkColour = link;
    m_visitedColour = visited;
    m_hoverColour = hover;
    if (m_hWnd)
        Invalidate();
}

void CHyperLink::SetUnderline(int mode)
{
    if (mode == m_underline)
        return;
    m_underline = mode;
    if (m_hWnd)
        ApplyFont(mode == kUnderlineAlways || (mode == kUnderlineHover && m_overControl));
}

void CHyperLink::SetVisited(bool visited)
{
    m_visited = visited;
    if (m_hWnd)
        Invalidate();
}

COLORREF CHyperLink::TextColour() const
{
    // Hover wins over visited, and visited wins over the plain link colour.
    return m_overControl ? m_hoverColour : m_visited ? m_visitedColour : m_linkColour;
}

void CHyperLink::ApplyFont(bool underlined)
{
    SetFont(underlined ? &m_underlineFont : &m_normalFont);
    Invalidate();
}

std::intptr_t CHyperLink::OpenTarget(const std::wstring& address, int)
{
    // The desktop's default handler for the address.
    GError* error = nullptr;
    const std::string uri = melno::ui::ToUtf8(address);
    // An empty address is never handed to the launcher, and the show mode is not used.
    const bool opened = !uri.empty() && g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (error)
        g_error_free(error);
    return opened ? kOpened : kOpenFailed;
}

BOOL CHyperLink::PreTranslateMessage(MSG* msg)
{
    if (IsMouseMessage(msg->message) && IsWindow(m_toolTip.m_hWnd))
        m_toolTip.RelayEvent(msg);
    return CStatic::PreTranslateMessage(msg);
}

void CHyperLink::OnMouseMoved()
{
    // Only the first move after entering acts; later moves return early until the timer finds the
    // cursor gone.
    if (m_overControl)
        return;
    m_overControl = true;
    if (m_underline == kUnderlineHover)
        SetFont(&m_underlineFont);
    Invalidate();
    SetTimer(m_timerId, kHoverTimerMs);
}

void CHyperLink::OnHoverTimer()
{
    CPoint point;
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    CRect client;
    GetClientRect(&client);
    // While the cursor is still inside, the timer keeps running and checks again on the next tick.
    if (client.PtInRect(point))
        return;
    m_overControl = false;
    KillTimer(m_timerId);
    if (m_underline != kUnderlineAlways)
        SetFont(&m_normalFont);
    // The parent repaints its background under the link, and the link over it.
    CRect area;
    GetWindowRect(&area);
    if (CWnd* parent = GetParent()) {
        parent->ScreenToClient(&area);
        parent->InvalidateRect(&area, TRUE);
    }
    Invalidate();
}

void CHyperLink::OnClicked()
{
    m_overControl = false;
    HWND self = m_hWnd;
    const std::intptr_t result = OpenTarget(m_address, SW_SHOW);
    // OpenTarget can run other code, so the saved handle is checked before this object is touched
    // again. A result above 32, such as kOpened, marks the link visited.
    if (!IsWindow(self))
        return;
    m_visited = result > 32;
    Invalidate();
}

LRESULT CHyperLink::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        // After the colour is chosen, WM_PAINT falls through to the base class.
        m_textColour = TextColour();
        break;
    case WM_MOUSEMOVE:
        OnMouseMoved();
        return 0;
    case WM_TIMER:
        if (wParam == m_timerId) {
            OnHoverTimer();
            return 0;
        }
        break;
    case WM_SETCURSOR:
        // Without a cursor set by the owner, the message goes to the base class.
        if (m_cursor) {
            ::SetCursor(m_cursor);
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        // The link takes its own click notification: the parent hears nothing of it.
        if (GetStyle() & SS_NOTIFY) {
            OnClicked();
            return 0;
        }
        break;
    case WM_DESTROY:
        KillTimer(m_timerId);
        break;
    default:
        break;
    }
    return CStatic::WindowProc(message, wParam, lParam);
}

std::intptr_t TMelnoVerEx::OpenTarget(const std::wstring&, int)
{
    // The click reaches the hall page only when an owner and its browser exist. The result is
    // kOpened either way, so the link is always marked visited.
    if (m_owner)
        if (CExplorer1* browser = m_owner->HallBrowser())
            CallPageFunction(*browser, "versionClick4Vc");
    return kOpened;
}

void TMelnoVerEx::SetUpForHall(IVersionLinkOwner* owner)
{
    SetAddress(L"http://127.0.0.1/version");
    SetUnderline(kUnderlineAlways);
    LOGFONT description;
    std::wcsncpy(description.lfFaceName, L"微软雅黑", std::size(description.lfFaceName) - 1);
    CreateFonts(description);
    SetColours(kLinkColour, kVisitedColour, GetSysColor(COLOR_HIGHLIGHT));
    SetToolTipText(L"点击查看详情");
    HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
    SetLinkCursor(hand);
    // The owner is stored last; until then, a click calls no page function.
    m_owner = owner;
}

void TMelnoVerEx::ShowVersion(const std::wstring& text)
{
    SetWindowText(text);
    ShowWindow(SW_SHOW);
}
