#pragma once
// What the kit's own tests share: pixel values and a window painted in one colour.
#include "ui/core/Kit.h"

#include <optional>

namespace melno::ui::test {

// A back-buffer pixel (0xAARRGGBB) of an opaque colour.
constexpr std::uint32_t Argb(COLORREF c)
{
    return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

// Paints its client area in one colour, with an optional square of another; counts its paints.
class Swatch : public CWnd {
public:
    explicit Swatch(COLORREF c) : colour(c) {}
    COLORREF colour;
    std::optional<CRect> square;
    COLORREF squareColour = RGB(255, 0, 0);
    int paints = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ERASEBKGND)
            return 1;
        if (message == WM_PAINT) {
            CPaintDC dc(this);
            CRect r;
            GetClientRect(&r);
            dc.FillSolidRect(r, colour);
            if (square)
                dc.FillSolidRect(*square, squareColour);
            ++paints;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

} // namespace melno::ui::test
