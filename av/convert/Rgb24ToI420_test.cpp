/*
 * Checks ConvertRgb24ToI420 against fixed BT.601 values and against a pixel-by-pixel reference.
 * Solid 2 x 2 colours in both byte orders pin the luma and chroma weights. Small hand-built
 * pictures check negative strides, swapped chroma plane pointers, odd-size cropping with guard
 * bytes, and refusal of bad arguments. A random sweep over sizes, paddings, row orders, byte
 * orders and both kernels compares whole output buffers, padding included, with ReferenceConvert.
 */
#include "av/convert/Rgb24ToI420.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <vector>

using melno::av::ConvertKernel;
using melno::av::ConvertRgb24ToI420;
using melno::av::PixelOrder;

namespace {

// One converted colour: the luma value shared by all four pixels of a solid 2 x 2 picture, and its
// single U and V values.
struct Yuv { int y, u, v; };

// A 2 x 2 picture of one colour, top-down, contiguous.
Yuv ConvertSolid(std::array<std::uint8_t, 3> pixel, PixelOrder order)
{
    // Four copies of the pixel make 12 bytes, which is two rows of 6 bytes each, matching the
    // stride of 6 passed below.
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 4; ++i)
        rgb.insert(rgb.end(), pixel.begin(), pixel.end());
    // Output layout is exactly I420Size(2, 2) = 6 bytes: luma at 0 to 3 with stride 2, U at 4 and
    // V at 5, each with stride 1.
    std::array<std::uint8_t, 6> out{};
    EXPECT_TRUE(ConvertRgb24ToI420(rgb.data(), 2, 2, 6, order, out.data(), 2, out.data() + 4, 1, out.data() + 5, 1));
    // A solid colour must give four equal luma bytes, so out[0] can stand for the whole block.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(out[i], out[0]);
    return {out[0], out[4], out[5]};
}

struct ColourCase {
    const char* name;
    std::array<std::uint8_t, 3> bytes;
    PixelOrder order;
    Yuv want;
};

class Colours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Colours, MatchBt601)
{
    const ColourCase& c = GetParam();
    const Yuv got = ConvertSolid(c.bytes, c.order);
    // Worked example for rgbRed: Y = ((66*255 + 128) >> 8) + 16 = 82, U = ((-38*255 + 128) >> 8) +
    // 128 = 90 because the arithmetic shift rounds -37.4 down to -38, and V = ((112*255 + 128) >>
    // 8) + 128 = 240.
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.u, c.want.u);
    EXPECT_EQ(got.v, c.want.v);
}

// Red must weigh 66 and blue 25 in luma whatever the byte order: pure red is Y 82, pure blue Y 41.
INSTANTIATE_TEST_SUITE_P(
    Rgb24ToI420, Colours,
    ::testing::Values(ColourCase{"black", {0, 0, 0}, PixelOrder::Rgb, {16, 128, 128}},
                      ColourCase{"white", {255, 255, 255}, PixelOrder::Bgr, {235, 128, 128}},
                      ColourCase{"rgbRed", {255, 0, 0}, PixelOrder::Rgb, {82, 90, 240}},
                      ColourCase{"rgbGreen", {0, 255, 0}, PixelOrder::Rgb, {144, 54, 34}},
                      ColourCase{"rgbBlue", {0, 0, 255}, PixelOrder::Rgb, {41, 240, 110}},
                      ColourCase{"bgrRed", {0, 0, 255}, PixelOrder::Bgr, {82, 90, 240}},
                      ColourCase{"bgrGreen", {0, 255, 0}, PixelOrder::Bgr, {144, 54, 34}},
                      ColourCase{"bgrBlue", {255, 0, 0}, PixelOrder::Bgr, {41, 240, 110}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rgb24ToI420, NegativeStrideReadsBottomUpImageUpright)
{
    // Bottom-up 2 x 2: memory row 0 is the picture's bottom row (blue, black), row 1 its top (red, white).
    const std::uint8_t bottomUp[] = {255, 0, 0, 0, 0, 0, /* top: */ 0, 0, 255, 255, 255, 255};
    std::array<std::uint8_t, 6> out{};
    // The source pointer is the top picture row at bottomUp + 6, and stride -6 steps back to
    // memory row 0, so picture row 1 is the blue and black row.
    ASSERT_TRUE(ConvertRgb24ToI420(bottomUp + 6, 2, 2, -6, PixelOrder::Bgr, out.data(), 2, out.data() + 4, 1,
                                   out.data() + 5, 1));
    // Luma comes out top-left, top-right, bottom-left, bottom-right: red 82, white 235, blue 41,
    // black 16.
    EXPECT_EQ((std::array<int, 4>{out[0], out[1], out[2], out[3]}), (std::array<int, 4>{82, 235, 41, 16}));
    EXPECT_EQ(out[4], 90);  // U from the top-left pixel (red)
    EXPECT_EQ(out[5], 110); // V from the pixel below it (blue)
}

TEST(Rgb24ToI420, CaptureLibraryLayoutKeepsItsResults)
{
    // The capture library's exported conversion: R,G,B bytes, bottom-up rows, and the plane of the
    // odd rows' red-difference values before the plane of the blue-difference values.
    const std::uint8_t bottomUp[] = {255, 0, 0, 9, 9, 9, /* top row: */ 0, 255, 0, 7, 7, 7};
    std::array<std::uint8_t, 6> out{};
    std::uint8_t* second = out.data() + 4;
    std::uint8_t* third = out.data() + 5;
    // The plane pointers are passed swapped: planeU gets offset 5 and planeV gets offset 4. The
    // value from the top-left pixel therefore lands at offset 5, and the value from the pixel
    // below it lands at offset 4.
    ASSERT_TRUE(ConvertRgb24ToI420(bottomUp + 6, 2, 2, -6, PixelOrder::Rgb, out.data(), 2, third, 1, second, 1));
    // Green luma is ((129*255 + 128) >> 8) + 16 = 144.
    EXPECT_EQ(out[0], 144); // top-left: green
    EXPECT_EQ(out[2], 82);  // bottom-left: red
    // Green U is ((-74*255 + 128) >> 8) + 128 = -74 + 128 = 54.
    EXPECT_EQ(*third, 54);  // from the top-left pixel (green)
    EXPECT_EQ(*second, 240); // from the bottom-left pixel (red)
}

TEST(Rgb24ToI420, OddSizeConvertsTheEvenPartOnlyAndStaysInsideItsPlanes)
{
    // 3 x 3 grey picture with padded rows; the destination is sized for 2 x 2 plus a guard band.
    const int stride = 12;
    // Each row is 12 bytes: 9 bytes of pixels, then 3 bytes of padding.
    std::vector<std::uint8_t> rgb(3 * stride, 128);
    // The 6 plane bytes are followed by 16 guard bytes. All start at 0xEE, so any write outside
    // the 2 x 2 planes is detected.
    std::vector<std::uint8_t> out(6 + 16, 0xEE);
    ASSERT_TRUE(ConvertRgb24ToI420(rgb.data(), 3, 3, stride, PixelOrder::Rgb, out.data(), 2, out.data() + 4, 1,
                                   out.data() + 5, 1));
    // Grey 128 gives Y = ((220*128 + 128) >> 8) + 16 = 110 + 16 = 126. The chroma weights each sum
    // to zero, so U and V stay 128.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], 126);
    EXPECT_EQ(out[4], 128);
    EXPECT_EQ(out[5], 128);
    for (std::size_t i = 6; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xEE) << "byte " << i << " written past the planes";
}

TEST(Rgb24ToI420, RefusesUnusableArguments)
{
    std::vector<std::uint8_t> rgb(64 * 3, 0), out(64, 0);
    std::uint8_t* y = out.data();
    struct Case { const std::uint8_t* src; int w, h; std::ptrdiff_t stride; std::uint8_t* luma; int lumaStride; };
    // In order: null source; width 1 and height 1, which crop to zero; 0 x 0; negative width;
    // stride 5, shorter than the 6-byte row; null luma; luma stride 3, below the width 4.
    const Case cases[] = {
        {nullptr, 2, 2, 6, y, 2},  {rgb.data(), 1, 4, 6, y, 2}, {rgb.data(), 4, 1, 12, y, 4},
        {rgb.data(), 0, 0, 6, y, 2}, {rgb.data(), -2, 2, 6, y, 2}, {rgb.data(), 2, 2, 5, y, 2},
        {rgb.data(), 2, 2, 6, nullptr, 2}, {rgb.data(), 4, 2, 12, y, 3},
    };
    for (const Case& c : cases) {
        // Refilling before each case lets each case show on its own that nothing was written.
        out.assign(out.size(), 0xEE);
        // The chroma planes at y + 32 and y + 48 with stride 4 are valid in every case, so only
        // the listed argument is unusable.
        EXPECT_FALSE(ConvertRgb24ToI420(c.src, c.w, c.h, c.stride, PixelOrder::Rgb, c.luma, c.lumaStride, y + 32, 4,
                                        y + 48, 4));
        EXPECT_EQ(out[0], 0xEE);
    }
}

// The formulas written out once more, pixel by pixel, as the reference for the row code.
void ReferenceConvert(const std::uint8_t* source, int width, int height, std::ptrdiff_t stride, PixelOrder order,
                      std::uint8_t* luma, int lumaStride, std::uint8_t* u, int strideU, std::uint8_t* v, int strideV)
{
    // The red byte is at index 0 for RGB and 2 for BGR, blue is at the other end, and green is
    // always at index 1.
    const int red = order == PixelOrder::Rgb ? 0 : 2, blue = 2 - red;
    // Crops an odd last column or row exactly as the function under test does.
    width &= ~1;
    height &= ~1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = source + y * stride + 3 * x;
            const int r = p[red], g = p[1], b = p[blue];
            luma[y * lumaStride + x] = std::uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            // U comes from even rows and V from odd rows, both at even columns and chroma row y /
            // 2, so V comes from the pixel directly below the U pixel.
            if (x % 2 == 0 && y % 2 == 0)
                u[y / 2 * strideU + x / 2] = std::uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            if (x % 2 == 0 && y % 2 == 1)
                v[y / 2 * strideV + x / 2] = std::uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
}

TEST(Rgb24ToI420, VectorRowsMatchTheFormulasOnRandomPictures)
{
    std::printf("row code: %s\n", melno::av::ConvertKernelName());
    // The fixed seed makes the random pictures the same on every run.
    std::mt19937 random(39);
    // Widths below, at and past the vector groups (8 and 16 chroma values, 16 pixels), odd and even.
    const int widths[] = {2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 97, 641};
    const int heights[] = {2, 3, 5, 8};
    for (int width : widths)
        for (int height : heights)
            for (PixelOrder order : {PixelOrder::Rgb, PixelOrder::Bgr})
                for (int padding : {0, 5})
                    for (bool bottomUp : {false, true})
                        for (ConvertKernel kernel : {ConvertKernel::Best, ConvertKernel::Plain}) {
                            SCOPED_TRACE(testing::Message() << width << "x" << height << " padding " << padding
                                                            << (bottomUp ? " bottom-up" : " top-down")
                                                            << (order == PixelOrder::Rgb ? " rgb" : " bgr")
                                                            << (kernel == ConvertKernel::Best ? " best" : " plain"));
                            const std::ptrdiff_t rowBytes = 3 * width + padding;
                            // Exactly the picture's bytes: a read past them is ASan's to report.
                            std::vector<std::uint8_t> picture(std::size_t(rowBytes) * height - padding);
                            for (auto& byte : picture)
                                byte = std::uint8_t(random());
                            // For bottom-up, reading starts at the last row in memory and walks
                            // backwards with the negative stride.
                            const std::uint8_t* first = bottomUp ? picture.data() + rowBytes * (height - 1)
                                                                 : picture.data();
                            const std::ptrdiff_t stride = bottomUp ? -rowBytes : rowBytes;
                            // The destination strides exceed the cropped widths by 3 and 2 bytes.
                            // Those bytes stay 0xEE in want, so comparing whole buffers also
                            // catches writes into padding. For example, width 17 gives even 16,
                            // lumaStride 19 and chromaStride 10.
                            const int even = width & ~1, lumaStride = even + 3, chromaStride = even / 2 + 2;
                            const std::size_t lumaSize = std::size_t(lumaStride) * height;
                            // Uses (height + 1) / 2 chroma rows. For height 5 that is three rows
                            // while only two are written; the extra row stays 0xEE in both
                            // buffers.
                            const std::size_t chromaSize = std::size_t(chromaStride) * ((height + 1) / 2);
                            std::vector<std::uint8_t> want(lumaSize + 2 * chromaSize, 0xEE), got = want;
                            ReferenceConvert(first, width, height, stride, order, want.data(), lumaStride,
                                             want.data() + lumaSize, chromaStride, want.data() + lumaSize + chromaSize,
                                             chromaStride);
                            ASSERT_TRUE(ConvertRgb24ToI420(first, width, height, stride, order, got.data(),
                                                           lumaStride, got.data() + lumaSize, chromaStride,
                                                           got.data() + lumaSize + chromaSize, chromaStride, kernel));
                            // ASSERT stops at the first mismatching combination, and the scoped
                            // trace names it.
                            ASSERT_EQ(got, want);
                        }
}

} // namespace
