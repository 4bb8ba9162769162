/*
 * Draws a horizontal slider and moves its position, always kept inside the range, from mouse
 * input. A press on the thumb starts a drag, and a press elsewhere steps a page toward it.
 * ThumbRect maps position to pixels and PositionAt maps pixels back, both over the client width
 * minus the thumb. Whenever capture ends, the parent gets WM_NOTIFY with NM_RELEASEDCAPTURE.
 */
#include "ui/core/Slider.h"

#include "ui/core/Kit.h"

BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CWnd::Create(L"", style | WS_CHILD, rect, parent, id);
}

void CSliderCtrl::SetRange(int minimum, int maximum, BOOL redraw)
{
    m_min = minimum;
    // A maximum below the minimum is raised to it, e.g. SetRange(10, 5) leaves 10 to 10; the
    // position is then pulled into the new range.
    m_max = std::max(minimum, maximum);
    m_pos = std::clamp(m_pos, m_min, m_max);
    if (redraw)
        Invalidate(FALSE);
}

// Moving one bound past the other drags the other bound along rather than leaving an empty range.
void CSliderCtrl::SetRangeMin(int minimum, BOOL redraw) { SetRange(minimum, std::max(minimum, m_max), redraw); }
void CSliderCtrl::SetRangeMax(int maximum, BOOL redraw) { SetRange(std::min(m_min, maximum), maximum, redraw); }

void CSliderCtrl::GetRange(int& minimum, int& maximum) const
{
    minimum = m_min;
    maximum = m_max;
}

void CSliderCtrl::SetPos(int position)
{
    int clamped = std::clamp(position, m_min, m_max);
    if (clamped == m_pos)
        return;
    m_pos = clamped;
    Invalidate(FALSE);
}

// A fifth of the range, at least 1: 0 to 100 gives 20, and 0 to 3 gives 1.
int CSliderCtrl::GetPageSize() const { return std::max(1, (m_max - m_min) / 5); }

CRect CSliderCtrl::ThumbRect() const
{
    CRect client;
    GetClientRect(&client);
    int travel = std::max(0, client.Width() - kThumbWidth);
    int span = m_max - m_min;
    // The 64-bit product keeps wide ranges from overflowing; e.g. range 0 to 100, position 25 and
    // 200 pixels of travel put the thumb at x = 50.
    int x = span > 0 ? static_cast<int>(static_cast<long long>(m_pos - m_min) * travel / span) : 0;
    return CRect(x, client.top, x + kThumbWidth, client.bottom);
}

// The position whose thumb would start at x (the left edge of the thumb).
int CSliderCtrl::PositionAt(int x) const
{
    CRect client;
    GetClientRect(&client);
    int travel = std::max(1, client.Width() - kThumbWidth);
    long long span = static_cast<long long>(m_max) - m_min;
    // Rounds to the nearest position: with travel 100 and span 50, x = 33 gives (1650 + 50) / 100
    // = 17. Travel is at least 1, so the division is never by zero.
    long long offset = (static_cast<long long>(std::clamp(x, 0, travel)) * span + travel / 2) / travel;
    return static_cast<int>(std::clamp<long long>(m_min + offset, m_min, m_max));
}

void CSliderCtrl::ReleasedCapture()
{
    HWND parent = ::GetParent(m_hWnd);
    if (!parent)
        return;
    NMHDR header;
    header.hwndFrom = m_hWnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    header.code = NM_RELEASEDCAPTURE;
    ::SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

void CSliderCtrl::Paint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    int middle = client.Height() / 2;
    CRect channel(kThumbWidth / 2, middle - 2, client.Width() - kThumbWidth / 2, middle + 2);
    dc.Draw3dRect(channel, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    CRect thumb = ThumbRect();
    // Shrinks the thumb to about 16 pixels tall, e.g. a 30-pixel client loses 7 at top and bottom,
    // while a client under 16 pixels keeps its full height.
    thumb.DeflateRect(0, std::max(0, client.Height() / 2 - 8));
    dc.FillSolidRect(thumb, GetSysColor(m_dragging ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    dc.Draw3dRect(thumb, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

LRESULT CSliderCtrl::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        CRect thumb = ThumbRect();
        m_tracking = true;
        SetCapture();
        if (point.x >= thumb.left && point.x < thumb.right) {
            m_dragging = true;
            // Remembering where the thumb was grabbed keeps it from jumping under the pointer
            // while dragging.
            m_grabOffset = point.x - thumb.left;
            Invalidate(FALSE);
        } else {
            // A press on the channel moves a page towards it.
            SetPos(m_pos + (point.x < thumb.left ? -GetPageSize() : GetPageSize()));
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        // Subtracting the grab offset gives the thumb's left edge, which PositionAt expects.
        if (m_dragging && GetCapture() == this)
            SetPos(PositionAt(GET_X_LPARAM(lParam) - m_grabOffset));
        return 0;
    case WM_LBUTTONUP:
        if (!m_tracking)
            return 0;
        m_tracking = false;
        m_dragging = false;
        Invalidate(FALSE);
        if (GetCapture() == this)
            ReleaseCapture(); // WM_CAPTURECHANGED tells the parent
        return 0;
    case WM_CAPTURECHANGED:
        // However the capture ended (the release, or another window taking it), the parent hears it.
        m_tracking = false;
        m_dragging = false;
        Invalidate(FALSE);
        // Also sent after channel presses, since they take capture too.
        ReleasedCapture();
        return 0;
    case WM_ENABLE:
        Invalidate(FALSE);
        return 0;
    case WM_PAINT:
        Paint();
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}
