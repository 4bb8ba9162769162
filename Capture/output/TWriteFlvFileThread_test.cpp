/*
 * Queues a leading P-frame plus 60 video and 120 audio buffers, starts and at once stops the
 * recorder, then parses the file to check tag counts, types and time stamps.
 */
#include "Capture/output/TWriteFlvFileThread.h"

#include "Capture/testing/CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct TagInfo { int type; std::uint32_t timestamp; };

// An FLV file opens with a 9-byte header and a 4-byte previous-tag size; each tag has an 11-byte
// header (type, 24-bit size, 24-bit time stamp, then its top byte), data and a 4-byte trailing
// size.
std::vector<TagInfo> ReadTags(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const Bytes file(std::istreambuf_iterator<char>(in), {});
    std::vector<TagInfo> tags;
    for (std::size_t at = 13; at + 11 <= file.size();) {
        const std::size_t size = (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        tags.push_back({file[at], (std::uint32_t(file[at + 7]) << 24) | (file[at + 4] << 16) | (file[at + 5] << 8) |
                                      file[at + 6]});
        at += 11 + size + 4;
    }
    return tags;
}

TEST(WriteFlvFileThread, WritesEverythingQueuedAndStampsFromTheFirstBuffer)
{
    const fs::path dir = fs::temp_directory_path() / ("flvthread-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    TWriteFlvFileThread recorder;
    TVideoDevice streams;
    streams.width = 320;
    streams.height = 240;
    recorder.SetStreamDevices(streams, nullptr);
    ASSERT_EQ(recorder.Open(dir.string(), "lesson"), 0);
    // A name that leaves the directory is refused with -1; the next Open succeeds.
    EXPECT_EQ(recorder.Open(dir.string(), "../lesson"), -1);
    ASSERT_EQ(recorder.Open(dir.string(), "lesson"), 0);

    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA}, pps = {0x68, 0xCE, 0x3C, 0x80};
    recorder.SetSps(sps.data(), int(sps.size()));
    recorder.SetPps(pps.data(), int(pps.size()));
    const Bytes config = {0x12, 0x10};
    recorder.SetAudioConfig(config.data(), 2);
    const std::uint8_t au[] = {0, 0, 0, 2, 0x65, 0x88};
    const std::uint8_t aac[] = {0x21, 0x10};

    // A P-frame first (left out), then 60 video and 120 audio buffers, all pushed before the
    // recorder can write them; Stop comes at once, and everything queued must reach the file.
    TMBuffer inter(au, sizeof au, kBufferH264, 90000, 0);
    inter.keyFrame = false;
    recorder.DataQueue().Push(inter);
    for (int i = 0; i < 60; ++i) {
        // 50 ms apart from 100000, a key frame every 20; two audio buffers follow each frame at
        // +10 and +33 ms.
        TMBuffer frame(au, sizeof au, kBufferH264, 100000 + 50 * i, 0);
        frame.keyFrame = i % 20 == 0;
        recorder.DataQueue().Push(frame);
        for (int j = 0; j < 2; ++j)
            recorder.DataQueue().Push(TMBuffer(aac, sizeof aac, kBufferAac, 100010 + 50 * i + 23 * j, 0));
    }
    ASSERT_TRUE(recorder.Start());
    // Stop writes what the ended thread left queued, so everything reaches the file.
    ASSERT_TRUE(recorder.Stop());

    const auto tags = ReadTags(recorder.Writer().Path());
    int video = 0, audio = 0;
    std::uint32_t lastVideo = 0, lastAudio = 0;
    for (const TagInfo& tag : tags) {
        if (tag.type == 9) {
            ++video;
            EXPECT_GE(tag.timestamp, lastVideo);
            lastVideo = tag.timestamp;
        } else if (tag.type == 8) {
            ++audio;
            EXPECT_GE(tag.timestamp, lastAudio);
            lastAudio = tag.timestamp;
        }
    }
    EXPECT_EQ(video, 61);  // sequence header + 60 frames
    EXPECT_EQ(audio, 121); // sequence header + 120 frames
    EXPECT_EQ(tags[0].type, 18);
    EXPECT_EQ(tags[1].type, 9);
    // The key frame at 100000 is the origin; the skipped P-frame at 90000 set none.
    EXPECT_EQ(tags[2].timestamp, 0u); // the first key frame opens the file's time line
    EXPECT_EQ(lastVideo, 50u * 59);
    // 100010 + 50 * 59 + 23 less the origin 100000 is 2983.
    EXPECT_EQ(lastAudio, 50u * 59 + 10 + 23);
    fs::remove_all(dir);
}

} // namespace
