#pragma once
// A horizontal slider (trackbar): a position within a range, moved by dragging the thumb or by a
// press on the channel (a page towards the press). When the mouse is released the parent hears
// WM_NOTIFY with NM_RELEASEDCAPTURE. UI thread.
#include "ui/core/Wnd.h"

class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    using CWnd::Create;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // A new range keeps the position, clamped into it; `redraw` repaints at once.
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE);
    void SetRangeMin(int minimum, BOOL redraw = FALSE);
    void SetRangeMax(int maximum, BOOL redraw = FALSE);
    void GetRange(int& minimum, int& maximum) const;
    int GetRangeMin() const { return m_min; }
    int GetRangeMax() const { return m_max; }
    // Clamped into the range; the slider repaints.
    void SetPos(int position);
    int GetPos() const { return m_pos; }
    int GetPageSize() const;
    // The thumb's rectangle in client coordinates.
    CRect ThumbRect() const;

    static constexpr int kThumbWidth = 10;

private:
    int PositionAt(int x) const;
    void Paint();
    void ReleasedCapture();
    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
    bool m_dragging = false;
    bool m_tracking = false;
    int m_grabOffset = 0;
};
