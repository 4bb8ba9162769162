/*
 * Checks RGB24_TO_YUV_I420 on tiny pictures: exact bytes for uniform 2x2 colours, and which source
 * pixel feeds each chroma plane of a bottom-up picture. It also checks how many destination bytes
 * are cleared, and that bad arguments are refused with nothing written. Convert prefills its
 * destination with 0xee so that any stray write stands out.
 */
#include <gtest/gtest.h>

#include <vector>

#include "mediacapture/source/TDXColorSpaceConvert.h"

using namespace TDXCapture;

namespace {

std::vector<BYTE> Convert(const std::vector<BYTE>& source, std::uint32_t width, std::uint32_t height,
                          unsigned long clear, unsigned long* size = nullptr) {
  // Sized to the larger of the clear count and the I420 size, plus four sentinel bytes. Example:
  // 2x2 with clear 10 gives max(10, 6) + 4 = 14 bytes.
  std::vector<BYTE> out(std::max<std::size_t>(clear, width * height * 3 / 2) + 4, 0xee);
  unsigned long n = clear;
  EXPECT_TRUE(TDXColorSpaceConvert::RGB24_TO_YUV_I420(source.data(), width, height, out.data(), &n));
  if (size) *size = n;
  return out;
}

TEST(TDXColorSpaceConvert, ExactValuesOfUniformPictures) {
  struct Case {
    BYTE p0, p1, p2;
    BYTE luma, second, third;
  };
  // One colour over a 2 x 2 picture: four luma values, then the second and the third plane.
  for (const Case& c : {Case{0, 0, 0, 16, 128, 128}, Case{255, 255, 255, 235, 128, 128},
                        Case{255, 0, 0, 82, 240, 90}, Case{0, 0, 255, 41, 110, 240}, Case{0, 255, 0, 144, 34, 54}}) {
    std::vector<BYTE> source;
    for (int i = 0; i < 4; ++i) source.insert(source.end(), {c.p0, c.p1, c.p2});
    unsigned long size = 0;
    // A 2x2 picture yields six bytes: four luma, then one byte in each chroma plane.
    std::vector<BYTE> out = Convert(source, 2, 2, 6, &size);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + 6),
              (std::vector<BYTE>{c.luma, c.luma, c.luma, c.luma, c.second, c.third}))
        << int(c.p0) << "," << int(c.p1) << "," << int(c.p2);
  }
}

TEST(TDXColorSpaceConvert, ChromaComesFromTheTopLeftPixelAndTheOneBelowIt) {
  // Bottom-up: the first source row is the picture's bottom row.
  std::vector<BYTE> source = {0, 255, 0, 0, 0, 0,     // bottom row: green, black
                              255, 0, 0, 0, 0, 0};    // top row: red, black
  // A clear count of 0 clears nothing, yet the six output bytes are still written.
  std::vector<BYTE> out = Convert(source, 2, 2, 0);
  EXPECT_EQ(out[0], 82) << "top-left luma first";
  EXPECT_EQ(out[2], 144);
  EXPECT_EQ(out[4], 34) << "second plane from the bottom-left (green) pixel";
  EXPECT_EQ(out[5], 90) << "third plane from the top-left (red) pixel";
}

TEST(TDXColorSpaceConvert, ClearsTheEntrySizeAndRefusesOddSizes) {
  std::vector<BYTE> source(2 * 2 * 3, 0);
  std::vector<BYTE> out = Convert(source, 2, 2, 10);
  // With clear 10 the bytes 6 through 9 beyond the 6-byte picture are zeroed, and byte 10 keeps
  // its sentinel.
  EXPECT_EQ(std::vector<BYTE>(out.begin() + 6, out.begin() + 10), std::vector<BYTE>(4, 0));
  EXPECT_EQ(out[10], 0xee);

  std::vector<BYTE> odd(3 * 3 * 3, 0), target(64, 0xee);
  unsigned long size = 64;
  EXPECT_FALSE(TDXColorSpaceConvert::RGB24_TO_YUV_I420(odd.data(), 3, 3, target.data(), &size));
  // A refused call leaves *size as it was on entry.
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(target, std::vector<BYTE>(64, 0xee)) << "nothing written";
  EXPECT_FALSE(TDXColorSpaceConvert::RGB24_TO_YUV_I420(odd.data(), 2, 3, target.data(), &size));
  EXPECT_FALSE(TDXColorSpaceConvert::RGB24_TO_YUV_I420(nullptr, 2, 2, target.data(), &size));
  EXPECT_FALSE(TDXColorSpaceConvert::RGB24_TO_YUV_I420(odd.data(), 0, 2, target.data(), &size));
}

}  // namespace
