/*
 * FFmpeg steps for playback. OpenDecoder picks the best stream of a type, refuses pictures and
 * audio parameters outside fixed limits, and opens a decoder with one thread. S16Resampler and
 * PackedPictureConverter each keep one cached swresample or swscale context together with the
 * input parameters it was built for. They rebuild it only when those parameters change.
 */
#include "av/kernel/Decoding.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace melno::kernel {

int OpenDecoder(AVFormatContext* format, AVMediaType type, AVCodecContext** context, std::string* reason,
                bool sizeMayFollow) {
  *context = nullptr;
  // A negative index means no stream of that type. `reason` is left untouched in that case.
  const int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
  if (index < 0) return -1;
  const AVCodecParameters* parameters = format->streams[index]->codecpar;
  char text[128] = {};
  // Only a size of zero in both dimensions counts as still to come. One zero side with the other
  // set is refused below.
  const bool sizeToCome = sizeMayFollow && parameters->width == 0 && parameters->height == 0;
  if (type == AVMEDIA_TYPE_VIDEO && !sizeToCome &&
      (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxFrameSide ||
       parameters->height > kMaxFrameSide)) {
    std::snprintf(text, sizeof text, "video of %dx%d pixels is not played", parameters->width, parameters->height);
    if (reason) *reason = text;
    return -1;
  }
  // Rates above 384000 Hz, and layouts with no channels, are refused.
  if (type == AVMEDIA_TYPE_AUDIO && (parameters->sample_rate <= 0 || parameters->sample_rate > 384000 ||
                                     parameters->ch_layout.nb_channels <= 0)) {
    std::snprintf(text, sizeof text, "audio of %d Hz, %d channels is not played", parameters->sample_rate,
                  parameters->ch_layout.nb_channels);
    if (reason) *reason = text;
    return -1;
  }
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) {
    if (reason) *reason = std::string("no decoder for ") + avcodec_get_name(parameters->codec_id);
    return -1;
  }
  *context = avcodec_alloc_context3(codec);
  // avcodec_free_context also nulls *context, so every failure returns with *context null.
  if (!*context || avcodec_parameters_to_context(*context, parameters) < 0) {
    avcodec_free_context(context);
    if (reason) *reason = "decoder parameters refused";
    return -1;
  }
  (*context)->pkt_timebase = format->streams[index]->time_base;
  (*context)->max_pixels = std::int64_t(kMaxFrameSide) * kMaxFrameSide;
  // Lesson pictures are small: one decoding thread costs the least CPU time.
  (*context)->thread_count = 1;
  // After the earlier settings, max_pixels caps decoded frames at 8192 * 8192 pixels even when the
  // stream's size was not known.
  if (avcodec_open2(*context, codec, nullptr) < 0) {
    avcodec_free_context(context);
    if (reason) *reason = std::string("decoder ") + codec->name + " did not open";
    return -1;
  }
  return index;
}

// The output layout is the default layout for the channel count and stays fixed for the object's
// life.
S16Resampler::S16Resampler(int channels, int rate) : m_channels(channels), m_rate(rate) {
  av_channel_layout_default(&m_outLayout, m_channels);
}

S16Resampler::~S16Resampler() {
  swr_free(&m_context);
  av_channel_layout_uninit(&m_inLayout);
  av_channel_layout_uninit(&m_outLayout);
}

bool S16Resampler::Convert(const AVFrame* frame, std::vector<std::uint8_t>* out) {
  out->clear();
  // The context is rebuilt on the first frame and whenever format, rate or layout differs from the
  // last frame. Any samples buffered in the old context are dropped.
  if (!m_context || frame->format != m_inFormat || frame->sample_rate != m_inRate ||
      av_channel_layout_compare(&frame->ch_layout, &m_inLayout) != 0) {
    swr_free(&m_context);
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_copy(&m_inLayout, &frame->ch_layout);
    m_inFormat = frame->format;
    m_inRate = frame->sample_rate;
    if (swr_alloc_set_opts2(&m_context, &m_outLayout, AV_SAMPLE_FMT_S16, m_rate, &m_inLayout,
                            static_cast<AVSampleFormat>(m_inFormat), m_inRate, 0, nullptr) < 0 ||
        swr_init(m_context) < 0) {
      swr_free(&m_context);
      return false;
    }
  }
  // swr_get_out_samples bounds the output, buffered samples included. Bytes are samples times
  // channels times 2 for interleaved 16-bit, e.g. 1024 samples in stereo is 4096 bytes.
  const int capacity = swr_get_out_samples(m_context, frame->nb_samples);
  if (capacity <= 0) return false;
  out->resize(static_cast<std::size_t>(capacity) * m_channels * 2);
  std::uint8_t* planes[1] = {out->data()};
  const int samples = swr_convert(m_context, planes, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
  // Zero samples, with input held in the resampler, counts as success with empty output. Only a
  // negative result is a failure.
  if (samples <= 0) {
    out->clear();
    return samples == 0;
  }
  out->resize(static_cast<std::size_t>(samples) * m_channels * 2);
  return true;
}

// Four bytes per pixel only for BGRA; every other format is treated as three.
PackedPictureConverter::PackedPictureConverter(AVPixelFormat format)
    : m_format(format), m_bytesPerPixel(format == AV_PIX_FMT_BGRA ? 4 : 3) {}

PackedPictureConverter::~PackedPictureConverter() {
  sws_freeContext(m_scaler);
  av_frame_free(&m_picture);
}

bool PackedPictureConverter::Convert(const AVFrame* frame, int width, int height, RowOrder order, std::uint8_t* out) {
  if (!frame || !out || width <= 0 || height <= 0 || frame->width <= 0 || frame->height <= 0) return false;
  // sws_getCachedContext returns the existing context when the source and destination parameters
  // are unchanged.
  m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                  width, height, m_format, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!m_scaler) return false;
  // The padded picture is reallocated only when the output size changes, because m_format is
  // fixed.
  if (!m_picture || m_picture->width != width || m_picture->height != height) {
    av_frame_free(&m_picture);
    m_picture = av_frame_alloc();
    if (!m_picture) return false;
    m_picture->format = m_format;
    m_picture->width = width;
    m_picture->height = height;
    // FFmpeg's own line alignment and trailing padding: what its vector code may write past a row.
    if (av_frame_get_buffer(m_picture, 0) < 0) {
      av_frame_free(&m_picture);
      return false;
    }
  }
  // sws_scale returns the number of output rows written, so anything short of `height` is treated
  // as a failure.
  if (sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, m_picture->data, m_picture->linesize) !=
      height)
    return false;
  // Only width * bytes-per-pixel bytes of each row are copied, leaving FFmpeg's line padding
  // behind. Bottom-up sends row y to height - 1 - y, e.g. row 0 of 4 goes to row 3.
  const std::size_t row = static_cast<std::size_t>(width) * m_bytesPerPixel;
  for (int y = 0; y < height; ++y) {
    const int to = order == RowOrder::TopDown ? y : height - 1 - y;
    std::memcpy(out + row * to, m_picture->data[0] + static_cast<std::ptrdiff_t>(y) * m_picture->linesize[0], row);
  }
  return true;
}

}  // namespace melno::kernel
