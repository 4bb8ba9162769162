#include "Capture/encode/TAudioEncode.h"

#include "Capture/testing/CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace std::chrono_literals;

namespace {

TMBuffer Pcm(std::size_t bytes, std::int32_t timestamp, std::size_t offset = 0)
{
    std::vector<std::int16_t> samples(bytes / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(6000 * std::sin(double(offset + i / 2) * 0.06));
    TMBuffer buffer(samples.data(), bytes, kBufferRawAudio, timestamp, 0);
    return buffer;
}

class AudioEncodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(output.Start());
        encoder.AddOutput(&output);
        ASSERT_TRUE(encoder.Start());
    }
    void TearDown() override
    {
        encoder.Stop();
        output.Stop();
    }

    void Feed(const TMBuffer& buffer)
    {
        // The input holds at most two buffers: wait for room instead of losing one.
        ASSERT_TRUE(WaitUntil([&] { return encoder.DataQueue().Count() == 0; }, 5s));
        encoder.DataQueue().Push(buffer);
    }

    // The next buffer of 12,000 bytes (3000 sample frames, 68 ms), captured right after the last,
    // the first at 5000 ms.
    TMBuffer Next()
    {
        TMBuffer buffer = Pcm(12000, std::int32_t(5000 + m_captured * 1000 / 44100), m_captured);
        m_captured += 3000;
        return buffer;
    }

    TAudioEncode encoder;
    RecordingOutput output;

private:
    std::size_t m_captured = 0;
};

TEST_F(AudioEncodeTest, FramesCarryTheConfigurationAndFollowTheSamples)
{
    // 10 buffers captured back to back.
    for (int i = 0; i < 10; ++i)
        Feed(Next());
    // 30,000 sample frames: 29 full AAC frames, one held back by the encoder's delay.
    ASSERT_TRUE(WaitUntil([&] { return output.DataQueue().Count() == 28; }, 5s));
    const auto frames = output.Drain();
    EXPECT_EQ(output.Headers().audioConfig, (Bytes{0x12, 0x10}));
    std::int32_t previous = 0;
    for (const TMBuffer& frame : frames) {
        EXPECT_EQ(frame.type, kBufferAac);
        EXPECT_FALSE(frame.payload.empty());
        EXPECT_GT(frame.timestamp, previous);
        previous = frame.timestamp;
    }
    EXPECT_NEAR(frames.front().timestamp, 5000 - 23, 2); // the encoder's priming runs it back
}

TEST_F(AudioEncodeTest, PcmInAnotherFormatIsRefused)
{
    for (int i = 0; i < 5; ++i) {
        TMBuffer mono = Pcm(8192, 100 * i);
        mono.Audio().channels = 1;
        Feed(mono);
    }
    ASSERT_TRUE(WaitUntil([&] { return encoder.DataQueue().Count() == 0; }, 5s));
    Feed(Pcm(8192, 1000));
    Feed(Pcm(8192, 1046));
    ASSERT_TRUE(WaitUntil([&] { return output.DataQueue().Count() >= 2; }, 5s));
    EXPECT_GE(output.Drain().front().timestamp, 1000 - 24);
}

} // namespace

namespace {

// A recording's stop: the sound still queued is encoded, and the encoder gives out the frames it
// held back and a last short one.
TEST_F(AudioEncodeTest, StopAfterQueuedEncodesTheQueuedSoundAndEmptiesTheEncoder)
{
    for (int i = 0; i < 10; ++i)
        Feed(Next());
    ASSERT_TRUE(WaitUntil([&] { return encoder.DataQueue().Count() == 0; }, 5s));
    // Two more buffers wait in the input when the stop comes.
    encoder.DataQueue().Push(Next());
    encoder.DataQueue().Push(Next());
    ASSERT_TRUE(encoder.StopAfterQueued(kRecordingTailBound));

    // 36,000 sample frames after the encoder's 1024 of priming: 36 whole AAC frames and a short
    // one, nothing held back.
    const auto frames = output.Drain();
    ASSERT_EQ(frames.size(), 37u);
    const double lastFrameMs = 5000 - 23 + 36 * 1024 * 1000.0 / 44100;
    EXPECT_NEAR(frames.back().timestamp, lastFrameMs, 2);

    // The encoder starts afresh for the next recording.
    encoder.AddOutput(&output);
    ASSERT_TRUE(encoder.Start());
    for (int i = 0; i < 3; ++i)
        Feed(Pcm(12000, std::int32_t(90000 + i * 68), std::size_t(i) * 3000));
    ASSERT_TRUE(WaitUntil([&] { return output.DataQueue().Count() >= 2; }, 5s));
    EXPECT_NEAR(output.Drain().front().timestamp, 90000 - 23, 2);
}

} // namespace
