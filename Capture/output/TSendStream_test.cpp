/*
 * Drives a TSendStream against a fake RTMP link and checks what reaches it: message order and time
 * stamps, which buffers are dropped, retries while the host refuses or is not allowed,
 * reconnection after a URL change or a failed send, and the upstream too-fast message when the
 * backlog lasts. Each test sets the URL and fake state, starts the sender, pushes into its queue
 * and polls with WaitUntil; TearDown stops the sender.
 */
#include "Capture/output/TSendStream.h"

#include "Capture/testing/CaptureTestSupport.h"
#include "Capture/testing/FakeRtmpLink.h"
#include "Capture/rtmp/StreamHosts.h"
#include "Capture/encode/TVideoEncode.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr const char* kUrl = "rtmp://127.0.0.1:9935/lc/r_1_2";

class SendStreamTest : public ::testing::Test {
protected:
    void SetUp() override { SetAllowedStreamHosts({"127.0.0.1"}); }
    void TearDown() override { sender.Stop(); }

    static TMBuffer Video(std::int32_t timestamp, bool key)
    {
        const std::uint8_t au[] = {0, 0, 0, 7, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0x11};
        TMBuffer buffer(au, sizeof au, kBufferH264, timestamp, 0);
        buffer.keyFrame = key;
        return buffer;
    }
    static TMBuffer Audio(std::int32_t timestamp)
    {
        const std::uint8_t aac[] = {0x21, 0x10, 0x04};
        return TMBuffer(aac, sizeof aac, kBufferAac, timestamp, 0);
    }
    // Keeps only audio (8) and video (9) messages, in the order the fake link recorded them.
    std::vector<RtmpMessage> Media()
    {
        std::vector<RtmpMessage> out;
        for (RtmpMessage& m : state->Sent())
            if (m.messageType == 8 || m.messageType == 9)
                out.push_back(std::move(m));
        return out;
    }

    std::shared_ptr<FakeRtmpState> state = std::make_shared<FakeRtmpState>();
    // The fake link shares `state` with the test, which reads from it what the sender wrote.
    TSendStream sender{std::make_unique<FakeRtmpLink>(state)};
};

TEST_F(SendStreamTest, ShortUrlEndsTheRunWithoutConnecting)
{
    // One character under kMinUrlLength (18), so the run ends without a connection attempt.
    sender.SetUrl("rtmp://1.2.3.4/ab"); // 17 characters
    ASSERT_TRUE(sender.Start());
    ASSERT_TRUE(WaitUntil([&] { return sender.IsStopped(); }, 5s));
    EXPECT_EQ(sender.ConnectAttempts(), 0);
}

TEST_F(SendStreamTest, SendsInOrderWithTimestampsFromTheRunStart)
{
    sender.SetUrl(kUrl);
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E}, pps = {0x68, 0xCE};
    sender.SetSps(sps.data(), 4);
    sender.SetPps(pps.data(), 2);
    // Pushed before Start, so it is the run's first buffer and is stamped 0.
    sender.DataQueue().Push(Video(1, true)); // captured long before the run started: time 0
    ASSERT_TRUE(sender.Start());
    // Two messages: the AVC sequence header built from the SPS and PPS, then the key frame.
    ASSERT_TRUE(WaitUntil([&] { return Media().size() == 2; }, 5s));
    const auto now = std::int32_t(platform::GetTickCount());
    // The run's origin is no later than `now`, so this audio lands at 500 ms or more; the video,
    // 20 ms later in capture time, keeps exactly that gap.
    sender.DataQueue().Push(Audio(now + 500));
    sender.DataQueue().Push(Video(now + 520, false));
    // Three more: the AAC header goes out before the first audio frame, then the audio and video
    // frames.
    ASSERT_TRUE(WaitUntil([&] { return Media().size() == 5; }, 5s));
    const auto media = Media();
    EXPECT_EQ(media[0].body, flv::AvcSequenceHeader(sps, pps));
    EXPECT_EQ(media[1].timestamp, 0u);
    EXPECT_EQ(media[2].body, (Bytes{0xAF, 0x00, 0x12, 0x10}));
    EXPECT_EQ(media[3].messageType, 8);
    EXPECT_EQ(media[4].messageType, 9);
    EXPECT_GE(media[3].timestamp, 500u);
    EXPECT_EQ(media[4].timestamp - media[3].timestamp, 20u);
    EXPECT_EQ(sender.VideoFramesSent(), 2);
    EXPECT_EQ(sender.AudioFramesSent(), 1);
}

TEST_F(SendStreamTest, BuffersCapturedWhileTheHostConnectsKeepTheirCaptureTimes)
{
    // The fake link holds the connect call until 223 releases it, so the first second of capture
    // queues up before the connection is up.
    state->holdConnect = true;
    sender.SetUrl(kUrl);
    ASSERT_TRUE(sender.Start());
    ASSERT_TRUE(state->WaitFor([](FakeRtmpState& s) { return s.connectsWaiting == 1; }, 5s));
    // Two seconds of capture: 25 video frames a second (a key frame each second) and an AAC frame
    // per 1024 samples at 44100 Hz, in capture order. The first second is captured while the
    // connection takes its time, the second after it is up.
    const auto start = std::int32_t(platform::GetTickCount()) - 1000;
    // Integer milliseconds of audio frame i: frame 1 is 1024000 / 44100 = 23, frame 43 is 998,
    // frame 44 is 1021.
    const auto audioMs = [](int i) { return i * 1024 * 1000 / 44100; };
    int video = 0, audio = 0;
    const auto capture = [&](int untilMs) {
        // Interleaves by capture time, video first on ties; capture(1000) pushes video 0..24 (0 to
        // 960 ms) and audio 0..43, stopping once both streams have reached 1000 ms.
        while (video * 40 < untilMs || audioMs(audio) < untilMs) {
            if (video * 40 <= audioMs(audio)) {
                sender.DataQueue().Push(Video(start + video * 40, video % 25 == 0));
                ++video;
            } else {
                sender.DataQueue().Push(Audio(start + audioMs(audio++)));
            }
        }
    };
    capture(1000);
    state->Script([](FakeRtmpState& s) { s.holdConnect = false; });
    // The first second must drain before the second is captured, so that half is pushed with the
    // connection already up.
    ASSERT_TRUE(WaitUntil([&] { return sender.DataQueue().Count() == 0; }, 5s));
    capture(2000);
    const std::size_t frames = std::size_t(video + audio);
    // No SPS or PPS was set in this test, so the only header is the AAC one.
    ASSERT_TRUE(WaitUntil([&] { return Media().size() == frames + 1; }, 5s)); // and the AAC header

    std::map<int, std::vector<std::uint32_t>> times; // by message type, frames only
    for (const RtmpMessage& m : Media())
        if (!(m.messageType == 8 && m.body[1] == 0x00))
            times[m.messageType].push_back(m.timestamp);
    ASSERT_EQ(times[9].size(), std::size_t(video));
    ASSERT_EQ(times[8].size(), std::size_t(audio));
    // The first video frame became the origin, so video i lands at i * 40 ms and audio i at
    // audioMs(i), whether captured before or after the connection came up.
    for (int i = 0; i < video; ++i)
        EXPECT_EQ(times[9][std::size_t(i)], std::uint32_t(i * 40)) << "video frame " << i;
    for (int i = 0; i < audio; ++i)
        EXPECT_EQ(times[8][std::size_t(i)], std::uint32_t(audioMs(i))) << "audio frame " << i;
}

TEST_F(SendStreamTest, BuffersCapturedBeforeTheFirstOneSentAreDroppedAndVideoWaitsForAKeyFrame)
{
    sender.SetUrl(kUrl);
    // Five seconds back: every buffer predates the connect tick, so the first one pushed (start +
    // 100) sets the origin.
    const auto start = std::int32_t(platform::GetTickCount()) - 5000; // all waited for the connection
    sender.DataQueue().Push(Video(start + 100, true)); // the run's origin
    sender.DataQueue().Push(Audio(start + 90));        // earlier: dropped
    sender.DataQueue().Push(Video(start + 60, false)); // earlier: dropped
    sender.DataQueue().Push(Video(start + 140, false)); // after a dropped frame: waits for a key frame
    sender.DataQueue().Push(Audio(start + 113));
    sender.DataQueue().Push(Video(start + 180, true));
    sender.DataQueue().Push(Video(start + 220, false));
    ASSERT_TRUE(sender.Start());
    ASSERT_TRUE(WaitUntil([&] { return sender.DataQueue().Count() == 0 && Media().size() == 5; }, 5s));
    const auto media = Media();
    // Offsets from start + 100: audio at 113 gives 13, video at 180 and 220 gives 80 and 120. The
    // AAC header goes out with the first audio frame's time, so 13 appears twice; with no SPS or
    // PPS there is no AVC header.
    const std::vector<std::pair<int, std::uint32_t>> expected = {{9, 0}, {8, 13}, {8, 13}, {9, 80}, {9, 120}};
    ASSERT_EQ(media.size(), expected.size());
    for (std::size_t i = 0; i < media.size(); ++i) {
        EXPECT_EQ(media[i].messageType, expected[i].first) << i;
        EXPECT_EQ(media[i].timestamp, expected[i].second) << i;
    }
    EXPECT_EQ(media[1].body, (Bytes{0xAF, 0x00, 0x12, 0x10}));
    // Only sent frames count: video at 100, 180 and 220, audio at 113.
    EXPECT_EQ(sender.VideoFramesSent(), 3);
    EXPECT_EQ(sender.AudioFramesSent(), 1);
}

TEST_F(SendStreamTest, KeepsRetryingWhileTheHostRefusesAndBuffersWait)
{
    // Every connect fails until 277, so pushed buffers stay queued.
    state->refuseConnect = true;
    sender.SetUrl(kUrl);
    ASSERT_TRUE(sender.Start());
    for (int i = 0; i < 150; ++i)
        sender.DataQueue().Push(Audio(i));
    ASSERT_TRUE(WaitUntil([&] { return sender.ConnectAttempts() >= 3; }, 5s));
    // Of the 150 buffers pushed, 100 are still queued while no connection is up.
    EXPECT_EQ(sender.DataQueue().Count(), 100u);
    EXPECT_TRUE(Media().empty());

    state->Script([](FakeRtmpState& s) { s.refuseConnect = false; }); // the host is back
    ASSERT_TRUE(WaitUntil([&] { return sender.DataQueue().Count() == 0; }, 5s));
    EXPECT_EQ(Media().size(), 101u); // AAC header + 100 frames
}

TEST_F(SendStreamTest, RefusedUrlIsRetriedLikeAnUnreachableHost)
{
    // Not an allowed host: each attempt is refused before the fake link (connectUrls stays empty),
    // still counts in ConnectAttempts, and the buffer stays queued.
    sender.SetUrl("rtmp://10.9.9.9:9935/lc/room_1_2");
    ASSERT_TRUE(sender.Start());
    sender.DataQueue().Push(Audio(0));
    ASSERT_TRUE(WaitUntil([&] { return sender.ConnectAttempts() >= 3; }, 5s));
    state->Script([](FakeRtmpState& s) { EXPECT_TRUE(s.connectUrls.empty()); });
    EXPECT_EQ(sender.DataQueue().Count(), 1u);
    sender.SetUrl(kUrl); // a new URL is picked up by the running thread
    // The AAC header and the queued frame.
    ASSERT_TRUE(WaitUntil([&] { return Media().size() == 2; }, 5s));

    const std::string other = "rtmp://127.0.0.1:9935/lc/other_1_2";
    sender.SetUrl(other); // connected elsewhere: it moves to the new address
    sender.DataQueue().Push(Audio(1));
    // The new URL opens a second connection, which repeats the AAC header before Audio(1): two
    // more messages.
    ASSERT_TRUE(WaitUntil([&] { return Media().size() == 4; }, 5s));
    state->Script([&](FakeRtmpState& s) { EXPECT_EQ(s.connectUrls.back(), other); });
}

TEST_F(SendStreamTest, FailedSendReconnectsWithoutResendingTheBuffer)
{
    sender.SetUrl(kUrl);
    ASSERT_TRUE(sender.Start());
    sender.DataQueue().Push(Audio(0));
    ASSERT_TRUE(WaitUntil([&] { return Media().size() == 2; }, 5s));
    // Makes the link's next send, the frame of Audio(1), fail.
    state->Script([](FakeRtmpState& s) { s.failSendNumber = s.sendCount + 1; });
    sender.DataQueue().Push(Audio(1)); // this write fails
    sender.DataQueue().Push(Audio(2));
    // After the failure the sender reconnects and sends Audio(2) behind a fresh header; Audio(1)
    // is not resent, so four messages in all.
    ASSERT_TRUE(WaitUntil([&] { return Media().size() == 4; }, 5s));
    state->Script([](FakeRtmpState& s) { EXPECT_EQ(s.connectUrls.size(), 2u); });
    const auto media = Media();
    EXPECT_EQ(media[2].body, (Bytes{0xAF, 0x00, 0x12, 0x10})); // a new connection repeats the header
    EXPECT_EQ(media[3].body.back(), 0x04);
    EXPECT_EQ(sender.AudioFramesSent(), 3); // the failed frame counts, as sent
}

TEST_F(SendStreamTest, LastingBacklogSendsOneTooFastUpstream)
{
    // Shortens the 15 s too-fast window so the test ends quickly.
    sender.SetBacklogWindow(150ms);
    TVideoEncode encoder;
    // The sender's handle routes the too-fast message to this encoder, which records it in
    // IsTooFast.
    sender.Handle().Subscribe(kBufferStreamTooFast, &encoder.Handle());
    // Refusing connects at first lets 100 buffers queue up, above kHighMark (50), before any is
    // sent.
    state->refuseConnect = true;
    sender.SetUrl(kUrl);
    ASSERT_TRUE(sender.Start());
    for (int i = 0; i < 100; ++i)
        sender.DataQueue().Push(Audio(i));
    // A slow network: the queue stays at or above its high mark while the encoders keep pushing.
    state->Script([](FakeRtmpState& s) {
        s.refuseConnect = false;
        // 3 ms per send keeps draining slow enough for the top-up below to hold the backlog.
        s.sendTime = 3ms;
    });
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Refills the queue to 99 on each poll, so it never drains to the low mark and the
            // streak outlasts 150 ms.
            while (sender.DataQueue().Count() < 99)
                sender.DataQueue().Push(Audio(0));
            return encoder.IsTooFast();
        },
        5s));
    // The encoder goes out of scope here while the sender runs until TearDown.
    sender.Handle().Unsubscribe(kBufferStreamTooFast, &encoder.Handle());
}

TEST(NetSendStatinfo, RateIsKilobytesPerSecond)
{
    struct Case { std::uint64_t bytes; std::uint32_t ms; int rate; };
    // 20480 bytes in 2000 ms are 10 KB/s, 98304 in 2000 ms are 48, 1 MiB in 1000 ms is 1024, and
    // zero elapsed time gives 0.
    const Case cases[] = {{20480, 2000, 10}, {0, 2000, 0}, {98304, 2000, 48}, {1 << 20, 1000, 1024}, {5000, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(StreamRateKBps(c.bytes, c.ms), c.rate) << c.bytes << " in " << c.ms;
}

} // namespace
