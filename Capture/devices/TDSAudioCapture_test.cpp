/*
 * Tests the microphone capture mostly without a real device. LoudnessOf and FormatBufferBytes are
 * checked against worked numbers, and Open is checked to fail for out-of-range indexes. OnBuffer
 * is driven by hand through ProbeCapture against a real encoder and a recording sink. A
 * StandInMeter registered under the meter name records the 16-bit loudness of each buffer it
 * receives, so the meter path can be observed.
 */
#include "Capture/devices/TDSAudioCapture.h"

#include "Capture/testing/CaptureTestSupport.h"
#include "Capture/devices/LevelMeter.h"
#include "Capture/encode/TAudioEncode.h"
#include "runtime/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// The sound thread's side, called by hand.
class ProbeCapture : public TTDSAudioCapture {
public:
    using TTDSAudioCapture::OnBuffer;
};

// Stands in for the live room's meter.
class StandInMeter : public ILevelMeter {
public:
    // Locked because the capture may call the meter from another thread while the test reads its
    // fields.
    void SetSampleFormat(int bitsPerSample, int channels) override
    {
        std::lock_guard guard(lock);
        bits = bitsPerSample;
        this->channels = channels;
    }
    void SetAudioData(const std::uint8_t* data, int bytes) override
    {
        std::lock_guard guard(lock);
        // Always measures as 16-bit, whatever format the capture reported.
        loudness.push_back(TTDSAudioCapture::LoudnessOf(data, bytes, 16));
    }
    std::mutex lock;
    int bits = -1, channels = -1;
    std::vector<int> loudness;
};

// Writes the sample into each 2-byte pair; an odd trailing byte stays zero.
std::vector<std::uint8_t> Pcm16(std::size_t bytes, std::int16_t sample)
{
    std::vector<std::uint8_t> pcm(bytes);
    for (std::size_t i = 0; i + 1 < bytes; i += 2)
        std::memcpy(&pcm[i], &sample, 2);
    return pcm;
}

TEST(MicrophoneLoudness, FollowsTheLoudnessFormulaPerSampleWidth)
{
    struct Case {
        std::vector<std::uint8_t> data;
        int bits;
        int expected;
    };
    // In the 8-bit cases each byte is 10 away from 128, so 100 bytes sum to 1000 and dividing by
    // 100 bytes gives 10.
    const std::vector<Case> cases = {
        {Pcm16(4096, 1000), 16, 500},  // 2048 samples of 1000 over 4096 bytes
        {Pcm16(4096, -1000), 16, 500},
        {Pcm16(4096, 1000), 0, 500},   // 0 bits counts as 16
        {std::vector<std::uint8_t>(100, 138), 8, 10},
        {std::vector<std::uint8_t>(100, 118), 8, 10},
        {Pcm16(4096, 1000), 24, 0},
        {{}, 16, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTDSAudioCapture::LoudnessOf(c.data.data(), int(c.data.size()), c.bits), c.expected)
            << c.bits << " bits, " << c.data.size() << " bytes";
}

TEST(MicrophoneFormat, FiftyMillisecondBuffers)
{
    // 44100 x 16 x 2 / 8 = 176400 bytes per second, and 5% of that is 8820; 8000 x 8 x 1 / 8 =
    // 8000, giving 400.
    EXPECT_EQ(TDSAudioCapture::FormatBufferBytes(44100, 16, 2), 8820);
    EXPECT_EQ(TDSAudioCapture::FormatBufferBytes(8000, 8, 1), 400);
}

TEST(MicrophoneCapture, OpensNothingForAMissingIndex)
{
    TTDSAudioCapture capture;
    // Both a negative index and one past any real list must fail without showing a message.
    capture.Audio().index = -1;
    EXPECT_FALSE(capture.Open());
    capture.Audio().index = 1000;
    EXPECT_FALSE(capture.Open());
    EXPECT_FALSE(capture.IsOpen());
    EXPECT_FALSE(capture.SetInputLevel(0.5)) << "no microphone";
    EXPECT_TRUE(capture.Stop());
    EXPECT_TRUE(capture.Close());
}

TEST(MicrophoneCapture, TestModeOnlyAddsUpLoudness)
{
    ProbeCapture capture;
    TAudioEncode encoder;
    RecordingOutput sink;
    encoder.AddOutput(&sink);
    ASSERT_TRUE(sink.Start());
    ASSERT_TRUE(encoder.Start());
    capture.SetOutput(&encoder);
    capture.SetDelivery(true);
    capture.SetTestMode(true);
    const auto pcm = Pcm16(4096, 1000);
    capture.OnBuffer(0, pcm.data(), int(pcm.size()));
    capture.OnBuffer(0, pcm.data(), int(pcm.size()));
    // Each 4096-byte buffer of 1000 scores 500, so two buffers add up to 1000.
    EXPECT_EQ(capture.Loudness(), 1000);
    // Test mode returns before pushing, so nothing is queued.
    EXPECT_EQ(encoder.DataQueue().Count(), 0u);
    encoder.Stop();
    EXPECT_TRUE(sink.Drain().empty());
}

TEST(MicrophoneCapture, DeliversToTheEncoderAndTheMeterWhenOneIsOnScreen)
{
    ProbeCapture capture;
    TAudioEncode encoder;
    RecordingOutput sink;
    encoder.AddOutput(&sink);
    ASSERT_TRUE(sink.Start());
    ASSERT_TRUE(encoder.Start());
    capture.SetOutput(&encoder);

    const auto quiet = Pcm16(4096, 500), loud = Pcm16(4096, 4000);
    // Delivery is still off, so this buffer must be dropped.
    capture.OnBuffer(0, loud.data(), int(loud.size()));
    EXPECT_EQ(encoder.DataQueue().Count(), 0u) << "delivery off";

    capture.SetDelivery(true);
    // No meter on screen: buffers still reach the encoder.
    for (int i = 0; i < 8; ++i)
        capture.OnBuffer(0, quiet.data(), int(quiet.size()));
    // The encoder works asynchronously, so the sink is polled instead of checked at once.
    ASSERT_TRUE(WaitUntil([&] { return sink.DataQueue().Count() > 0; }, 5s));

    StandInMeter meter;
    ASSERT_EQ(NamedObjectRegistry::Instance().Register<ILevelMeter>(&meter, kLevelMeterName), 0);
    // The meter should score the quiet buffer at 500 / 2 = 250 and the loud one at 4000 / 2 =
    // 2000.
    capture.OnBuffer(0, quiet.data(), int(quiet.size()));
    capture.OnBuffer(0, loud.data(), int(loud.size()));
    // Unregistered before the local meter goes out of scope.
    NamedObjectRegistry::Instance().Unregister(kLevelMeterName);
    EXPECT_EQ(meter.loudness, (std::vector<int>{250, 2000}));

    encoder.Stop();
    // The raw buffers must have come out of the encoder as AAC.
    bool sawAac = false;
    for (const TMBuffer& buffer : sink.Drain())
        sawAac = sawAac || buffer.type == kBufferAac;
    EXPECT_TRUE(sawAac);
}

} // namespace
