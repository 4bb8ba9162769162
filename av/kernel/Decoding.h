#pragma once
// Decoding steps shared by the recorded-lesson kernel and the live-stream player: plain functions
// and a small resampler object, with no process-wide state.
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/avutil.h>
}

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct SwrContext;
struct SwsContext;

namespace melno::kernel {

// Largest frame side a decoder is opened for; keeps every size product far below 2^31.
constexpr int kMaxFrameSide = 8192;

// Opens a decoder for the best stream of `type` (one decoding thread). Returns the stream index and
// sets `*context`, or returns -1 with `*context` null; `reason` tells why when the stream exists but
// cannot be played (it stays empty when there is no such stream). `sizeMayFollow` accepts a video
// stream whose size is not known yet (a live stream's picture that joined after its probe): the
// decoder learns it from the stream's own headers and refuses frames over kMaxFrameSide squared.
int OpenDecoder(AVFormatContext* format, AVMediaType type, AVCodecContext** context, std::string* reason,
                bool sizeMayFollow = false);

// Converts decoded audio frames to interleaved signed 16-bit samples at a fixed channel count and
// rate, rebuilding its converter whenever the input's format, rate or layout changes. One thread.
class S16Resampler {
 public:
  S16Resampler(int channels, int rate);
  ~S16Resampler();
  S16Resampler(const S16Resampler&) = delete;
  S16Resampler& operator=(const S16Resampler&) = delete;

  // Replaces `*out` with the frame's samples; false when the frame cannot be converted.
  bool Convert(const AVFrame* frame, std::vector<std::uint8_t>* out);
  int Channels() const { return m_channels; }
  int Rate() const { return m_rate; }

 private:
  const int m_channels;
  const int m_rate;
  SwrContext* m_context = nullptr;
  AVChannelLayout m_outLayout{};
  AVChannelLayout m_inLayout{};
  int m_inFormat = -1;
  int m_inRate = 0;
};

// Row order of a packed picture: which row comes first in memory.
enum class RowOrder { TopDown, BottomUp };

// Converts decoded pictures into a packed picture of one format (B,G,R or B,G,R,A), scaled to a
// given size, rows without padding, in either row order; it rebuilds its scaler whenever the
// input's format or size or the output size changes. swscale's vector code writes whole blocks of
// pixels, so past the end of a row whose width is not a multiple of its block (16 pixels for
// 4:2:0 input of the same size): it converts into a picture of FFmpeg's own padded layout, from
// which the rows are copied, and never writes outside the caller's picture. One thread.
class PackedPictureConverter {
 public:
  // `format` is AV_PIX_FMT_BGR24 or AV_PIX_FMT_BGRA.
  explicit PackedPictureConverter(AVPixelFormat format);
  ~PackedPictureConverter();
  PackedPictureConverter(const PackedPictureConverter&) = delete;
  PackedPictureConverter& operator=(const PackedPictureConverter&) = delete;

  int BytesPerPixel() const { return m_bytesPerPixel; }
  // Writes `frame`, scaled to `width` x `height`, into `out`, which holds width * height *
  // BytesPerPixel() bytes. False, with nothing written, when the sizes are not positive or the
  // frame cannot be converted.
  bool Convert(const AVFrame* frame, int width, int height, RowOrder order, std::uint8_t* out);

 private:
  const AVPixelFormat m_format;
  const int m_bytesPerPixel;
  SwsContext* m_scaler = nullptr;
  AVFrame* m_picture = nullptr;  // the converted picture, in FFmpeg's layout
};

}  // namespace melno::kernel
