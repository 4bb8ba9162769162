#pragma once
// One row of packed 24-bit B,G,R pixels to opaque 32-bit ARGB values (0xffRRGGBB), the layout the
// window kit's surfaces draw. SSSE3 on processors that have it, the same values either way.
#include <cstdint>

namespace melno::av {

void Bgr24RowToArgb(const std::uint8_t* bgr, std::uint32_t* argb, int width);

// The plain loop, for comparison.
void Bgr24RowToArgbPlain(const std::uint8_t* bgr, std::uint32_t* argb, int width);

} // namespace melno::av
