#include "av/kernel/Decoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

using melno::kernel::PackedPictureConverter;
using melno::kernel::RowOrder;

constexpr std::uint8_t kDark = 40, kBright = 210;  // luma; both halves grey
constexpr std::size_t kGuard = 256;
constexpr std::uint8_t kGuardByte = 0xA5;

// A 4:2:0 picture in FFmpeg's padded layout: in the top half of the rows the left half is dark and
// the right half bright, in the bottom half the other way round. The lines' padding holds the
// colour of their right end, as a decoder's coded picture does past the visible width.
AVFrame* TwoToneFrame(int width, int height) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return nullptr;
  }
  for (int y = 0; y < height; ++y) {
    const bool top = y < height / 2;
    std::uint8_t* line = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
    for (int x = 0; x < frame->linesize[0]; ++x) line[x] = (x < width / 2) == top ? kDark : kBright;
  }
  for (int plane : {1, 2}) std::memset(frame->data[plane], 128, std::size_t(frame->linesize[plane]) * ((height + 1) / 2));
  return frame;
}

struct Case {
  int sourceWidth, sourceHeight, width, height;
};

// Pictures of widths that are and are not whole blocks of swscale's vector code, converted at their
// own size (the recorded-lesson player, a live picture the size of its window) and scaled: every
// row whole, its own pixels at both ends, in the order asked for, and not one byte written around
// the caller's picture.
TEST(PackedPictureConverter, WritesEveryRowWholeAndNothingOutsideThePicture) {
  const Case cases[] = {
      {840, 630, 840, 630},  // a lesson recorded at 840 x 630: 52.5 blocks of 16 pixels a row
      {842, 10, 842, 10},    {22, 8, 22, 8},   {320, 240, 320, 240},
      {640, 480, 842, 70},   {640, 480, 320, 240},
  };
  for (const Case& c : cases)
    for (const AVPixelFormat format : {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA})
      for (const RowOrder order : {RowOrder::TopDown, RowOrder::BottomUp}) {
        SCOPED_TRACE(std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " to " +
                     std::to_string(c.width) + "x" + std::to_string(c.height) +
                     (format == AV_PIX_FMT_BGRA ? " BGRA" : " BGR") +
                     (order == RowOrder::TopDown ? " top-down" : " bottom-up"));
        AVFrame* frame = TwoToneFrame(c.sourceWidth, c.sourceHeight);
        ASSERT_NE(frame, nullptr);
        PackedPictureConverter converter(format);
        const int bytesPerPixel = converter.BytesPerPixel();
        ASSERT_EQ(bytesPerPixel, format == AV_PIX_FMT_BGRA ? 4 : 3);
        const std::size_t row = std::size_t(c.width) * bytesPerPixel;
        std::vector<std::uint8_t> memory(kGuard + row * c.height + kGuard, kGuardByte);
        std::uint8_t* picture = memory.data() + kGuard;
        ASSERT_TRUE(converter.Convert(frame, c.width, c.height, order, picture));
        av_frame_free(&frame);

        for (std::size_t i = 0; i < kGuard; ++i) {
          ASSERT_EQ(memory[i], kGuardByte) << "written " << kGuard - i << " bytes before the picture";
          ASSERT_EQ(memory[kGuard + row * c.height + i], kGuardByte) << "written " << i + 1 << " bytes past the picture";
        }
        for (int y = 0; y < c.height; ++y) {
          const int sourceRow = order == RowOrder::TopDown ? y : c.height - 1 - y;
          if (sourceRow == c.height / 2 - 1 || sourceRow == c.height / 2) continue;  // the rows the halves blend in
          const bool top = sourceRow < c.height / 2;
          const std::uint8_t* first = picture + row * y;
          const std::uint8_t* last = first + row - bytesPerPixel;
          for (int channel = 0; channel < 3; ++channel) {
            ASSERT_EQ(first[channel] < 128, top) << "row " << y << " starts with " << int(first[channel]);
            ASSERT_EQ(last[channel] < 128, !top) << "row " << y << " ends with " << int(last[channel]);
          }
          if (bytesPerPixel == 4) ASSERT_EQ(first[3], 255) << "row " << y;
        }
      }
}

}  // namespace
