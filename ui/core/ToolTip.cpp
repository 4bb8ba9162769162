// The tooltip's tool messages: tools described by TOOLINFO, callback texts and tracking tips.
#include "ui/core/Controls.h"

#include "ui/core/Kit.h"

#include <cwchar>

// Looks a tool up by the pair of notify window and id, the same pair TTM_ADDTOOL refuses to add
// twice; a null TOOLINFO finds nothing. The pointer points into m_tools, so any later push_back or
// erase on m_tools makes it invalid.
CToolTipCtrl::Tool* CToolTipCtrl::FindTool(const TOOLINFO* info)
{
    if (!info)
        return nullptr;
    for (auto& tool : m_tools)
        if (tool.notify == info->hwnd && tool.id == info->uId)
            return &tool;
    return nullptr;
}

// Returns a tool's stored text unless the tool uses the callback. A callback tool is asked with
// TTN_GETDISPINFO. A returned pointer other than LPSTR_TEXTCALLBACK is copied. Otherwise szText is
// read up to its first null or its 80 characters, whichever comes first, so an unterminated buffer
// stays in bounds.
std::wstring CToolTipCtrl::TextOf(const Tool& tool)
{
    if (!tool.callback)
        return tool.text;
    // Asked of the tool's window each time; its answer is copied before anything else runs.
    NMTTDISPINFO info;
    info.hdr.hwndFrom = m_hWnd;
    info.hdr.idFrom = tool.id;
    info.hdr.code = TTN_GETDISPINFO;
    info.uFlags = tool.flags;
    // A tool whose notify window is gone yields an empty text and no message is sent.
    if (!IsWindow(tool.notify))
        return {};
    ::SendMessage(tool.notify, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
    if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK)
        return info.lpszText;
    return std::wstring(info.szText, wcsnlen(info.szText, std::size(info.szText)));
}

// Sizes the tip to the text's extent plus 8 by 4 of padding, with its top-left at the point. For
// example, a 60×14 text at (100,200) gives a 68×18 window there.
void CToolTipCtrl::PlaceAt(const std::wstring& text, CPoint screenPoint)
{
    SetWindowText(text);
    CDC measure;
    CSize size = measure.GetTextExtent(text);
    SetWindowPos(nullptr, screenPoint.x, screenPoint.y, size.cx + 8, size.cy + 4, SWP_NOZORDER | SWP_NOACTIVATE);
    // Shown without activation, and only if the tip window still exists after the resize.
    if (IsWindow(m_hWnd))
        ShowWindow(SW_SHOWNA);
}

// m_tracked holds a 1-based index into m_tools, and 0 means no tool is tracked. An index past the
// end is ignored rather than read.
void CToolTipCtrl::ShowTracked()
{
    if (!m_tracked || m_tracked > m_tools.size())
        return;
    Tool tool = m_tools[m_tracked - 1]; // a copy: the text callback may change the tools
    // Without TTF_ABSOLUTE the tip keeps clear of the point, as a pointer tip does.
    CPoint at = (tool.flags & TTF_ABSOLUTE) ? m_trackPoint : m_trackPoint + CPoint(12, 18);
    std::wstring text = TextOf(tool);
    // Both are checked again because TextOf's SendMessage runs the owner's handler, which may stop
    // tracking or destroy the tip.
    if (IsWindow(m_hWnd) && m_tracked)
        PlaceAt(text, at);
}

// For the tool messages lParam is read as a TOOLINFO. Messages not handled here go to
// CWnd::DefWindowProc.
LRESULT CToolTipCtrl::HandleToolMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
    switch (message) {
    case TTM_ACTIVATE:
        Activate(static_cast<BOOL>(wParam));
        if (!wParam)
            Hide();
        return 0;
    case TTM_RELAYEVENT:
        RelayEvent(reinterpret_cast<MSG*>(lParam));
        return 0;
    case TTM_ADDTOOL: {
        if (!info || FindTool(info))
            return FALSE;
        Tool tool;
        tool.notify = info->hwnd;
        tool.id = info->uId;
        tool.flags = info->uFlags;
        // With TTF_IDISHWND, uId carries the tool's own window handle; otherwise the tool is the
        // notify window.
        tool.hwnd = (info->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(info->uId) : info->hwnd;
        tool.callback = info->lpszText == LPSTR_TEXTCALLBACK;
        if (!tool.callback && info->lpszText)
            tool.text = info->lpszText;
        m_tools.push_back(tool);
        return TRUE;
    }
    case TTM_DELTOOL:
        if (Tool* tool = FindTool(info)) {
            // The index is taken before the erase. Tracking is then renumbered so it keeps
            // pointing at the same tool: tracking 3 (index 2) after deleting index 0 becomes 2.
            std::size_t index = static_cast<std::size_t>(tool - m_tools.data());
            // The tip is hidden if the tool being deleted is the tracked one or the one it is
            // shown for.
            if (m_tracked == index + 1 || m_shownFor == tool->hwnd)
                Hide();
            m_tools.erase(m_tools.begin() + static_cast<std::ptrdiff_t>(index));
            if (m_tracked > index + 1)
                --m_tracked;
        }
        return 0;
    case TTM_UPDATETIPTEXT:
        if (Tool* tool = FindTool(info)) {
            tool->callback = info->lpszText == LPSTR_TEXTCALLBACK;
            tool->text = (!tool->callback && info->lpszText) ? info->lpszText : L"";
        }
        return 0;
    case TTM_TRACKACTIVATE: {
        Tool* tool = FindTool(info);
        // Deactivation, or a tool that is unknown or lacks TTF_TRACK, ends any tracking and hides
        // the window.
        if (!wParam || !tool || !(tool->flags & TTF_TRACK)) {
            if (m_tracked) {
                m_tracked = 0;
                ShowWindow(SW_HIDE);
            }
            return 0;
        }
        // Any pointer tip is hidden before tracking this tool shows its own.
        Hide();
        m_tracked = static_cast<std::size_t>(tool - m_tools.data()) + 1;
        ShowTracked();
        return 0;
    }
    case TTM_TRACKPOSITION: {
        // The coordinates are signed, so points left of or above the screen origin stay negative.
        m_trackPoint = CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        ShowTracked();
        return 0;
    }
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
