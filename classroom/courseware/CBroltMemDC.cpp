#include "classroom/courseware/CBroltMemDC.h"

CBroltMemDC::CBroltMemDC(CDC* target, const CRect& rect) : m_target(target), m_rect(rect)
{
    if (!target || !target->IsValid() || rect.IsRectEmpty())
        return;
    if (!CreateCompatibleDC(target) || !m_bitmap.CreateCompatibleBitmap(target, rect.Width(), rect.Height()))
        return;
    m_oldBitmap = SelectObject(&m_bitmap);
    m_memoryDc = true;
    SetWindowOrg(rect.left, rect.top);
    FillSolidRect(rect, target->GetBkColor());
}

CBroltMemDC::~CBroltMemDC()
{
    if (!m_memoryDc)
        return;
    m_target->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
    SelectObject(m_oldBitmap);
}
