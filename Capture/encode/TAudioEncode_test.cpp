/*
 * Runs TAudioEncode into a recording output. A stream of stereo sine buffers must come out as AAC
 * frames with rising timestamps and the decoder configuration. PCM in another layout must be
 * dropped without stopping later buffers.
 */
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
        // Pushed straight onto the queue rather than through PushData, so the thread is not woken
        // and picks the buffer up from its own wait.
        encoder.DataQueue().Push(buffer);
    }

    TAudioEncode encoder;
    RecordingOutput output;
};

TEST_F(AudioEncodeTest, FramesCarryTheConfigurationAndFollowTheSamples)
{
    // 10 buffers of 12,000 bytes (3000 sample frames each, 68 ms) captured back to back.
    std::size_t captured = 0;
    for (int i = 0; i < 10; ++i) {
        Feed(Pcm(12000, std::int32_t(5000 + captured * 1000 / 44100), captured));
        captured += 3000;
    }
    // 30,000 sample frames: 29 full AAC frames, one held back by the encoder's delay.
    ASSERT_TRUE(WaitUntil([&] { return output.DataQueue().Count() == 28; }, 5s));
    const auto frames = output.Drain();
    EXPECT_EQ(output.Headers().audioConfig, (Bytes{0x12, 0x10}));
    std::int32_t previous = 0;
    for (const TMBuffer& frame : frames) {
        EXPECT_EQ(frame.type, kBufferAac);
        EXPECT_FALSE(frame.payload.empty());
        // Timestamps must rise strictly, starting above 0.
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
    // Every mono buffer is consumed and dropped before stereo PCM arrives.
    ASSERT_TRUE(WaitUntil([&] { return encoder.DataQueue().Count() == 0; }, 5s));
    Feed(Pcm(8192, 1000));
    // 8192 bytes are 2048 stereo frames, or 46 ms, hence the second timestamp.
    Feed(Pcm(8192, 1046));
    ASSERT_TRUE(WaitUntil([&] { return output.DataQueue().Count() >= 2; }, 5s));
    // A frame made from the mono buffers would be stamped 400 or less. Allowing for priming, the
    // first frame must come from the stereo buffers stamped 1000.
    EXPECT_GE(output.Drain().front().timestamp, 1000 - 24);
}

} // namespace
