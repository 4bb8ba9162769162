/*
 * Implements the kit's button, static, tooltip and menu on top of CWnd. Buttons turn mouse capture
 * and the space key into a pushed state and report a click to their parent as WM_COMMAND with
 * BN_CLICKED. Statics only paint their text, and with SS_NOTIFY they report presses. The tooltip
 * keeps a list of tool windows; relayed mouse messages start a one-shot timer, and its expiry
 * shows the tip beside the cursor. Menus keep items and submenus in parallel vectors and hand a
 * flat copy of the items to DialogService to choose from.
 */
#include "ui/core/Controls.h"

#include "ui/core/Kit.h"
#include "ui/core/Resources.h"
#include "ui/core/Services.h"

// ---- CButton ----

CButton::CButton() = default;

BOOL CButton::Create(const std::wstring& text, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(text, style, rect, parent, id);
}

void CButton::Click()
{
    HWND self = m_hWnd;
    HWND parent = ::GetParent(self);
    // The message is sent, not posted, with the control id in the low word and BN_CLICKED in the
    // high word; without a parent the click goes nowhere.
    if (parent)
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED), reinterpret_cast<LPARAM>(self));
}

LRESULT CButton::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        m_tracking = true;
        m_pushed = true;
        // Capture keeps mouse moves and the release coming to the button even after the pointer
        // leaves it.
        SetCapture();
        if (IsWindow(m_hWnd))
            SetFocus();
        Invalidate(FALSE);
        return 0;
    case WM_MOUSEMOVE:
        if (m_tracking && GetCapture() == this) {
            CRect client;
            GetClientRect(&client);
            bool inside = client.PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            // The pushed look follows the pointer, dropping when the pointer leaves the client
            // area and returning when it comes back, and it repaints only when the state changes.
            if (inside != m_pushed) {
                m_pushed = inside;
                Invalidate(FALSE);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!m_tracking)
            return 0;
        CRect client;
        GetClientRect(&client);
        bool inside = client.PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        // Tracking is cleared before capture is released, so a WM_CAPTURECHANGED that arrives
        // during the release finds nothing to reset. The saved handle lets the code notice a
        // window that was destroyed in the meantime.
        m_tracking = false;
        m_pushed = false;
        HWND self = m_hWnd;
        if (GetCapture() == this)
            ReleaseCapture();
        if (!IsWindow(self))
            return 0;
        Invalidate(FALSE);
        // A click is reported only when the button is released inside it; releasing outside
        // cancels the press.
        if (inside)
            Click();
        return 0;
    }
    case WM_CAPTURECHANGED:
        // lParam is the window taking capture; losing capture to another window abandons the press
        // without a click.
        if (m_tracking && reinterpret_cast<HWND>(lParam) != m_hWnd) {
            m_tracking = false;
            m_pushed = false;
            Invalidate(FALSE);
        }
        return 0;
    case WM_KEYDOWN:
        // Space works like the mouse: key down shows the button pushed and key up clicks it.
        // Repeated key downs change nothing once the button is pushed.
        if (wParam == VK_SPACE && !m_pushed) {
            m_pushed = true;
            Invalidate(FALSE);
        }
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && m_pushed) {
            m_pushed = false;
            Invalidate(FALSE);
            Click();
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        Invalidate(FALSE);
        return 0;
    case WM_PAINT:
        PaintButton();
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

void CButton::PaintButton()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    UINT state = 0;
    if (m_pushed)
        state |= ODS_SELECTED;
    if (!IsWindowEnabled())
        state |= ODS_DISABLED;
    if (::GetFocus() == m_hWnd)
        state |= ODS_FOCUS;
    // Owner-draw buttons paint nothing themselves; DrawItem gets the paint DC, the client
    // rectangle and the selected, disabled and focus flags.
    if ((GetStyle() & BS_TYPEMASK) == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis;
        dis.CtlID = GetDlgCtrlID();
        dis.itemState = state;
        dis.hwndItem = m_hWnd;
        dis.pDC = &dc;
        dis.rcItem = client;
        DrawItem(&dis);
        return;
    }
    dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    // A pushed button gets its two edge colours swapped, so its face looks sunk in.
    if (state & ODS_SELECTED)
        dc.Draw3dRect(client, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    else
        dc.Draw3dRect(client, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor((state & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
    std::wstring text = GetWindowText();
    dc.DrawText(text, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// ---- CStatic ----

LRESULT CStatic::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // With SS_NOTIFY a left-button press is reported as STN_CLICKED and consumed; without it the
    // press goes on to CWnd.
    if (message == WM_LBUTTONDOWN && (GetStyle() & SS_NOTIFY)) {
        if (HWND parent = ::GetParent(m_hWnd))
            ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), STN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
        return 0;
    }
    if (message != WM_PAINT)
        return CWnd::DefWindowProc(message, wParam, lParam);
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.SelectObject(GetFont());
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(m_textColour);
    // SS_CENTER centres the text and otherwise it is left-aligned; both cases wrap at word breaks.
    UINT format = (GetStyle() & SS_CENTER) ? DT_CENTER | DT_WORDBREAK : DT_LEFT | DT_WORDBREAK;
    dc.DrawText(GetWindowText(), &client, format);
    return 0;
}

// ---- CToolTipCtrl ----

namespace {
constexpr UINT_PTR kTipTimer = 1;
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD)
{
    // The style argument is ignored, and the tip starts as a bordered topmost popup 10 pixels
    // square.
    return CWnd::Create(L"", WS_POPUP | WS_BORDER, CRect(0, 0, 10, 10), parent, 0, WS_EX_TOPMOST);
}

BOOL CToolTipCtrl::AddTool(CWnd* tool, const std::wstring& text)
{
    // Only live windows become tools, and each is keyed and identified by its own handle.
    if (!tool || !IsWindow(tool->m_hWnd))
        return FALSE;
    m_tools.push_back({tool->m_hWnd, text, tool->m_hWnd, reinterpret_cast<UINT_PTR>(tool->m_hWnd), TTF_IDISHWND});
    return TRUE;
}

void CToolTipCtrl::UpdateTipText(const std::wstring& text, CWnd* tool)
{
    // Every entry for that window gets the new text; a null tool changes nothing.
    for (auto& t : m_tools)
        if (tool && t.hwnd == tool->m_hWnd)
            t.text = text;
}

void CToolTipCtrl::RelayEvent(MSG* msg)
{
    // Nothing happens without a tooltip window or while the tooltip is deactivated.
    if (!msg || !m_hWnd || !m_active)
        return;
    auto it = std::find_if(m_tools.begin(), m_tools.end(), [&](const Tool& t) { return t.hwnd == msg->hwnd; });
    switch (msg->message) {
    case WM_MOUSEMOVE:
        // Moving over a window that is not a tool hides the tip. Moving onto a new tool hides the
        // old tip and starts the show delay. Further moves over the tool already shown or pending
        // leave the timer running.
        if (it == m_tools.end()) {
            Hide();
        } else if (m_shownFor != msg->hwnd && m_pendingFor != msg->hwnd) {
            Hide();
            m_pendingFor = msg->hwnd;
            SetTimer(kTipTimer, kShowDelayMs);
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MOUSELEAVE:
        Hide();
        break;
    default:
        break;
    }
}

void CToolTipCtrl::Show(HWND tool)
{
    auto it = std::find_if(m_tools.begin(), m_tools.end(), [&](const Tool& t) { return t.hwnd == tool; });
    // No hover tip is shown while the tip is being tracked, for an unknown or dead tool, or when
    // the text is empty.
    if (it == m_tools.end() || !IsWindow(tool) || m_tracked)
        return;
    std::wstring text = TextOf(*it);
    if (text.empty() || !IsWindow(m_hWnd))
        return;
    CPoint at = melno::ui::Kit::CursorPos();
    // The tip is placed 12 pixels right of the cursor and 18 below it; a cursor at (100, 50) asks
    // for (112, 68).
    PlaceAt(text, at + CPoint(12, 18));
    m_shownFor = tool;
}

void CToolTipCtrl::Hide()
{
    // The timer is killed only while a show is pending, and the window is hidden only while a tip
    // is shown.
    if (m_pendingFor)
        KillTimer(kTipTimer);
    m_pendingFor = nullptr;
    if (m_shownFor)
        ShowWindow(SW_HIDE);
    m_shownFor = nullptr;
}

LRESULT CToolTipCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Every message from TTM_ACTIVATE through TTM_UPDATETIPTEXT goes to HandleToolMessage.
    if (message >= TTM_ACTIVATE && message <= TTM_UPDATETIPTEXT)
        return HandleToolMessage(message, wParam, lParam);
    if (message == WM_TIMER && wParam == kTipTimer) {
        KillTimer(kTipTimer);
        // The pending tool is cleared before Show, so a later Hide does not kill the timer a
        // second time.
        HWND tool = std::exchange(m_pendingFor, nullptr);
        Show(tool);
        return 0;
    }
    if (message == WM_ERASEBKGND) {
        auto* dc = reinterpret_cast<CDC*>(wParam);
        CRect client;
        GetClientRect(&client);
        // The background is pale yellow with a grey frame, and returning 1 reports it as erased.
        dc->FillSolidRect(client, RGB(255, 255, 225));
        dc->FrameRect(client, RGB(118, 118, 118));
        return 1;
    }
    if (message == WM_PAINT) {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.SetBkMode(TRANSPARENT);
        dc.SetTextColor(RGB(0, 0, 0));
        dc.DrawText(GetWindowText(), &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

// ---- CMenu ----

BOOL CMenu::CreatePopupMenu()
{
    m_items.clear();
    m_subMenus.clear();
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const std::wstring& text)
{
    // Each item gets an empty submenu slot, which keeps m_subMenus parallel to m_items so that
    // GetSubMenu can index by item position.
    m_items.push_back({flags, id, text});
    m_subMenus.push_back(nullptr);
    return TRUE;
}

void CMenu::AppendItems(const std::vector<melno::ui::MenuTemplateItem>& items)
{
    for (const auto& item : items) {
        // An item with children is appended as MF_POPUP, and its slot is filled with a submenu
        // built recursively from those children.
        AppendMenu(item.items.empty() ? item.flags : (item.flags | MF_POPUP), item.id, item.text);
        if (!item.items.empty()) {
            auto sub = std::make_shared<CMenu>();
            sub->AppendItems(item.items);
            m_subMenus.back() = std::move(sub);
        }
    }
}

BOOL CMenu::LoadMenu(UINT id)
{
    std::optional<melno::ui::MenuTemplate> menu = melno::ui::FindMenuResource(id);
    // An unknown id returns FALSE and leaves the current items in place.
    if (!menu)
        return FALSE;
    DestroyMenu();
    AppendItems(menu->items);
    return TRUE;
}

CMenu* CMenu::GetSubMenu(int position) const
{
    // An out-of-range position and a plain item both give null.
    if (position < 0 || static_cast<size_t>(position) >= m_subMenus.size())
        return nullptr;
    return m_subMenus[position].get();
}

BOOL CMenu::DestroyMenu()
{
    m_items.clear();
    m_subMenus.clear();
    return TRUE;
}

UINT CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner)
{
    melno::ui::PopupMenuRequest request;
    request.owner = owner ? owner->m_hWnd : nullptr;
    request.screenPoint = {x, y};
    for (auto& item : m_items)
        request.items.push_back({item.id, item.text, (item.flags & MF_SEPARATOR) != 0, (item.flags & MF_GRAYED) != 0});
    UINT chosen = melno::ui::DialogService::ShowPopupMenu(request);
    // An id of 0 means nothing was chosen. Without TPM_RETURNCMD a choice is posted to the owner
    // as WM_COMMAND, but only if the owner is still a window.
    if (chosen && !(flags & TPM_RETURNCMD) && owner && IsWindow(owner->m_hWnd))
        owner->PostMessage(WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    // With TPM_RETURNCMD the chosen id is returned, and otherwise 1 or 0; choosing id 42 without
    // that flag posts command 42 and returns 1.
    return (flags & TPM_RETURNCMD) ? chosen : (chosen ? 1 : 0);
}
