/*
 * Scales packed three-byte video frames bilinearly into 32-bit pixels and hands the result to a
 * window's frame target. Init records the source size and byte order. SetTarget finds the
 * IFrameTarget registered for the window and sizes m_picture to the target rectangle, and each
 * Render scales a whole frame into m_picture and calls Present. Init and Uninit both drop the
 * target, so SetTarget has to follow Init before Render succeeds. All scalers share ScaleStep's
 * 16.16 positions, use only the top eight bits of each fraction, and truncate every interpolation
 * step, in the SSE2 path and the portable one alike.
 */
#include "playerengine/GdiSampleRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "playerengine/EngineLog.h"

namespace melno::player {
namespace {

constexpr const char* kTag = "GDISampleRenderer";

// Interpolates the four bytes of two pixels by f/256, two bytes in each 16-bit lane: a lane holds
// at most 255 * 256, so nothing carries into the next, and each byte is truncated as the
// byte-wise form does.
inline std::uint32_t Lerp(std::uint32_t a, std::uint32_t b, std::uint32_t f) {
  // Worked example: channels 100 and 200 with f = 64 give (100*192 + 200*64) >> 8 = 32000 >> 8 =
  // 125. Callers pass f as (x >> 8) & 255, so g runs from 1 to 256.
  const std::uint32_t g = 256 - f;
  const std::uint32_t even = (((a & 0x00FF00FFu) * g + (b & 0x00FF00FFu) * f) >> 8) & 0x00FF00FFu;
  // The odd bytes are moved down eight bits to multiply, and each lane's product already holds the
  // wanted byte in its bits 8-15, which is where that byte belongs, so the mask alone replaces the
  // shift back.
  const std::uint32_t odd = (((a >> 8) & 0x00FF00FFu) * g + ((b >> 8) & 0x00FF00FFu) * f) & 0xFF00FF00u;
  return even | odd;
}

}  // namespace

std::int32_t ScaleStep(std::int32_t source, std::int32_t destination) {
  if (destination <= 0) return 0;
  // Maps destination 0 to source 0 with a spacing of (source - 1)/destination. For 4 to 8 the step
  // is (262144 - 65536) / 8 = 24576, that is 0.375, so column 7 lands at 172032: source pixel 2
  // with fraction (172032 >> 8) & 255 = 160. A destination of 0 or less gives 0.
  return static_cast<std::int32_t>((static_cast<std::int64_t>(source) * 65536 - 65536) / destination);
}

void BilinearScale(const Image& source, const Image& destination) {
  if (source.width <= 0 || source.height <= 0 || destination.width <= 0 || destination.height <= 0) return;
  const std::int64_t xstep = ScaleStep(source.width, destination.width);
  // The steps are held in 64 bits, so row * ystep and column * xstep are computed without 32-bit
  // overflow.
  const std::int64_t ystep = ScaleStep(source.height, destination.height);
  for (std::int32_t row = 0; row < destination.height; ++row) {
    const std::int64_t y = row * ystep;
    // The clamp keeps the row inside the source; sy1 repeats the last row, so a one-row source is
    // blended with itself.
    const std::int32_t sy = std::min<std::int32_t>(static_cast<std::int32_t>(y >> 16), source.height - 1);
    const std::int32_t sy1 = std::min(sy + 1, source.height - 1);
    // Only the top eight of the sixteen fraction bits are used, giving the 0-255 weight Lerp
    // takes.
    const auto fy = static_cast<std::uint32_t>((y >> 8) & 255);
    const auto* top = reinterpret_cast<const std::uint32_t*>(source.pixels + std::int64_t(sy) * source.stride);
    const auto* bottom = reinterpret_cast<const std::uint32_t*>(source.pixels + std::int64_t(sy1) * source.stride);
    auto* out = reinterpret_cast<std::uint32_t*>(destination.pixels + std::int64_t(row) * destination.stride);
    for (std::int32_t column = 0; column < destination.width; ++column) {
      const std::int64_t x = column * xstep;
      const std::int32_t sx = std::min<std::int32_t>(static_cast<std::int32_t>(x >> 16), source.width - 1);
      const std::int32_t sx1 = std::min(sx + 1, source.width - 1);
      const auto fx = static_cast<std::uint32_t>((x >> 8) & 255);
      // The two neighbours in each row are blended across by fx, then the two results down by fy,
      // each step truncated.
      out[column] = Lerp(Lerp(top[sx], top[sx1], fx), Lerp(bottom[sx], bottom[sx1], fx), fy);
    }
  }
}

namespace {

inline std::uint32_t Widen(const std::uint8_t* in, bool swap) {
  const std::uint32_t first = swap ? in[2] : in[0];
  const std::uint32_t third = swap ? in[0] : in[2];
  // Byte 0 goes to the low byte and byte 2 to the third, unless swap exchanges them; the fourth
  // byte is 255.
  return first | (std::uint32_t(in[1]) << 8) | (third << 16) | 0xFF000000u;
}

}  // namespace

namespace {

// A pixel's three colour bytes in 16-bit lanes of a 64-bit word, so one multiply interpolates all
// three; a lane never exceeds 255 * 256, so nothing carries into the next. The fourth byte is 255
// before and after any interpolation, so it is put back at the end.
inline std::uint64_t Spread(const std::uint8_t* in, bool swap) {
  const std::uint64_t first = swap ? in[2] : in[0];
  const std::uint64_t third = swap ? in[0] : in[2];
  // The three colour bytes sit at bits 0, 16 and 32; bits 48 to 63 stay zero.
  return first | (std::uint64_t(in[1]) << 16) | (third << 32);
}

inline std::uint64_t LerpLanes(std::uint64_t a, std::uint64_t b, std::uint64_t f) {
  // After the shift each lane's result is in its low byte; the mask keeps those three bytes and
  // clears the fractional bits and the empty fourth lane.
  return ((a * (256 - f) + b * f) >> 8) & 0x000000FF00FF00FFull;
}

inline std::uint32_t Pack(std::uint64_t lanes) {
  // Moves the bytes at bits 0, 16 and 32 to bits 0, 8 and 16 and sets the fourth byte to 255.
  return static_cast<std::uint32_t>((lanes & 0xFF) | ((lanes >> 8) & 0xFF00) | ((lanes >> 16) & 0xFF0000)) |
         0xFF000000u;
}

}  // namespace

#if defined(__SSE2__)
namespace {

inline std::uint32_t Load3(const std::uint8_t* in, bool swap) {
  // Same byte placement as Widen, without the fourth byte, which the caller sets.
  return swap ? in[2] | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[0]) << 16)
              : in[0] | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16);
}

// Four bytes from a pixel's start: its three and the next one's first, which the caller must own;
// that fourth lane is never used (the result's fourth byte is set to 255).
inline std::uint32_t Load4(const std::uint8_t* in) {
  std::uint32_t value;
  // memcpy reads the four bytes with no alignment requirement, since a pixel may start at any
  // multiple of three.
  std::memcpy(&value, in, 4);
  return value;
}

// Two pixels' four channels as eight 16-bit lanes: [first | second].
inline __m128i PairLanes(std::uint32_t first, std::uint32_t second) {
  // The first pixel fills bytes 0-3 and the second bytes 4-7; unpacking against zero widens each
  // byte to a 16-bit lane, giving lanes 0-3 for the first pixel and lanes 4-7 for the second.
  const __m128i pair = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(first)),
                                          _mm_cvtsi32_si128(static_cast<int>(second)));
  return _mm_unpacklo_epi8(pair, _mm_setzero_si128());
}

// (first * (256 - f) + second * f) / 256 per channel, from a pair and its weights
// [256 - f (4 lanes) | f (4 lanes)]; the result is in the low four lanes. Every sum stays below
// 65,536, so the wrapping 16-bit adds and the logical shift give the exact floor.
inline __m128i LerpPair(__m128i pair, __m128i weights) {
  const __m128i products = _mm_mullo_epi16(pair, weights);
  // Shifting the register right by eight bytes lays the second pixel's products over the first's,
  // so one add gives each channel's weighted sum in lanes 0-3; the upper lanes hold leftovers that
  // are not read.
  return _mm_srli_epi16(_mm_add_epi16(products, _mm_srli_si128(products, 8)), 8);
}

inline __m128i Weights(std::uint32_t fraction) {
  const auto near = static_cast<short>(256 - fraction), far = static_cast<short>(fraction);
  // _mm_set_epi16 lists the highest lane first, so near lands in lanes 0-3 against the first pixel
  // and far in lanes 4-7 against the second; a fraction of 0 gives weights 256 and 0, leaving the
  // first pixel unchanged.
  return _mm_set_epi16(far, far, far, far, near, near, near, near);
}

struct alignas(16) LaneWeights {
  // Sixteen-byte alignment allows the aligned SSE store and load on these lanes.
  std::int16_t lanes[8];
};

}  // namespace
#endif

void BilinearScalePacked(const std::uint8_t* source, std::int32_t width, std::int32_t height, std::int32_t stride,
                         bool swap, const Image& destination) {
  // An empty source or destination writes nothing.
  if (width <= 0 || height <= 0 || destination.width <= 0 || destination.height <= 0) return;
  const std::int64_t xstep = ScaleStep(width, destination.width);
  const std::int64_t ystep = ScaleStep(height, destination.height);
  // Per destination column: the two source byte offsets and the fraction, shared by every row.
  struct Column {
    std::int32_t left, right;
    std::uint32_t fraction;
  };
  std::vector<Column> columns(static_cast<std::size_t>(destination.width));
  for (std::int32_t column = 0; column < destination.width; ++column) {
    const std::int64_t x = column * xstep;
    const std::int32_t sx = std::min<std::int32_t>(static_cast<std::int32_t>(x >> 16), width - 1);
    // Offsets are in bytes, three a pixel; the right neighbour is clamped to the last column, so a
    // one-pixel-wide frame blends a pixel with itself.
    columns[column] = {sx * 3, std::min(sx + 1, width - 1) * 3, static_cast<std::uint32_t>((x >> 8) & 255)};
  }
#if defined(__SSE2__)
  std::vector<LaneWeights> columnWeights(columns.size());
  // The column weights are built once and reused for every row, while the row weights change with
  // each row.
  for (std::size_t column = 0; column < columns.size(); ++column)
    _mm_store_si128(reinterpret_cast<__m128i*>(columnWeights[column].lanes), Weights(columns[column].fraction));
#endif
  for (std::int32_t row = 0; row < destination.height; ++row) {
    const std::int64_t y = row * ystep;
    const std::int32_t sy = std::min<std::int32_t>(static_cast<std::int32_t>(y >> 16), height - 1);
    const std::int32_t sy1 = std::min(sy + 1, height - 1);
    const auto fy = static_cast<std::uint32_t>((y >> 8) & 255);
    const std::uint8_t* top = source + std::int64_t(sy) * stride;
    const std::uint8_t* bottom = source + std::int64_t(sy1) * stride;
    auto* out = reinterpret_cast<std::uint32_t*>(destination.pixels + std::int64_t(row) * destination.stride);
#if defined(__SSE2__)
    const __m128i rowWeights = Weights(fy);
    // Four-byte loads read one byte past a pixel: fine everywhere but in the frame's last row.
    const bool wide = !swap && sy1 < height - 1;
    for (std::int32_t column = 0; column < destination.width; ++column) {
      const Column& c = columns[column];
      const __m128i topPair = wide ? PairLanes(Load4(top + c.left), Load4(top + c.right))
                                   : PairLanes(Load3(top + c.left, swap), Load3(top + c.right, swap));
      const __m128i bottomPair = wide ? PairLanes(Load4(bottom + c.left), Load4(bottom + c.right))
                                      : PairLanes(Load3(bottom + c.left, swap), Load3(bottom + c.right, swap));
      const __m128i weights = _mm_load_si128(reinterpret_cast<const __m128i*>(columnWeights[column].lanes));
      const __m128i upper = LerpPair(topPair, weights);
      const __m128i lower = LerpPair(bottomPair, weights);
      // The upper and lower results, already blended across, become one pair in lanes 0-3 and 4-7
      // and are blended down by fy with the same routine.
      const __m128i blended = LerpPair(_mm_unpacklo_epi64(upper, lower), rowWeights);
      // The pack turns the lanes into bytes; the low four are the result, and its fourth byte,
      // which comes from an unused lane, is replaced by 255.
      out[column] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(blended, blended))) | 0xFF000000u;
    }
#else
    for (std::int32_t column = 0; column < destination.width; ++column) {
      const Column& c = columns[column];
      // The same arithmetic on 64-bit words: across by the column's fraction, then down by fy,
      // truncating at each step.
      const std::uint64_t upper = LerpLanes(Spread(top + c.left, swap), Spread(top + c.right, swap), c.fraction);
      const std::uint64_t lower = LerpLanes(Spread(bottom + c.left, swap), Spread(bottom + c.right, swap), c.fraction);
      out[column] = Pack(LerpLanes(upper, lower, fy));
    }
#endif
  }
}

void WidenPixels(const std::uint8_t* in, std::uint32_t* out, std::size_t pixels, bool swap) {
  // Reads three bytes and writes one 32-bit value for each pixel; in and out must hold that many
  // pixels.
  for (std::size_t i = 0; i < pixels; ++i, in += 3) out[i] = Widen(in, swap);
}

// Uninit first paints the target's last area black.
CGDISampleRenderer::~CGDISampleRenderer() { Uninit(); }

bool CGDISampleRenderer::Init(const BITMAPINFOHEADER* header, HWND, bool swapRedBlue) {
  // Starts from a cleared state, so a refused header also leaves no target and no picture.
  Uninit();
  if (!header) return false;
  const std::int32_t width = header->biWidth;
  // A negative biHeight counts only for its size here; the frame's row order is not taken from it.
  const std::int32_t height = std::abs(header->biHeight);
  // Sides above kMaxPictureSide are refused, which bounds the frame size Render later requires.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    WriteEngineLog(RendererSink(), 0, kTag, "refused frames of width[%d], height[%d]", width, height);
    return false;
  }
  m_header = *header;
  m_sourceWidth = width;
  m_sourceHeight = height;
  m_swap = swapRedBlue;
  WriteEngineLog(RendererSink(), 0, kTag, "initialize GDI sample renderer with width[%d], height[%d]", width, height);
  return true;
}

void CGDISampleRenderer::PaintTargetBlack() {
  // Blacks out the last rectangle used, if there is one; after Uninit the zero size makes this do
  // nothing.
  if (m_target && m_width > 0 && m_height > 0) m_target->FillBlack(RECT{m_left, m_top, m_left + m_width, m_top + m_height});
}

void CGDISampleRenderer::Uninit() {
  PaintTargetBlack();
  m_picture.clear();
  m_picture.shrink_to_fit();
  m_target.reset();
  m_window = nullptr;
  m_left = m_top = m_width = m_height = 0;  // the next SetTarget is always a change
  m_sourceWidth = m_sourceHeight = 0;
}

bool CGDISampleRenderer::SetTarget(HWND window, const RECT* rectangle) {
  auto target = FindFrameTarget(window);
  // A null rectangle gives a size of 0 and is refused below.
  const std::int32_t width = rectangle ? rectangle->right - rectangle->left : 0;
  const std::int32_t height = rectangle ? rectangle->bottom - rectangle->top : 0;
  if (!target || width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    WriteEngineLog(RendererSink(), 0, kTag, "failed to set GDI render target as input is invalid");
    return false;
  }
  // An identical window and rectangle keep the current picture and do not black out the area.
  if (m_target && window == m_window && rectangle->left == m_left && rectangle->top == m_top && width == m_width &&
      height == m_height) {
    WriteEngineLog(RendererSink(), 0, kTag, "success to set GDI render target[render target is not changed]");
    return true;
  }
  // The old area is blacked out before the new one replaces it, so a moved or shrunk picture
  // leaves no stale image behind.
  PaintTargetBlack();
  m_target = std::move(target);
  m_window = window;
  m_left = rectangle->left;
  m_top = rectangle->top;
  m_width = width;
  m_height = height;
  // Makes Render log the first frame presented on this target.
  m_firstSample = true;
  // The target is kept although no picture is made, and Render fails while m_picture is empty;
  // since Init resets the target, a SetTarget after Init is needed.
  if (m_sourceWidth == 0 || m_sourceHeight == 0) {
    WriteEngineLog(RendererSink(), 0, kTag, "failed to create GDI texture, width[%d] height[%d] destDC[%d]", m_sourceWidth,
                   m_sourceHeight, 1);
    m_picture.clear();
    return false;
  }
  // The picture is target-sized and zero-filled, at most 8192 × 8192 pixels.
  m_picture.assign(static_cast<std::size_t>(width) * height, 0);
  WriteEngineLog(RendererSink(), 0, kTag, "success to create GDI texture");
  return true;
}

bool CGDISampleRenderer::Render(const std::uint8_t* frame, std::uint32_t bytes) {
  // The picture is empty until a SetTarget follows a successful Init.
  if (m_picture.empty()) {
    WriteEngineLog(RendererSink(), 1, kTag, "failed to update GDI texture as not initialized");
    return false;
  }
  // Frames are read as packed rows with no padding: 640 × 480 needs 921,600 bytes; a longer buffer
  // is accepted and the extra bytes are ignored.
  const std::size_t needed = static_cast<std::size_t>(m_sourceWidth) * m_sourceHeight * 3;
  if (!frame || bytes == 0 || bytes < needed) {
    WriteEngineLog(RendererSink(), 1, kTag, "failed to update GDI texture as input is invalid");
    return false;
  }
  // Widening and scaling in one pass: the result equals widening into a 32-bit picture first.
  const Image destination{m_width, m_height, m_width * 4, reinterpret_cast<std::uint8_t*>(m_picture.data())};
  BilinearScalePacked(frame, m_sourceWidth, m_sourceHeight, m_sourceWidth * 3, m_swap, destination);
  if (!m_target) {
    WriteEngineLog(RendererSink(), 1, kTag, "failed to render GDI texture as not initialized properly");
    return false;
  }
  // Present gets the whole target-sized picture with its top-left corner at the rectangle's
  // position in the window.
  m_target->Present(m_picture.data(), m_width, m_height, m_left, m_top);
  // Logged once after each target change.
  if (m_firstSample) {
    WriteEngineLog(RendererSink(), 0, kTag, "render first sample after render target changed, video[%u]", 0u);
    m_firstSample = false;
  }
  return true;
}

}  // namespace melno::player
