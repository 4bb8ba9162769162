#include "av/convert/Rgb24ToI420.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MELNO_CONVERT_X86 1
#endif

namespace melno::av {
namespace {

// Red and blue positions inside a pixel; green is always the middle byte.
template <PixelOrder Order> struct Layout;
template <> struct Layout<PixelOrder::Rgb> { static constexpr int kRed = 0, kBlue = 2; };
template <> struct Layout<PixelOrder::Bgr> { static constexpr int kRed = 2, kBlue = 0; };

// The sums are signed and >> rounds towards minus infinity; every result lies in 16..240.
inline std::uint8_t Luma(int r, int g, int b) { return std::uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
inline std::uint8_t ChromaU(int r, int g, int b) { return std::uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128); }
inline std::uint8_t ChromaV(int r, int g, int b) { return std::uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128); }

// The plain loops: the whole job on any processor, and the tail of each row after the vector code.
template <PixelOrder Order>
void LumaRow(const std::uint8_t* __restrict row, std::uint8_t* __restrict out, int from, int width)
{
    using L = Layout<Order>;
    for (int x = from; x < width; ++x) {
        const std::uint8_t* p = row + 3 * x;
        out[x] = Luma(p[L::kRed], p[1], p[L::kBlue]);
    }
}

template <PixelOrder Order, bool IsU>
void ChromaRow(const std::uint8_t* __restrict row, std::uint8_t* __restrict out, int from, int chromaWidth)
{
    using L = Layout<Order>;
    for (int x = from; x < chromaWidth; ++x) {
        const std::uint8_t* p = row + 6 * x;
        const int r = p[L::kRed], g = p[1], b = p[L::kBlue];
        out[x] = IsU ? ChromaU(r, g, b) : ChromaV(r, g, b);
    }
}

// One pass over a pair of rows: luma of both, U from the top row's even pixels, V from the lower
// row's. The vector rows convert whole groups and return how many values they wrote; the plain
// loops finish the rest.
struct RowKernels {
    int (*luma)(const std::uint8_t* row, std::uint8_t* out, int width);
    int (*chromaU)(const std::uint8_t* row, std::uint8_t* out, int chromaWidth);
    int (*chromaV)(const std::uint8_t* row, std::uint8_t* out, int chromaWidth);
};

int NoVectorRow(const std::uint8_t*, std::uint8_t*, int) { return 0; }

#ifdef MELNO_CONVERT_X86

// Byte shuffles that gather one colour channel of packed 3-byte pixels into 16-bit lanes (the high
// byte zero). Luma: 8 consecutive pixels from two loads at byte 0 and byte 8 of the group.
// Chroma: the 8 even pixels of 16 from three loads at bytes 0, 16 and 32. Index [channel][load].
struct ShuffleMasks {
    alignas(32) std::array<std::array<std::array<std::uint8_t, 16>, 2>, 3> luma{};
    alignas(32) std::array<std::array<std::array<std::uint8_t, 16>, 3>, 3> chroma{};

    constexpr ShuffleMasks()
    {
        for (int channel = 0; channel < 3; ++channel) {
            for (auto& mask : luma[channel])
                mask.fill(0x80);
            for (auto& mask : chroma[channel])
                mask.fill(0x80);
            for (int lane = 0; lane < 8; ++lane) {
                const int lumaByte = 3 * lane + channel; // 0..23; loads cover 0..15 and 8..23
                const int lumaLoad = lumaByte < 16 ? 0 : 1;
                luma[channel][lumaLoad][2 * lane] = std::uint8_t(lumaByte - 8 * lumaLoad);
                const int chromaByte = 6 * lane + channel; // 0..44; loads cover 0..47 in three
                chroma[channel][chromaByte / 16][2 * lane] = std::uint8_t(chromaByte % 16);
            }
        }
    }
};

constexpr ShuffleMasks kMasks;

// Everything up to the pop is compiled for SSSE3 and only called once the processor says it has it.
#pragma GCC push_options
#pragma GCC target("ssse3")

inline __m128i Mask128(const std::array<std::uint8_t, 16>& mask)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask.data()));
}

// 8 luma values in 16-bit lanes from 8 pixels at `p`.
template <PixelOrder Order> inline __m128i Luma8(const std::uint8_t* p)
{
    using L = Layout<Order>;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const auto channel = [&](int c) {
        return _mm_or_si128(_mm_shuffle_epi8(a, Mask128(kMasks.luma[c][0])),
                            _mm_shuffle_epi8(b, Mask128(kMasks.luma[c][1])));
    };
    // At most 56100 + 128: the unsigned 16-bit sum cannot wrap.
    __m128i sum = _mm_mullo_epi16(channel(L::kRed), _mm_set1_epi16(66));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(channel(1), _mm_set1_epi16(129)));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(channel(L::kBlue), _mm_set1_epi16(25)));
    sum = _mm_add_epi16(sum, _mm_set1_epi16(128));
    return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

template <PixelOrder Order>
int LumaRowSsse3(const std::uint8_t* row, std::uint8_t* out, int width)
{
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i low = Luma8<Order>(row + 3 * x);
        const __m128i high = Luma8<Order>(row + 3 * x + 24);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
    return x;
}

// 8 chroma values in 16-bit lanes from the even pixels of the 16 at `p`: the signed sum of the
// channels' products (each within -28560..28688, so no 16-bit step overflows), >> 8 rounding down.
template <PixelOrder Order, bool IsU>
inline __m128i Chroma8(const std::uint8_t* p)
{
    using L = Layout<Order>;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const auto channel = [&](int k) {
        return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, Mask128(kMasks.chroma[k][0])),
                                         _mm_shuffle_epi8(b, Mask128(kMasks.chroma[k][1]))),
                            _mm_shuffle_epi8(c, Mask128(kMasks.chroma[k][2])));
    };
    const __m128i r = channel(L::kRed), g = channel(1), blue = channel(L::kBlue);
    // The positive weight first, then the two negative ones subtracted.
    const __m128i positive = IsU ? _mm_mullo_epi16(blue, _mm_set1_epi16(112)) : _mm_mullo_epi16(r, _mm_set1_epi16(112));
    const __m128i first = IsU ? _mm_mullo_epi16(r, _mm_set1_epi16(38)) : _mm_mullo_epi16(g, _mm_set1_epi16(94));
    const __m128i second = IsU ? _mm_mullo_epi16(g, _mm_set1_epi16(74)) : _mm_mullo_epi16(blue, _mm_set1_epi16(18));
    __m128i sum = _mm_add_epi16(positive, _mm_set1_epi16(128));
    sum = _mm_sub_epi16(_mm_sub_epi16(sum, first), second);
    return _mm_add_epi16(_mm_srai_epi16(sum, 8), _mm_set1_epi16(128));
}

template <PixelOrder Order, bool IsU>
int ChromaRowSsse3(const std::uint8_t* row, std::uint8_t* out, int chromaWidth)
{
    int x = 0;
    for (; x + 16 <= chromaWidth; x += 16) {
        const __m128i low = Chroma8<Order, IsU>(row + 6 * x);
        const __m128i high = Chroma8<Order, IsU>(row + 6 * x + 48);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
    for (; x + 8 <= chromaWidth; x += 8)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x),
                         _mm_packus_epi16(Chroma8<Order, IsU>(row + 6 * x), _mm_setzero_si128()));
    return x;
}

#pragma GCC pop_options

template <PixelOrder Order> constexpr RowKernels kSsse3{LumaRowSsse3<Order>, ChromaRowSsse3<Order, true>,
                                                        ChromaRowSsse3<Order, false>};

bool HasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

#endif

template <PixelOrder Order> constexpr RowKernels kPlain{NoVectorRow, NoVectorRow, NoVectorRow};

template <PixelOrder Order> const RowKernels& KernelsFor(ConvertKernel kernel)
{
#ifdef MELNO_CONVERT_X86
    if (kernel == ConvertKernel::Best && HasSsse3())
        return kSsse3<Order>;
#endif
    (void)kernel;
    return kPlain<Order>;
}

template <PixelOrder Order>
void Convert(const std::uint8_t* source, int width, int height, std::ptrdiff_t stride, std::uint8_t* luma,
             int lumaStride, std::uint8_t* planeU, int strideU, std::uint8_t* planeV, int strideV,
             ConvertKernel kernel)
{
    const RowKernels& rows = KernelsFor<Order>(kernel);
    const int chromaWidth = width / 2;
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* top = source + std::ptrdiff_t(y) * stride;
        const std::uint8_t* below = top + stride;
        std::uint8_t* lumaTop = luma + std::ptrdiff_t(y) * lumaStride;
        std::uint8_t* lumaBelow = lumaTop + lumaStride;
        std::uint8_t* u = planeU + std::ptrdiff_t(y / 2) * strideU;
        std::uint8_t* v = planeV + std::ptrdiff_t(y / 2) * strideV;
        LumaRow<Order>(top, lumaTop, rows.luma(top, lumaTop, width), width);
        LumaRow<Order>(below, lumaBelow, rows.luma(below, lumaBelow, width), width);
        ChromaRow<Order, true>(top, u, rows.chromaU(top, u, chromaWidth), chromaWidth);
        ChromaRow<Order, false>(below, v, rows.chromaV(below, v, chromaWidth), chromaWidth);
    }
}

} // namespace

const char* ConvertKernelName()
{
#ifdef MELNO_CONVERT_X86
    if (HasSsse3())
        return "ssse3";
#endif
    return "plain";
}

bool ConvertRgb24ToI420(const std::uint8_t* source, int width, int height, std::ptrdiff_t sourceStride,
                        PixelOrder order, std::uint8_t* luma, int lumaStride, std::uint8_t* planeU,
                        int strideU, std::uint8_t* planeV, int strideV, ConvertKernel kernel)
{
    if (!source || !luma || !planeU || !planeV)
        return false;
    const int evenWidth = width & ~1;
    const int evenHeight = height & ~1;
    if (evenWidth < 2 || evenHeight < 2)
        return false;
    const std::ptrdiff_t rowBytes = std::ptrdiff_t(3) * evenWidth;
    if (sourceStride < rowBytes && -sourceStride < rowBytes)
        return false;
    if (lumaStride < evenWidth || strideU < evenWidth / 2 || strideV < evenWidth / 2)
        return false;
    if (order == PixelOrder::Rgb)
        Convert<PixelOrder::Rgb>(source, evenWidth, evenHeight, sourceStride, luma, lumaStride, planeU, strideU,
                                 planeV, strideV, kernel);
    else
        Convert<PixelOrder::Bgr>(source, evenWidth, evenHeight, sourceStride, luma, lumaStride, planeU, strideU,
                                 planeV, strideV, kernel);
    return true;
}

} // namespace melno::av
