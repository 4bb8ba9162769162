#include "classroom/courseware/CBroltMemDC.h"

CBroltMemDC::CBroltMemDC(CDC* target, const CRect& rect) : m_target(target), m_rect(rect)
{
    if (!target || !target->IsValid())
        return;
    // Only the part the target lets through is ever copied: a repaint of a small area (a video
    // pane over the page redrawn at its frame rate) buffers that area, not the whole rectangle.
    CRect clip;
    target->GetClipBox(&clip);
    m_rect = m_rect.Intersect(clip);
    if (m_rect.IsRectEmpty())
        return;
    if (!CreateCompatibleDC(target) || !m_bitmap.CreateCompatibleBitmap(target, m_rect.Width(), m_rect.Height()))
        return;
    m_oldBitmap = SelectObject(&m_bitmap);
    m_memoryDc = true;
    SetWindowOrg(m_rect.left, m_rect.top);
    FillSolidRect(m_rect, target->GetBkColor());
}

CBroltMemDC::~CBroltMemDC()
{
    if (!m_memoryDc)
        return;
    m_target->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
    SelectObject(m_oldBitmap);
}
