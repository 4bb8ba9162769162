/*
 * A single-line edit control that draws itself. The window text holds the content, while the
 * object keeps the caret (a character index) and a horizontal pixel scroll. DefWindowProc turns
 * input messages into edits through Replace or into caret moves through MoveCaret. MoveCaret is
 * the only place that recomputes the scroll. Paint draws the text shifted left by that scroll and
 * clipped to TextArea, with the caret drawn only while the control has focus.
 */
#include "ui/core/Edit.h"

#include "ui/core/Clipboard.h"
#include "ui/core/Kit.h"

#include <cairo.h>

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"", style | WS_CHILD, rect, parent, id);
}

CRect CEdit::TextArea()
{
    CRect client;
    GetClientRect(&client);
    // The horizontal inset is kMargin plus one border pixel when WS_BORDER is set; the vertical
    // inset is only that border pixel.
    client.DeflateRect(kMargin + ((GetStyle() & WS_BORDER) ? 1 : 0), (GetStyle() & WS_BORDER) ? 1 : 0);
    return client;
}

int CEdit::TextWidth(const std::wstring& text)
{
    if (text.empty())
        return 0;
    // A fresh CDC has no cairo context, so the measurement runs on a scratch surface; only the
    // selected font affects the width.
    CDC measure;
    measure.SelectObject(GetFont());
    return measure.GetTextExtent(text).cx;
}

// The character boundary nearest to x (client coordinates).
int CEdit::IndexAt(int x)
{
    std::wstring text = GetWindowText();
    // target is the click position measured from the start of the unscrolled text, so prefix
    // widths can be compared with it directly.
    int target = x - TextArea().left + m_scroll;
    int previous = 0;
    for (int i = 1; i <= static_cast<int>(text.size()); ++i) {
        int width = TextWidth(text.substr(0, i));
        // At the first prefix that reaches the target, the nearer of the two boundaries wins and a
        // tie goes to i. E.g. previous 10, width 18, target 13: 3 < 5 gives i - 1. A target at or
        // left of 0 gives index 0.
        if (width >= target)
            return (target - previous < width - target) ? i - 1 : i;
        previous = width;
    }
    // A click past the end of the text lands after the last character.
    return static_cast<int>(text.size());
}

void CEdit::MoveCaret(int index)
{
    int length = static_cast<int>(GetWindowText().size());
    m_caret = std::clamp(index, 0, length);
    // Scroll so that the caret lies inside the text area.
    int caretX = TextWidth(GetWindowText().substr(0, m_caret));
    // width is the last column the one-pixel caret may occupy, and is at least 1.
    int width = std::max(1, TextArea().Width() - 1);
    // E.g. width 99, caret at 150 px, scroll 0: scroll becomes 51, which puts the caret at column
    // 99.
    if (caretX - m_scroll > width)
        m_scroll = caretX - width;
    if (caretX < m_scroll)
        m_scroll = caretX;
    int full = TextWidth(GetWindowText());
    // Clamp the scroll to 0..max(0, full - width) so that no empty space shows right of the text.
    // E.g. full 120 and width 99 allow at most 21.
    m_scroll = std::max(0, std::min(m_scroll, std::max(0, full - width)));
    Invalidate(FALSE);
}

void CEdit::Replace(int from, int to, const std::wstring& with)
{
    std::wstring text = GetWindowText();
    from = std::clamp(from, 0, static_cast<int>(text.size()));
    to = std::clamp(to, from, static_cast<int>(text.size()));
    text.replace(from, to - from, with);
    // The text goes straight to the base procedure, so this class's WM_SETTEXT case, which would
    // move the caret to 0, does not run.
    CWnd::DefWindowProc(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The caret ends after the inserted text; for a deletion (empty with) it ends at from.
    MoveCaret(from + static_cast<int>(with.size()));
}

void CEdit::Paint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    bool enabled = IsWindowEnabled();
    dc.FillSolidRect(client, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    if (GetStyle() & WS_BORDER)
        dc.FrameRect(client, GetSysColor(COLOR_BTNSHADOW));
    CRect area = TextArea();
    dc.SelectObject(GetFont());
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    std::wstring text = GetWindowText();
    // The scrolled line, clipped to the text area so that nothing spills over the margins.
    CRect line(area.left - m_scroll, area.top, area.left - m_scroll + TextWidth(text) + 1, area.bottom);
    cairo_t* cr = dc.Cairo();
    // line starts m_scroll pixels left of the area and spans the whole text, so DrawText's own
    // rect clip keeps every glyph; the cairo clip then limits drawing to the area. Without a
    // context, DrawText draws nothing.
    if (cr) {
        cairo_save(cr);
        cairo_rectangle(cr, area.left, area.top, area.Width(), area.Height());
        cairo_clip(cr);
    }
    dc.DrawText(text, &line, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (cr)
        cairo_restore(cr);
    // WM_SETFOCUS and WM_KILLFOCUS invalidate the control, so this test makes the caret appear and
    // vanish.
    if (::GetFocus() == m_hWnd) {
        int caretX = area.left + TextWidth(text.substr(0, m_caret)) - m_scroll;
        dc.FillSolidRect(CRect(caretX, area.top + 1, caretX + 1, area.bottom - 1), GetSysColor(COLOR_WINDOWTEXT));
    }
}

LRESULT CEdit::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetFocus();
        // The caret is moved only if the window still exists after taking focus. A double-click
        // only places the caret.
        if (IsWindow(m_hWnd))
            MoveCaret(IndexAt(GET_X_LPARAM(lParam)));
        return 0;
    case WM_CHAR: {
        auto c = static_cast<wchar_t>(wParam);
        // Control characters and DEL insert nothing, so the WM_CHARs of Enter, Tab and Backspace
        // are ignored here; Backspace is handled in WM_KEYDOWN.
        if (c >= 0x20 && c != 0x7F)
            Replace(m_caret, m_caret, std::wstring(1, c));
        return 0;
    }
    case WM_KEYDOWN: {
        int length = static_cast<int>(GetWindowText().size());
        switch (wParam) {
        case VK_LEFT: MoveCaret(m_caret - 1); break;
        case VK_RIGHT: MoveCaret(m_caret + 1); break;
        case VK_HOME: MoveCaret(0); break;
        case VK_END: MoveCaret(length); break;
        case VK_BACK:
            // Backspace at index 0 and Delete at the end are no-ops.
            if (m_caret > 0)
                Replace(m_caret - 1, m_caret, L"");
            break;
        case VK_DELETE:
            if (m_caret < length)
                Replace(m_caret, m_caret + 1, L"");
            break;
        case 'V':
            if (GetKeyState(VK_CONTROL) < 0) {
                // One line: the clipboard's text up to its first line break, without control characters.
                std::wstring pasted;
                for (wchar_t c : melno::ui::Clipboard::GetText()) {
                    if (c == L'\r' || c == L'\n')
                        break;
                    if (c >= 0x20 && c != 0x7F)
                        pasted += c;
                }
                // A clipboard whose first line is empty, or holds only control characters, changes
                // nothing.
                if (!pasted.empty())
                    Replace(m_caret, m_caret, pasted);
            }
            break;
        default: break;
        }
        return 0;
    }
    case WM_SETTEXT: {
        LRESULT result = CWnd::DefWindowProc(message, wParam, lParam);
        // Text set from outside scrolls back to the start and puts the caret at index 0.
        m_scroll = 0;
        MoveCaret(0);
        return result;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
        Invalidate(FALSE);
        return 0;
    case WM_SETCURSOR:
        // A cursor already set by the base handler (nonzero result) is kept; otherwise the I-beam
        // is shown.
        if (CWnd::DefWindowProc(message, wParam, lParam))
            return TRUE;
        SetCursor(LoadCursor(nullptr, IDC_IBEAM));
        return TRUE;
    case WM_PAINT:
        Paint();
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
