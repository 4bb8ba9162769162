#pragma once
// Packed 24-bit RGB to planar I420 (BT.601, limited range, integer weights).
//
// One kernel for every caller: the live video encoder reads the camera's B,G,R pixels, the capture
// library's exported conversion reads R,G,B. Chroma is point-sampled from each 2 x 2 block: U from
// its top-left pixel, V from the pixel below that one.
#include <cstddef>
#include <cstdint>

namespace melno::av {

// Byte order of one packed pixel in memory.
enum class PixelOrder { Rgb, Bgr };

// Which row code converts: the vector code the processor supports (SSSE3 on x86), or the plain
// loops everywhere. Both give the same bytes; Plain is there to compare and measure them.
enum class ConvertKernel { Best, Plain };

// The row code ConvertKernel::Best uses on this processor: "ssse3" or "plain".
const char* ConvertKernelName();

// Size in bytes of a contiguous I420 picture (luma, then U, then V) for an even width and height.
constexpr std::size_t I420Size(int width, int height)
{
    const std::size_t area = std::size_t(width) * std::size_t(height);
    return area + area / 2;
}

// Converts the picture at `source` into three planes. `sourceStride` is the distance in bytes from
// one picture row to the next, top row first; pass the address of the last row in memory and a
// negative stride to read a bottom-up image upright. Only the even-sized top-left part is
// converted: an odd last column or row is cropped, so the destination must hold
// (width & ~1) x (height & ~1) luma values and a quarter of that per chroma plane.
// Returns false, writing nothing, for null pointers, a cropped size below 2 x 2, a source stride
// shorter than a row, or destination strides shorter than the cropped widths.
bool ConvertRgb24ToI420(const std::uint8_t* source, int width, int height, std::ptrdiff_t sourceStride,
                        PixelOrder order, std::uint8_t* luma, int lumaStride, std::uint8_t* planeU,
                        int strideU, std::uint8_t* planeV, int strideV,
                        ConvertKernel kernel = ConvertKernel::Best);

} // namespace melno::av
