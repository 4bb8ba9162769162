/*
 * Tests the bilinear scaler, the widening of three-byte pixels and the GDI sample renderer's
 * target and frame checks. The free functions are checked against fixed values and against each
 * other: BilinearScale run on widened pixels is the reference that BilinearScalePacked must match
 * exactly. The fixture registers a TestFrameTarget under a made-up window handle before each test
 * and unregisters it afterwards. SetTarget can therefore find a target, and what Render draws can
 * be read back from that target's last* fields.
 */
#include "playerengine/GdiSampleRenderer.h"

#include <gtest/gtest.h>

#include "playerengine/TestFrameTarget.h"

namespace melno::player {
namespace {

using testing::TestFrameTarget;

// The two step values are compared as fixed numbers. The source is filled from a product of each
// pixel's index, so neighbouring pixels differ.
TEST(BilinearScaleTest, StepsAndCornerPixel) {
  EXPECT_EQ(ScaleStep(640, 320), 130867);
  EXPECT_EQ(ScaleStep(480, 240), 130798);
  std::vector<std::uint32_t> source(640 * 480), destination(320 * 240);
  // Setting the top byte of every source pixel to 0xFF lets the loop below require 255 in every
  // output pixel's top byte.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
  BilinearScale({640, 480, 640 * 4, reinterpret_cast<std::uint8_t*>(source.data())},
                {320, 240, 320 * 4, reinterpret_cast<std::uint8_t*>(destination.data())});
  // The top-left output sits on the top-left source sample, so it must come through unchanged.
  EXPECT_EQ(destination[0], source[0]);
  for (const std::uint32_t pixel : destination) ASSERT_EQ(pixel >> 24, 0xFFu) << "the fourth byte stays 255";
}

TEST(BilinearScaleTest, InterpolatesAcrossThenDownTruncatingEachStep) {
  // Channel values 1, 2 / 2, 3 at the middle (fx = fy = 128): across gives 1 and 2, down gives 1.
  // A single weighted sum would give 2.
  const std::uint32_t source[4] = {0x01010101, 0x02020202, 0x02020202, 0x03030303};
  // A 2x2 source is scaled to 4x4. Index 2*4+2 is row 2, column 2, the point the comment above
  // places halfway between all four source pixels.
  std::uint32_t destination[16] = {};
  BilinearScale({2, 2, 8, reinterpret_cast<std::uint8_t*>(const_cast<std::uint32_t*>(source))},
                {4, 4, 16, reinterpret_cast<std::uint8_t*>(destination)});
  // All four channels hold the same values, so each channel goes through the same two truncations
  // and ends at 1.
  EXPECT_EQ(destination[2 * 4 + 2], 0x01010101u);
}

// Each case has a side one pixel long, so the scaler has no second sample along that axis. A
// one-colour source must still fill every output pixel with that colour.
TEST(BilinearScaleTest, OnePixelWideOrHighSourcesUseTheEdge) {
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{1, 5}, Case{5, 1}, Case{1, 1}}) {
    // The 7x3 output enlarges one axis of each source. For the 1x5 case it also shrinks the other.
    std::vector<std::uint32_t> source(std::size_t(c.width) * c.height, 0xFF204060u), destination(7 * 3);
    BilinearScale({c.width, c.height, c.width * 4, reinterpret_cast<std::uint8_t*>(source.data())},
                  {7, 3, 7 * 4, reinterpret_cast<std::uint8_t*>(destination.data())});
    for (const std::uint32_t pixel : destination) EXPECT_EQ(pixel, 0xFF204060u) << c.width << "x" << c.height;
  }
}

// Scales the same input twice: once after widening the packed pixels to four bytes, once straight
// from the packed buffer. The two outputs must agree pixel for pixel.
TEST(BilinearScaleTest, PackedPathEqualsWideningFirst) {
  struct Case {
    int sw, sh, dw, dh;
    bool swap;
  };
  // The cases are a 2:1 shrink, an odd-sized enlargement with the byte order swapped, and sources
  // one pixel wide and one pixel high.
  for (const Case& c : {Case{640, 480, 320, 240, false}, Case{7, 5, 13, 11, true}, Case{1, 3, 4, 4, false},
                        Case{33, 1, 8, 2, false}}) {
    std::vector<std::uint8_t> packed(std::size_t(c.sw) * c.sh * 3);
    // The fill changes from byte to byte, so a channel read from the wrong offset shows up as a
    // mismatch.
    for (std::size_t i = 0; i < packed.size(); ++i) packed[i] = std::uint8_t(i * 131 + (i >> 7));
    std::vector<std::uint32_t> wide(std::size_t(c.sw) * c.sh), expected(std::size_t(c.dw) * c.dh),
        actual(expected.size());
    WidenPixels(packed.data(), wide.data(), wide.size(), c.swap);
    BilinearScale({c.sw, c.sh, c.sw * 4, reinterpret_cast<std::uint8_t*>(wide.data())},
                  {c.dw, c.dh, c.dw * 4, reinterpret_cast<std::uint8_t*>(expected.data())});
    // The packed row stride is the width times three, with no padding at the row ends.
    BilinearScalePacked(packed.data(), c.sw, c.sh, c.sw * 3, c.swap,
                        {c.dw, c.dh, c.dw * 4, reinterpret_cast<std::uint8_t*>(actual.data())});
    EXPECT_EQ(actual, expected) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
  }
}

TEST(WidenPixelsTest, EveryPixelGetsAnOpaqueFourthByte) {
  const std::uint8_t in[6] = {1, 2, 3, 4, 5, 6};
  std::uint32_t out[2] = {};
  // Without the swap, the three bytes go to the low three bytes in order: 1, 2, 3 becomes
  // 0xFF030201.
  WidenPixels(in, out, 2, false);
  EXPECT_EQ(out[0], 0xFF030201u);
  EXPECT_EQ(out[1], 0xFF060504u);
  // With the swap, the byte order reverses: 4, 5, 6 becomes 0xFF040506.
  WidenPixels(in, out, 2, true);
  EXPECT_EQ(out[1], 0xFF040506u);
}

class GdiSampleRendererTest : public ::testing::Test {
 protected:
  // Registering the shared target under the fake handle is what lets SetTarget accept that handle.
  // TearDown removes it so the next test starts without one.
  void SetUp() override { RegisterFrameTarget(m_window, m_target); }
  void TearDown() override { UnregisterFrameTarget(m_window); }
  // Fills in only width, height and image size, at three bytes per pixel.
  BITMAPINFOHEADER Header(int width, int height) {
    BITMAPINFOHEADER header;
    header.biWidth = width;
    header.biHeight = height;
    header.biSizeImage = width * height * 3;
    return header;
  }
  // A made-up handle value; only its registration in SetUp makes it usable as a target.
  HWND m_window = reinterpret_cast<HWND>(std::uintptr_t{0x2000});
  std::shared_ptr<TestFrameTarget> m_target = std::make_shared<TestFrameTarget>();
  CGDISampleRenderer m_renderer;
};

TEST_F(GdiSampleRendererTest, RenderNeedsATargetAndAWholeFrame) {
  const auto header = Header(4, 2);
  ASSERT_TRUE(m_renderer.Init(&header, nullptr, false));
  std::vector<std::uint8_t> frame(4 * 2 * 3, 9);
  EXPECT_FALSE(m_renderer.Render(frame.data(), frame.size())) << "no target yet";
  const RECT area{8, 4, 16, 8};
  ASSERT_TRUE(m_renderer.SetTarget(m_window, &area));
  // One byte short of the 4*2*3 = 24 the frame needs must be refused.
  EXPECT_FALSE(m_renderer.Render(frame.data(), frame.size() - 1)) << "short frame";
  EXPECT_FALSE(m_renderer.Render(nullptr, frame.size()));
  ASSERT_TRUE(m_renderer.Render(frame.data(), frame.size()));
  // The picture lands at the area's left and top, 8 and 4, and is drawn 16 - 8 = 8 pixels wide.
  EXPECT_EQ(m_target->lastLeft, 8);
  EXPECT_EQ(m_target->lastTop, 4);
  EXPECT_EQ(m_target->lastWidth, 8);
  // Every source byte is 9, so the last pixel widens to 0xFF090909.
  EXPECT_EQ(m_target->lastPixels.back(), 0xFF090909u);
}

TEST_F(GdiSampleRendererTest, TargetChangesAndRefusals) {
  const auto header = Header(4, 2);
  ASSERT_TRUE(m_renderer.Init(&header, nullptr, false));
  const RECT area{0, 0, 8, 8};
  ASSERT_TRUE(m_renderer.SetTarget(m_window, &area));
  // Records the fill count after the first SetTarget, so the repeat below can show that it adds no
  // fill.
  const int fills = m_target->blackFills;
  EXPECT_TRUE(m_renderer.SetTarget(m_window, &area)) << "unchanged";
  EXPECT_EQ(m_target->blackFills, fills) << "an unchanged target is not cleared";
  // This area has zero width, because left and right are both 4.
  const RECT empty{4, 4, 4, 8};
  EXPECT_FALSE(m_renderer.SetTarget(m_window, &empty));
  // A handle with no registered target stands for a window that no longer exists.
  EXPECT_FALSE(m_renderer.SetTarget(reinterpret_cast<HWND>(std::uintptr_t{0x9999}), &area)) << "destroyed window";
  const RECT huge{0, 0, kMaxPictureSide + 1, 8};
  EXPECT_FALSE(m_renderer.SetTarget(m_window, &huge));
  std::vector<std::uint8_t> frame(4 * 2 * 3, 1);
  // The refused calls left the earlier target in place, so rendering still succeeds.
  EXPECT_TRUE(m_renderer.Render(frame.data(), frame.size())) << "the old target stays";

  // Init also refuses a source wider than kMaxPictureSide.
  const auto oversized = Header(kMaxPictureSide + 1, 2);
  EXPECT_FALSE(m_renderer.Init(&oversized, nullptr, false));
}

}  // namespace
}  // namespace melno::player
