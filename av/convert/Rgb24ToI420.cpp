#include "av/convert/Rgb24ToI420.h"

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

template <PixelOrder Order>
void LumaRow(const std::uint8_t* __restrict row, std::uint8_t* __restrict out, int width)
{
    using L = Layout<Order>;
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = row + 3 * x;
        out[x] = Luma(p[L::kRed], p[1], p[L::kBlue]);
    }
}

template <PixelOrder Order, bool IsU>
void ChromaRow(const std::uint8_t* __restrict row, std::uint8_t* __restrict out, int chromaWidth)
{
    using L = Layout<Order>;
    for (int x = 0; x < chromaWidth; ++x) {
        const std::uint8_t* p = row + 6 * x;
        const int r = p[L::kRed], g = p[1], b = p[L::kBlue];
        out[x] = IsU ? ChromaU(r, g, b) : ChromaV(r, g, b);
    }
}

template <PixelOrder Order>
void Convert(const std::uint8_t* source, int width, int height, std::ptrdiff_t stride, std::uint8_t* luma,
             int lumaStride, std::uint8_t* planeU, int strideU, std::uint8_t* planeV, int strideV)
{
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* top = source + std::ptrdiff_t(y) * stride;
        const std::uint8_t* below = top + stride;
        LumaRow<Order>(top, luma + std::ptrdiff_t(y) * lumaStride, width);
        LumaRow<Order>(below, luma + std::ptrdiff_t(y + 1) * lumaStride, width);
        ChromaRow<Order, true>(top, planeU + std::ptrdiff_t(y / 2) * strideU, width / 2);
        ChromaRow<Order, false>(below, planeV + std::ptrdiff_t(y / 2) * strideV, width / 2);
    }
}

} // namespace

bool ConvertRgb24ToI420(const std::uint8_t* source, int width, int height, std::ptrdiff_t sourceStride,
                        PixelOrder order, std::uint8_t* luma, int lumaStride, std::uint8_t* planeU,
                        int strideU, std::uint8_t* planeV, int strideV)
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
                                 planeV, strideV);
    else
        Convert<PixelOrder::Bgr>(source, evenWidth, evenHeight, sourceStride, luma, lumaStride, planeU, strideU,
                                 planeV, strideV);
    return true;
}

} // namespace melno::av
