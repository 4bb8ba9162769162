/*
 * Drives a TVideoEncode thread into recording outputs. The tests cover reopening only on a
 * geometry change and after a restart, dropping bad frames without stopping the thread, the
 * override setting the geometry and guarding against short payloads, stopped outputs receiving
 * nothing, and the too-fast flag following the control messages. The Encode helper pushes one
 * frame at a time and waits for its access unit, so units line up with frames.
 */
#include "Capture/encode/TVideoEncode.h"

#include "Capture/testing/CaptureTestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class VideoEncodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        encoder.DataQueue().SetLimits(50, 50, 1);
        ASSERT_TRUE(output.Start());
        encoder.AddOutput(&output);
        encoder.AddOutput(&output); // listed once
    }
    void TearDown() override
    {
        encoder.Stop();
        output.Stop();
    }

    // Pushes frames one at a time and waits until each has produced an access unit.
    std::vector<TMBuffer> Encode(const std::vector<TMBuffer>& frames)
    {
        std::vector<TMBuffer> all;
        for (const TMBuffer& frame : frames) {
            encoder.DataQueue().Push(frame);
            // A dropped frame produces no unit, so this wait would fail; such frames are pushed
            // onto the queue directly instead.
            EXPECT_TRUE(WaitUntil([&] { return output.DataQueue().Count() > 0; }, 5s));
            for (TMBuffer& unit : output.Drain())
                all.push_back(std::move(unit));
        }
        return all;
    }

    TVideoEncode encoder;
    RecordingOutput output;
};

TEST_F(VideoEncodeTest, ReopensOnlyWhenTheGeometryChanges)
{
    ASSERT_TRUE(encoder.Start());
    const auto units = Encode({RawFrame(320, 240, 1000), RawFrame(320, 240, 1050), RawFrame(640, 480, 1100)});
    ASSERT_EQ(units.size(), 3u);
    // Two opens: the second 320 x 240 frame keeps the first encoder.
    EXPECT_EQ(encoder.EncoderOpenCount(), 2);
    for (const TMBuffer& unit : units)
        EXPECT_EQ(unit.type, kBufferH264);
    EXPECT_TRUE(units[0].keyFrame);
    EXPECT_FALSE(units[1].keyFrame);
    EXPECT_TRUE(units[2].keyFrame); // a new encoder starts with an IDR
    EXPECT_EQ(units[1].timestamp, 1050);
    const TStreamHeaders headers = output.Headers();
    ASSERT_GE(headers.sps.size(), 4u);
    EXPECT_EQ(headers.sps[0] & 0x1F, 7);
    EXPECT_EQ(headers.pps[0] & 0x1F, 8);
}

TEST_F(VideoEncodeTest, ARestartedRunReopensAndFeedsNoOneUntilOutputsAreAdded)
{
    ASSERT_TRUE(encoder.Start());
    // The end of the run clears the output list, so after the restart `output` is no longer
    // listed.
    Encode({RawFrame(320, 240, 0)});
    ASSERT_TRUE(encoder.Stop());
    ASSERT_TRUE(encoder.Start());
    RecordingOutput later;
    ASSERT_TRUE(later.Start());
    encoder.DataQueue().Push(RawFrame(320, 240, 40));
    // The frame is done with only once it has been handed on, after the reopen is counted.
    ASSERT_TRUE(WaitUntil([&] { return encoder.EncodedFrameCount() == 2; }, 5s));
    EXPECT_EQ(encoder.EncoderOpenCount(), 2);
    encoder.AddOutput(&later);
    encoder.DataQueue().Push(RawFrame(320, 240, 80));
    ASSERT_TRUE(WaitUntil([&] { return later.DataQueue().Count() == 1; }, 5s));
    // `later` gets only the frame pushed after it was added, and `output` gets nothing since the
    // restart.
    EXPECT_EQ(output.DataQueue().Count(), 0u);
    encoder.Stop();
}

TEST_F(VideoEncodeTest, BadFramesAreDroppedAndTheThreadGoesOn)
{
    ASSERT_TRUE(encoder.Start());
    TMBuffer empty(nullptr, 0, kBufferRawVideo, 0, 0);
    encoder.DataQueue().Push(empty);
    encoder.DataQueue().Push(RawFrame(320, 240, 10, 1, 2, 3, 320 * 240 * 3 - 1)); // one byte short
    encoder.DataQueue().Push(RawFrame(1, 240, 20));
    TMBuffer huge = RawFrame(64, 48, 30);
    huge.Video().width = 1 << 20;
    // Empty, one byte short, too narrow and too wide: each is dropped before the codec is opened.
    encoder.DataQueue().Push(huge);
    // A frame with an odd size is encoded with its last column and row cropped.
    const auto units = Encode({RawFrame(161, 121, 40)});
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].timestamp, 40);
    // Only the cropped 160 x 120 frame opened the encoder.
    EXPECT_EQ(encoder.EncoderOpenCount(), 1);
}

TEST_F(VideoEncodeTest, OverrideDecidesTheGeometryAndAShortPayloadIsNotReadPast)
{
    TVideoDevice wanted;
    wanted.width = 160;
    wanted.height = 120;
    encoder.SetFrameOverride(wanted);
    ASSERT_TRUE(encoder.Start());
    auto units = Encode({RawFrame(320, 240, 0)}); // holds more than 160 x 120 needs
    ASSERT_EQ(units.size(), 1u);
    // The unit carries the frame's parameters as overwritten by the override.
    EXPECT_EQ(units[0].Video().width, 160);
    ASSERT_TRUE(encoder.Stop());
    EXPECT_FALSE(encoder.HasFrameOverride()); // the run's end clears it

    wanted.width = 640;
    wanted.height = 480;
    encoder.SetFrameOverride(wanted);
    // Added again because the end of the previous run cleared the outputs.
    encoder.AddOutput(&output);
    ASSERT_TRUE(encoder.Start());
    encoder.DataQueue().Push(RawFrame(320, 240, 0)); // a quarter of what 640 x 480 needs
    units = Encode({RawFrame(640, 480, 50)});
    ASSERT_EQ(units.size(), 1u);
    // The short frame produced nothing, so the single unit is the 640 x 480 one.
    EXPECT_EQ(units[0].timestamp, 50);
}

TEST_F(VideoEncodeTest, StoppedOutputsGetNothing)
{
    RecordingOutput stopped;
    encoder.AddOutput(&stopped);
    ASSERT_TRUE(encoder.Start());
    Encode({RawFrame(64, 48, 0)});
    // A stopped output stays listed but gets no unit.
    EXPECT_EQ(stopped.DataQueue().Count(), 0u);
    encoder.RemoveOutput(&stopped);
    encoder.RemoveOutput(&stopped); // not listed: no change
}

TEST(VideoEncodeControl, TooFastFollowsTheControlMessages)
{
    TVideoEncode encoder;
    TMBuffer tooFast("0", 1, kBufferStreamTooFast, 0, 0);
    TMBuffer resume("0", 1, kBufferResume, 0, 0);
    // Called directly without starting the thread, as a sender on another thread would call it.
    encoder.OnMessage(&tooFast);
    EXPECT_TRUE(encoder.IsTooFast());
    encoder.OnMessage(&resume);
    EXPECT_FALSE(encoder.IsTooFast());
}

} // namespace
