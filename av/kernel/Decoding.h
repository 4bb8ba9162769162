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

}  // namespace melno::kernel
