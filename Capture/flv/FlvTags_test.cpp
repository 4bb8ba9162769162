/*
 * Checks the FlvTags builders byte for byte against hand-written expectations. It covers the AVC
 * and AAC sequence headers with their limits, the frame bodies, how the tag header splits the
 * timestamp, the file header, and the exact layout and patch offsets of the onMetaData body.
 */
#include "Capture/flv/FlvTags.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returns n bytes counting up from first, wrapping at 0xFF. Seq(10, 0x67) is 67 through 70, so the
// profile bytes copied from sps[1..3] are 68 69 6A.
Bytes Seq(std::size_t n, std::uint8_t first)
{
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::uint8_t(first + i);
    return out;
}

TEST(FlvTags, AvcSequenceHeaderLayout)
{
    const Bytes sps = Seq(10, 0x67);
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    const Bytes body = flv::AvcSequenceHeader(sps, pps);
    const Bytes want = {0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0x68, 0x69, 0x6A, 0xFF, 0xE1, 0x00, 0x0A,
                        0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70,
                        0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80};
    EXPECT_EQ(body, want);
}

TEST(FlvTags, AvcSequenceHeaderRefusesWhatItCannotHold)
{
    EXPECT_TRUE(flv::AvcSequenceHeader(Seq(3, 1), Seq(4, 1)).empty()); // no profile bytes
    EXPECT_TRUE(flv::AvcSequenceHeader(Seq(10, 1), {}).empty());
    EXPECT_TRUE(flv::AvcSequenceHeader(Seq(1000, 1), Seq(9, 1)).empty()); // 1025 bytes
    // 1000 + 8 bytes plus 16 fixed bytes is exactly the 1024 limit, so this size still passes.
    EXPECT_EQ(flv::AvcSequenceHeader(Seq(1000, 1), Seq(8, 1)).size(), 1024u);
}

TEST(FlvTags, AacSequenceHeaderUsesTheStoredConfiguration)
{
    EXPECT_EQ(flv::AacSequenceHeader({}), (Bytes{0xAF, 0x00, 0x12, 0x10}));
    const Bytes mono48k = {0x11, 0x88};
    EXPECT_EQ(flv::AacSequenceHeader(mono48k), (Bytes{0xAF, 0x00, 0x11, 0x88}));
}

TEST(FlvTags, FrameBodies)
{
    const Bytes au = {0, 0, 0, 1, 0x65};
    EXPECT_EQ(flv::VideoFrameBody(au, flv::FrameKind::Key), (Bytes{0x17, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x65}));
    EXPECT_EQ(flv::VideoFrameBody(au, flv::FrameKind::Inter), (Bytes{0x27, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x65}));
    EXPECT_EQ(flv::AudioFrameBody(Bytes{0x21, 0x10}), (Bytes{0xAF, 0x01, 0x21, 0x10}));
}

TEST(FlvTags, TagSplitsTheTimestampAndEndsWithItsSize)
{
    const Bytes tag = flv::Tag(flv::kTagAudio, 0x12345678, Bytes{0xAF, 0x00, 0x12, 0x10});
    const Bytes want = {0x08, 0x00, 0x00, 0x04, 0x34, 0x56, 0x78, 0x12, 0x00, 0x00, 0x00,
                        0xAF, 0x00, 0x12, 0x10, 0x00, 0x00, 0x00, 0x0F};
    EXPECT_EQ(tag, want);
}

TEST(FlvTags, FileHeader)
{
    EXPECT_EQ(flv::FileHeader(0x05), (Bytes{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}));
}

TEST(FlvTags, OnMetaDataBodyLayout)
{
    flv::StreamDescription streams;
    streams.width = 320;
    streams.height = 240;
    const flv::MetaDataBody meta = flv::OnMetaData(streams);
    // 275 is 13 bytes for the name string and 5 for the array start. The 12 entries each take a
    // 2-byte key length, the key and a 9-byte number, 132 + 122 key bytes. The 3-byte end marker
    // completes the body.
    ASSERT_EQ(meta.body.size(), 275u);
    const Bytes start = {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a',
                         0x08, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x08, 'd', 'u', 'r', 'a', 't', 'i', 'o', 'n'};
    EXPECT_TRUE(std::equal(start.begin(), start.end(), meta.body.begin()));
    EXPECT_EQ(meta.durationOffset, start.size());
    // The duration number spans bytes 28 to 36 and is still zero; the "width" key then takes 7
    // bytes, so its number starts at 44.
    EXPECT_EQ(Bytes(meta.body.begin() + 28, meta.body.begin() + 37), flv::AmfNumber(0));
    // "width" follows: its number is 320.0 = 0x4074000000000000.
    EXPECT_EQ(Bytes(meta.body.begin() + 44, meta.body.begin() + 53),
              (Bytes{0x00, 0x40, 0x74, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // filesize is the last entry, then the end marker.
    EXPECT_EQ(meta.fileSizeOffset, 275u - 3 - 9);
    EXPECT_EQ(Bytes(meta.body.end() - 3, meta.body.end()), (Bytes{0x00, 0x00, 0x09}));
    const Bytes key = {0x00, 0x08, 'f', 'i', 'l', 'e', 's', 'i', 'z', 'e'};
    // The 10 bytes before the file-size number are its key: a 2-byte length of 8 and "filesize".
    EXPECT_TRUE(std::equal(key.begin(), key.end(), meta.body.begin() + long(meta.fileSizeOffset) - 10));
}

} // namespace
