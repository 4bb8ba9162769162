#pragma once
// Skin pictures and off-screen drawing. UI thread.
//
// Skin PNGs are drawn with per-pixel alpha, which expects colours multiplied by alpha. TImage loads
// a picture and premultiplies a 32-bit one once, at load; PremultiplyAlpha (ui/core/Gdi.h) does the
// same for a picture loaded otherwise. Premultiplying twice darkens every pixel whose alpha is below 255.
#include "ui/core/Gdi.h"

#include <string>

class TImage : public CImage {
public:
    TImage() = default;
    // An empty path returns 0 and loads nothing. Otherwise the load's result (0 on success).
    long Load(std::wstring path);

private:
    // Kept for the class's layout; nothing reads them.
    std::wstring m_unused1, m_unused2, m_unused3;
};

// An off-screen surface over a target DC's clip box, copied to the target when flushed or
// destroyed; drawing uses the target's coordinates. (No printer targets exist here.)
class TMemoryDC : public CDC {
public:
    explicit TMemoryDC(CDC* target);
    ~TMemoryDC() override;
    void Flush();

private:
    CBitmap m_bitmap;
    CBitmap* m_oldBitmap = nullptr;
    CDC* m_target;
    CRect m_clipBox;
    bool m_flushed = false;
};

// Copies what `source` shows over `client` (a window's client rectangle) into `copy`, made a DC
// with a new compatible bitmap: the background a transparent control keeps to draw under its
// picture. False, nothing copied, when the bitmap cannot be made.
bool CopyBackground(CDC* source, const CRect& client, CDC& copy, CBitmap& bitmap);
