/*
 * Converts one row of packed B,G,R pixels to opaque ARGB. An SSSE3 path shuffles four pixels at a
 * time, and the plain loop handles the row's tail and processors without SSSE3.
 */
#include "av/convert/PackedToArgb.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MELNO_CONVERT_X86 1
#endif

namespace melno::av {

void Bgr24RowToArgbPlain(const std::uint8_t* bgr, std::uint32_t* argb, int width)
{
    for (int x = 0; x < width; ++x, bgr += 3)
        argb[x] = 0xff000000u | std::uint32_t(bgr[2]) << 16 | std::uint32_t(bgr[1]) << 8 | bgr[0];
}

#ifdef MELNO_CONVERT_X86
namespace {

#pragma GCC push_options
#pragma GCC target("ssse3")
// Four pixels per shuffle; each 16-byte load ends inside the row.
void RowSsse3(const std::uint8_t* bgr, std::uint32_t* argb, int width)
{
    // Index -1 zeroes the byte where alpha goes; the OR with opaque then sets it to 0xff.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int x = 0;
    // Each load reads bytes 3x..3x+15, so x + 6 <= width keeps them inside the row's 3*width
    // bytes. At width 6 the one load ends at byte 15 of 18; at width 5 nothing is loaded.
    for (; x + 6 <= width; x += 4, bgr += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(argb + x),
                         _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)), spread),
                                      opaque));
    // The remaining pixels go through the plain loop: 2 to 5 of them once width is 6 or more.
    Bgr24RowToArgbPlain(bgr, argb + x, width - x);
}
#pragma GCC pop_options

} // namespace
#endif

void Bgr24RowToArgb(const std::uint8_t* bgr, std::uint32_t* argb, int width)
{
#ifdef MELNO_CONVERT_X86
    // Checked once, on the first call.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3)
        return RowSsse3(bgr, argb, width);
#endif
    Bgr24RowToArgbPlain(bgr, argb, width);
}

} // namespace melno::av
