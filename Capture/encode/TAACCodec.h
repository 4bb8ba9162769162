#pragma once
// AAC-LC encoder over FFmpeg's native "aac" encoder, shaped like the classic AAC library calls the
// audio thread expects: interleaved 16-bit PCM in, one raw AAC frame (no ADTS header) out per 1024
// samples per channel, and a 2-byte AudioSpecificConfig for the stream headers.
#include "Capture/flv/FlvTags.h"

#include <cstdint>
#include <deque>
#include <optional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Rebuilds the 2-byte AudioSpecificConfig (object type, sampling-frequency index, channel
// configuration, no extension) from a longer one such as FFmpeg's, which appends an SBR sync
// extension. Empty when the input is shorter than 2 bytes or uses the escape codes.
Bytes ShortAudioSpecificConfig(ByteSpan config);

struct AacFrame {
    Bytes data;               // one raw AAC frame
    std::uint32_t timestamp;  // ms, capture time of its first sample (encoder priming accounted for)
};

class TAACCodec {
public:
    static constexpr int kFrameSamples = 1024; // per channel
    static constexpr int kResyncMs = 100;

    TAACCodec();
    ~TAACCodec();
    TAACCodec(const TAACCodec&) = delete;
    TAACCodec& operator=(const TAACCodec&) = delete;

    // 1 when already open (the arguments are then ignored) or opened now; 0 when an argument is 0,
    // the bits are not 16, or the encoder cannot be opened.
    int Open(unsigned rate, unsigned bits, unsigned channels);
    bool IsOpen() const { return m_context != nullptr; }

    // Samples (all channels together) per call and bytes per call, as the audio thread slices its
    // input: 2048 samples and 4096 bytes for 16-bit stereo.
    unsigned InputSamples() const { return m_channels * kFrameSamples; }
    unsigned InputBytes() const { return InputSamples() * m_bits / 8; }

    // Feeds `samples` interleaved 16-bit samples (all channels together) whose first sample was
    // captured at `timestampMs`; a partial frame waits for the next call. Returns the frames the
    // encoder finished, none while it fills its initial delay.
    //
    // Frame times follow the sample count, so capture-time jitter never reorders them; a capture
    // time more than kResyncMs away from the sample clock (lost buffers, drift) moves the clock
    // there, and frame times never go back.
    std::deque<AacFrame> Encode(const std::int16_t* pcm, unsigned samples, std::uint32_t timestampMs);

    // The 2-byte AudioSpecificConfig of the open encoder, 12 10 for 44100 Hz stereo.
    const Bytes& DecoderSpecificInfo() const { return m_config; }

    unsigned Rate() const { return m_rate; }
    unsigned Channels() const { return m_channels; }

private:
    void EncodeFrame(std::int64_t pts, std::deque<AacFrame>& out);
    void Drain(std::deque<AacFrame>& out);

    unsigned m_rate = 44100;
    unsigned m_bits = 16;
    unsigned m_channels = 2;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    Bytes m_config;
    int m_pending = 0;                        // samples per channel waiting in m_frame
    std::int64_t m_pendingPts = 0;            // time of the first waiting sample, in samples
    std::optional<std::int64_t> m_nextPts;    // time of the next input sample, in samples
    std::optional<std::int64_t> m_lastFramePts;
};
