/*
 * Checks the AAC encoder wrapper: the 2-byte config it derives, that Open keeps its first
 * settings, that partial input waits for the next call, that frame times follow the sample count
 * under jitter and jump after a gap, and that empty input yields nothing.
 */
#include "Capture/encode/TAACCodec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TAACCodec, ShortConfigIsDerivedFromTheEncoders)
{
    struct Case { unsigned rate, channels; Bytes want; };
    // 48000 mono gives index (1 << 1) | 1 = 3 and channels 1; 22050 stereo gives index 7 and
    // channels 2.
    const Case cases[] = {{44100, 2, {0x12, 0x10}}, {48000, 1, {0x11, 0x88}}, {22050, 2, {0x13, 0x90}}};
    for (const Case& c : cases) {
        TAACCodec codec;
        ASSERT_EQ(codec.Open(c.rate, 16, c.channels), 1);
        EXPECT_EQ(codec.DecoderSpecificInfo(), c.want) << c.rate;
    }
    // 0xF8 >> 3 is object type 31, the escape.
    const Bytes escaped = {0xF8, 0x00, 0x00};
    EXPECT_TRUE(ShortAudioSpecificConfig(escaped).empty());
    EXPECT_TRUE(ShortAudioSpecificConfig(Bytes{0x12}).empty());
}

TEST(TAACCodec, OpenKeepsTheFirstConfiguration)
{
    TAACCodec codec;
    // Zero rate and bits other than 16 fail without opening; once open, a second Open returns 1
    // and keeps 44100 Hz stereo.
    EXPECT_EQ(codec.Open(0, 16, 2), 0);
    EXPECT_EQ(codec.Open(44100, 0, 2), 0);
    EXPECT_FALSE(codec.IsOpen());
    ASSERT_EQ(codec.Open(44100, 16, 2), 1);
    EXPECT_EQ(codec.Open(8000, 16, 1), 1);
    EXPECT_EQ(codec.Rate(), 44100u);
    EXPECT_EQ(codec.DecoderSpecificInfo(), (Bytes{0x12, 0x10}));
    EXPECT_EQ(codec.InputSamples(), 2048u);
    EXPECT_EQ(codec.InputBytes(), 4096u);
}

std::vector<std::int16_t> Tone(std::size_t frames, std::size_t offset = 0)
{
    std::vector<std::int16_t> pcm;
    for (std::size_t i = offset; i < offset + frames; ++i) {
        // The sample index, not the buffer position, drives the phase, so consecutive buffers join
        // into one continuous 440 Hz tone in both channels.
        const auto s = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 44100));
        pcm.push_back(s);
        pcm.push_back(s);
    }
    return pcm;
}

TEST(TAACCodec, PartialFramesWaitAndTimestampsFollowTheSamples)
{
    TAACCodec codec;
    ASSERT_EQ(codec.Open(44100, 16, 2), 1);
    // Buffers of 3000 sample frames (12,000 bytes), captured back to back from t = 1000 ms.
    std::vector<AacFrame> frames;
    std::size_t captured = 0;
    for (int buffer = 0; buffer < 4; ++buffer) {
        const auto pcm = Tone(3000, captured);
        // Capture times match the sample clock, 1068 ms for the second buffer, so no resync
        // happens.
        const auto t = std::uint32_t(1000 + captured * 1000 / 44100);
        for (AacFrame& f : codec.Encode(pcm.data(), unsigned(pcm.size()), t))
            frames.push_back(std::move(f));
        captured += 3000;
    }
    // 12,000 sample frames make 11 full AAC frames; the encoder keeps one back (its delay).
    ASSERT_EQ(frames.size(), 10u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_FALSE(frames[i].data.empty());
        // Frame i starts 1024 samples (the priming) before input sample 1024 * i.
        const double want = 1000 + (double(i) * 1024 - 1024) * 1000 / 44100;
        EXPECT_NEAR(double(frames[i].timestamp), want, 3.0) << i; // whole milliseconds both ways
    }
}

TEST(TAACCodec, CaptureJitterNeverReordersFramesButAGapMovesTheClock)
{
    TAACCodec codec;
    ASSERT_EQ(codec.Open(44100, 16, 2), 1);
    std::vector<AacFrame> frames;
    const auto feed = [&](std::uint32_t t, std::size_t offset) {
        const auto pcm = Tone(2205, offset); // 50 ms
        for (AacFrame& f : codec.Encode(pcm.data(), unsigned(pcm.size()), t))
            frames.push_back(std::move(f));
    };
    // Buffers 50 ms apart whose capture times wobble by up to 20 ms.
    const int wobble[] = {0, 18, -15, 20, -20, 5, 12, -8, 0, 19, -19, 3};
    // A 20 ms wobble stays under the 100 ms tolerance, so times come from sample counts: 1024
    // samples are 23.2 ms, truncated to steps of 23 or 24.
    for (int i = 0; i < 12; ++i)
        feed(std::uint32_t(2000 + 50 * i + wobble[i]), std::size_t(i) * 2205);
    const std::size_t beforeGap = frames.size();
    // Twelve buffers are 26460 samples, 25 full frames, of which the encoder holds some back.
    ASSERT_GE(beforeGap, 20u);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto step = frames[i].timestamp - frames[i - 1].timestamp;
        EXPECT_TRUE(step == 23 || step == 24) << i << ": " << step;
    }
    // Two seconds of lost buffers: the clock moves to the capture time.
    feed(2000 + 50 * 12 + 2000, 12 * 2205);
    feed(2000 + 50 * 13 + 2000, 13 * 2205);
    ASSERT_GT(frames.size(), beforeGap + 1);
    // The capture time is now 4600 ms against a sample clock near 2600 ms, so the clock jumps.
    EXPECT_GT(frames.back().timestamp, 4500u);
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_GT(frames[i].timestamp, frames[i - 1].timestamp);
}

TEST(TAACCodec, IgnoresEmptyInput)
{
    TAACCodec codec;
    // Encode before Open returns nothing instead of touching the null context.
    EXPECT_TRUE(codec.Encode(nullptr, 2048, 0).empty()); // not open
    ASSERT_EQ(codec.Open(44100, 16, 2), 1);
    EXPECT_TRUE(codec.Encode(nullptr, 2048, 0).empty());
    const std::int16_t one[2] = {0, 0};
    EXPECT_TRUE(codec.Encode(one, 0, 0).empty());
}

} // namespace
