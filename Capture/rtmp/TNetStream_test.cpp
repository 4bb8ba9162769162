/*
 * Tests TNetStream against a FakeRtmpLink that records every message it is handed. Each test
 * connects or is refused, sends frames, then reads the recorded messages from the shared state to
 * check chunk streams, header types, timestamps and FLV bodies. In these tests the first message
 * after a good connect is the chunk-size message, so frames are counted from index 1.
 */
#include "Capture/rtmp/TNetStream.h"

#include "Capture/testing/FakeRtmpLink.h"
#include "Capture/rtmp/StreamHosts.h"

#include <gtest/gtest.h>

namespace {

// Its host is the only one SetUp allows, so Connect reaches the fake link.
constexpr const char* kUrl = "rtmp://127.0.0.1:9935/lc/r_1_2";

class NetStreamTest : public ::testing::Test {
protected:
    void SetUp() override { SetAllowedStreamHosts({"127.0.0.1"}); }

    // Shared with the link that net owns, so a test can still script failures and read what was
    // sent.
    std::shared_ptr<FakeRtmpState> state = std::make_shared<FakeRtmpState>();
    TNetStream net{std::make_unique<FakeRtmpLink>(state)};

    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80, 0xBF, 0xE5, 0x84};
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    // An 11-byte access unit: a 4-byte length of 7 followed by 7 bytes, the shortest size
    // SendVideo accepts.
    const Bytes au = {0, 0, 0, 7, 0x65, 0x88, 0x84, 0x00, 0x33, 0xFF, 0x11};
};

TEST_F(NetStreamTest, ConnectSetsChunkSize1024)
{
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    EXPECT_EQ(state->chunkSize, 1024);
    const auto sent = state->Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].chunkStream, 2);
    EXPECT_EQ(sent[0].headerType, 0);
    EXPECT_EQ(sent[0].messageType, 1);
    // 00 00 04 00 is 1024 big-endian, the kChunkSize the link was also told to use.
    EXPECT_EQ(sent[0].body, (Bytes{0x00, 0x00, 0x04, 0x00}));
}

TEST_F(NetStreamTest, RefusedUrlsNeverReachTheLink)
{
    const char* urls[] = {"rtmp://127.0.0.1:9935/lc/r_1_2 app=x", "rtmp://10.1.1.1:9935/lc/r", "rtmp://127.0.0.1"};
    EXPECT_EQ(net.Connect(nullptr), kNetBadArgument);
    for (const char* url : urls)
        EXPECT_EQ(net.Connect(url), kNetBadArgument) << url;
    // Every refused URL stops before the link, so the fake's Connect never records a URL.
    EXPECT_TRUE(state->connectUrls.empty());
}

TEST_F(NetStreamTest, FailedConnectReportsNoConnectionAndReleasesTheLink)
{
    state->refuseConnect = true;
    EXPECT_EQ(net.Connect(kUrl), kNetNoConnection);
    // The failed attempt is released once, and a later send finds no connection.
    EXPECT_EQ(state->closeCalls, 1);
    EXPECT_EQ(net.SendVideo(reinterpret_cast<const char*>(au.data()), unsigned(au.size()), 40, true), kNetNoConnection);
}

TEST_F(NetStreamTest, ReconnectReleasesThePreviousConnectionFirst)
{
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    // Three connects, two closes: each connect after the first closes the connection before it.
    EXPECT_EQ(state->closeCalls, 2);
}

TEST_F(NetStreamTest, VideoSequenceHeaderWaitsForSpsAndPps)
{
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    const char* data = reinterpret_cast<const char*>(au.data());
    EXPECT_EQ(net.SendVideo(data, 10, 0, true), kNetBadArgument); // shorter than 11 bytes
    net.SetSps(sps.data(), int(sps.size()));
    ASSERT_EQ(net.SendVideo(data, unsigned(au.size()), 40, true), kNetOk); // no PPS yet: frame only
    net.SetPps(pps.data(), int(pps.size()));
    ASSERT_EQ(net.SendVideo(data, unsigned(au.size()), 80, false), kNetOk);
    ASSERT_EQ(net.SendVideo(data, unsigned(au.size()), 120, false), kNetOk);

    const auto sent = state->Sent();
    ASSERT_EQ(sent.size(), 5u); // chunk size, frame, header, frame, frame
    // 0x17 marks a keyframe and 0x27 an inter frame; the low nibble 7 is AVC.
    EXPECT_EQ(sent[1].body[0], 0x17);
    EXPECT_EQ(sent[1].timestamp, 40u);
    const RtmpMessage& header = sent[2];
    EXPECT_EQ(header.messageType, 9);
    EXPECT_EQ(header.headerType, 1);
    EXPECT_EQ(header.chunkStream, 4);
    // The header goes out with timestamp 0 and header type 1, ahead of the first frame sent after
    // the PPS, here a non-key frame. Its 30 bytes hold the 10-byte SPS, the 4-byte PPS and 16
    // bytes around them.
    EXPECT_EQ(header.timestamp, 0u);
    EXPECT_EQ(header.body, flv::AvcSequenceHeader(sps, pps));
    EXPECT_EQ(header.body.size(), 30u);
    EXPECT_EQ(sent[3].body, flv::VideoFrameBody(au, flv::FrameKind::Inter));
    EXPECT_EQ(sent[3].headerType, 0);
    EXPECT_EQ(sent[3].streamId, 1);
    EXPECT_EQ(sent[4].body[0], 0x27);
}

TEST_F(NetStreamTest, AudioSequenceHeaderPrecedesTheFirstFrame)
{
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    const char frame[] = {0x21, 0x10, 0x04};
    ASSERT_EQ(net.SendAudio(frame, 3, 500), kNetOk);
    ASSERT_EQ(net.SendAudio(frame, 3, 523), kNetOk);
    const auto sent = state->Sent();
    ASSERT_EQ(sent.size(), 4u);
    // With no config latched, the header carries 12 10. 0xAF then 00 marks the AAC header, and
    // 0xAF then 01 a raw frame.
    EXPECT_EQ(sent[1].body, (Bytes{0xAF, 0x00, 0x12, 0x10}));
    EXPECT_EQ(sent[1].headerType, 1);
    // Unlike the video header, the audio header takes the first frame's timestamp.
    EXPECT_EQ(sent[1].timestamp, 500u);
    EXPECT_EQ(sent[1].chunkStream, 4);
    EXPECT_EQ(sent[2].body, (Bytes{0xAF, 0x01, 0x21, 0x10, 0x04}));
    EXPECT_EQ(sent[3].timestamp, 523u);
}

TEST_F(NetStreamTest, HeadersLatchUntilClose)
{
    const Bytes config = {0x11, 0x88};
    const Bytes other = {0x12, 0x10};
    net.SetAudioConfig(config.data(), 2);
    net.SetAudioConfig(other.data(), 2); // ignored: latched
    net.SetSps(sps.data(), int(sps.size()));
    Bytes otherSps = sps;
    otherSps[1] = 0x64;
    net.SetSps(otherSps.data(), int(otherSps.size())); // ignored
    net.SetPps(pps.data(), int(pps.size()));
    ASSERT_EQ(net.Connect(kUrl), kNetOk); // headers survive a connect
    const char frame[] = {0x21};
    net.SendAudio(frame, 1, 0);
    net.SendVideo(reinterpret_cast<const char*>(au.data()), unsigned(au.size()), 0, true);
    auto sent = state->Sent();
    // Chunk size, audio header, audio frame, video header, video frame: the first values set
    // before Connect are the ones sent.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[1].body, (Bytes{0xAF, 0x00, 0x11, 0x88}));
    EXPECT_EQ(sent[3].body, flv::AvcSequenceHeader(sps, pps));

    net.Close();
    // After Close the latch is open again, so a different SPS is taken.
    net.SetSps(otherSps.data(), int(otherSps.size()));
    net.SetPps(pps.data(), int(pps.size()));
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    net.SendVideo(reinterpret_cast<const char*>(au.data()), unsigned(au.size()), 0, true);
    sent = state->Sent();
    // The next-to-last message is the header sent ahead of the new keyframe.
    EXPECT_EQ(sent[sent.size() - 2].body, flv::AvcSequenceHeader(otherSps, pps));
}

TEST_F(NetStreamTest, SendsAfterTheConnectionDroppedReportNoConnection)
{
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    // The next write fails and the fake drops the connection. A failure on the header write
    // reports -100, and every later call does too.
    state->failSendNumber = state->sendCount + 1;
    const char frame[] = {0x21};
    net.SetAudioConfig(Bytes{0x12, 0x10}.data(), 2);
    EXPECT_EQ(net.SendAudio(frame, 1, 0), kNetNoConnection); // the header write failed and dropped it
    EXPECT_EQ(net.SendAudio(frame, 1, 0), kNetNoConnection);
    EXPECT_EQ(net.SendVideo(reinterpret_cast<const char*>(au.data()), unsigned(au.size()), 0, true), kNetNoConnection);
    EXPECT_EQ(net.SendPacket(frame, 1, 0, 8, 0), kNetNoConnection);
}

TEST_F(NetStreamTest, FailedFrameSendReportsSendFailed)
{
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    const char frame[] = {0x21};
    ASSERT_EQ(net.SendAudio(frame, 1, 0), kNetOk);
    // The header is already out, so this send is the frame alone, and its failed write reports
    // -101 instead.
    state->failSendNumber = state->sendCount + 1;
    EXPECT_EQ(net.SendAudio(frame, 1, 0), kNetSendFailed);
}

TEST_F(NetStreamTest, CountsBytesHandedToTheConnection)
{
    ASSERT_EQ(net.Connect(kUrl), kNetOk);
    // Read after Connect, so the chunk-size message is left out of the count.
    const std::uint64_t before = net.BytesSent();
    const char frame[] = {0x21, 0x22, 0x23};
    net.SendAudio(frame, 3, 0); // header 4 bytes + frame 5 bytes
    EXPECT_EQ(net.BytesSent() - before, 9u);
}

} // namespace
