/*
 * Converts interleaved 16-bit PCM to planar float frames of 1024 samples per channel, feeds each
 * full frame to FFmpeg's AAC encoder and turns the packets it returns into raw frames with
 * millisecond times. Open builds the context, frame, packet and short config together; Encode
 * fills the frame across calls, EncodeFrame stamps and sends it, and Drain collects what is ready.
 * Times are counted in samples at the open rate.
 */
#include "Capture/encode/TAACCodec.h"

#include "Capture/CaptureLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

Bytes ShortAudioSpecificConfig(ByteSpan config)
{
    if (config.size() < 2)
        return {};
    // Standard layout: 5 bits object type, 4 bits frequency index, 4 bits channel configuration.
    // For 12 10: type 0x12 >> 3 = 2, index (2 << 1) | 0 = 4, channels (0x10 >> 3) & 15 = 2.
    const unsigned objectType = config[0] >> 3;
    const unsigned frequencyIndex = ((config[0] & 0x07) << 1) | (config[1] >> 7);
    const unsigned channelConfig = (config[1] >> 3) & 0x0F;
    // Type 31 and index 15 are escapes to longer fields and 13 and 14 are reserved, none of which
    // the 2-byte form can carry.
    if (objectType == 0 || objectType == 31 || frequencyIndex >= 13)
        return {};
    return {std::uint8_t((objectType << 3) | (frequencyIndex >> 1)),
            std::uint8_t(((frequencyIndex & 1) << 7) | (channelConfig << 3))};
}

TAACCodec::TAACCodec() = default;

TAACCodec::~TAACCodec()
{
    // Each pointer stays null until Open succeeds; these FFmpeg free functions accept that.
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_context);
}

int TAACCodec::Open(unsigned rate, unsigned bits, unsigned channels)
{
    if (m_context)
        return 1;
    // Encode only converts 16-bit mono or stereo, so anything else is refused before the encoder
    // is built.
    if (rate == 0 || bits != 16 || channels == 0 || channels > 2)
        return 0;
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec)
        return 0;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return 0;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = int(rate);
    av_channel_layout_default(&context->ch_layout, int(channels));
    context->profile = FF_PROFILE_AAC_LOW;
    // The same total bitrate the classic settings asked for: rate / channels per channel.
    context->bit_rate = std::int64_t(rate);
    context->time_base = AVRational{1, int(rate)};
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return 0;
    }
    Bytes config = ShortAudioSpecificConfig({context->extradata, std::size_t(context->extradata_size)});
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    if (config.empty() || !frame || !packet) {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        return 0;
    }
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->nb_samples = kFrameSamples;
    frame->sample_rate = int(rate);
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        return 0;
    }
    // Members are assigned only after every step succeeded, so a failed Open frees what it made,
    // leaves IsOpen false and may be retried.
    m_context = context;
    m_frame = frame;
    m_packet = packet;
    m_config = std::move(config);
    m_rate = rate;
    m_bits = bits;
    m_channels = channels;
    return 1;
}

std::deque<AacFrame> TAACCodec::Encode(const std::int16_t* pcm, unsigned samples, std::uint32_t timestampMs)
{
    std::deque<AacFrame> out;
    if (!pcm || samples == 0 || !m_context)
        return out;
    const unsigned perChannel = samples / m_channels;
    // Capture time in samples: 1000 ms at 44100 Hz is 44100, and the tolerance is 4410 samples.
    const std::int64_t captured = std::int64_t(timestampMs) * m_rate / 1000;
    const std::int64_t tolerance = std::int64_t(m_rate) * kResyncMs / 1000;
    if (!m_nextPts || captured > *m_nextPts + tolerance || captured < *m_nextPts - tolerance)
        m_nextPts = captured - m_pending; // the waiting samples came just before these
    for (unsigned index = 0; index < perChannel;) {
        if (m_pending == 0) {
            if (av_frame_make_writable(m_frame) < 0)
                return out;
            m_pendingPts = *m_nextPts;
        }
        // Takes what fits in the frame: with 600 pending and 3000 left, 424 are copied and the
        // frame is encoded.
        const unsigned take = std::min(perChannel - index, unsigned(kFrameSamples - m_pending));
        for (unsigned c = 0; c < m_channels; ++c) {
            // Deinterleaves channel c into its plane after the pending samples, scaling
            // -32768..32767 to -1..just under 1.
            float* plane = reinterpret_cast<float*>(m_frame->extended_data[c]) + m_pending;
            const std::int16_t* source = pcm + std::size_t(index) * m_channels + c;
            for (unsigned i = 0; i < take; ++i)
                plane[i] = float(source[std::size_t(i) * m_channels]) * (1.0f / 32768.0f);
        }
        m_pending += int(take);
        index += take;
        *m_nextPts += take;
        if (m_pending == kFrameSamples) {
            EncodeFrame(m_pendingPts, out);
            m_pending = 0;
        }
    }
    return out;
}

void TAACCodec::EncodeFrame(std::int64_t pts, std::deque<AacFrame>& out)
{
    // Keeps frame times one frame apart and rising after a resync moved the clock back: last 45000
    // and new 44000 become 46024.
    if (m_lastFramePts && pts < *m_lastFramePts + kFrameSamples)
        pts = *m_lastFramePts + kFrameSamples;
    m_lastFramePts = pts;
    m_frame->pts = pts;
    if (avcodec_send_frame(m_context, m_frame) < 0)
        return;
    Drain(out);
}

void TAACCodec::Drain(std::deque<AacFrame>& out)
{
    // Collects every ready packet; pts is in 1/rate units, so -1024 at 44100 Hz is -23 ms, clamped
    // to 0.
    while (avcodec_receive_packet(m_context, m_packet) == 0) {
        // The packet's time stamp already runs the encoder's priming samples back.
        const std::int64_t ms = m_packet->pts * 1000 / std::int64_t(m_rate);
        out.push_back({Bytes(m_packet->data, m_packet->data + m_packet->size), std::uint32_t(ms < 0 ? 0 : ms)});
        av_packet_unref(m_packet);
    }
}
