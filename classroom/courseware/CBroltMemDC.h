#pragma once
// Double buffering over a rectangle of a target DC: drawing goes to a memory bitmap of the
// rectangle's size (same logical coordinates), first filled with the target's background colour,
// and is copied to the target in one piece when the object is destroyed. The bitmap covers only
// the part of the rectangle inside the target's clip box, all that the copy can change. UI thread.
#include "ui/core/Gdi.h"

class CBroltMemDC : public CDC {
public:
    CBroltMemDC(CDC* target, const CRect& rect);
    ~CBroltMemDC() override;
    CBroltMemDC(const CBroltMemDC&) = delete;
    CBroltMemDC& operator=(const CBroltMemDC&) = delete;

private:
    CDC* m_target;
    CRect m_rect;
    CBitmap m_bitmap;
    CBitmap* m_oldBitmap = nullptr;
    bool m_memoryDc = false;
};
