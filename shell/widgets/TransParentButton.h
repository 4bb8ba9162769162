#pragma once
// An owner-drawn caption button that looks transparent: the first erase keeps a copy of what the
// parent painted under it, and every repaint starts from that copy. UI thread.
#include "ui/core/Controls.h"

class CTransParentButton : public CButton {
public:
    CTransParentButton();
    ~CTransParentButton() override;

    CDC m_backgroundDc;
    CBitmap m_backgroundBitmap;
    bool m_backgroundCaptured = false;
    bool m_hot = false; // set by the first pointer movement over the enabled button
    bool m_enabled = true;
    bool m_focused = false;
    bool m_flat = true;
    bool m_transparent = true;
    COLORREF m_textColour;
    int m_state = 1; // 1 normal, 0 once hot
    bool m_drawBorder = true;
    CFont m_font; // selected for the caption when it holds a font

    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    BOOL OnEraseBkgnd(CDC* dc);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void Repaint(CDC* dc);

protected:
    void RepaintNow();
    DECLARE_MESSAGE_MAP()
};
