/*
 * Exercises FlvFileWriter against real files in a temporary folder for each test. It covers how
 * names become paths or are refused, the exclusive lock held while a file is open, and how an
 * earlier file or a planted link under the same name is moved aside. It also checks the header
 * flags and the byte layout of a whole recording. The fixture's Tags helper walks the written file
 * tag by tag, and Number reads back an AMF0 double, so each test checks what reached the disk
 * rather than its own calls.
 */
#include "Capture/flv/FlvFileWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

class FlvWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep concurrent runs and separate tests out of each
        // other's folders, and remove_all first clears anything a crashed run left behind.
        dir = fs::temp_directory_path() / ("flvwriter-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    Bytes Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // Tags after the 13-byte header: (type, timestamp, body).
    struct Tag { int type; std::uint32_t timestamp; Bytes body; };
    // Each tag is an 11-byte header, the body and a 4-byte previous-tag size, so the walk advances
    // by 11 + size + 4. The byte at +7 holds the timestamp's high 8 bits. The final check fails
    // when bytes are left over or a tag runs past the end.
    std::vector<Tag> Tags(const Bytes& file)
    {
        std::vector<Tag> tags;
        std::size_t at = 13;
        while (at + 11 <= file.size()) {
            const std::size_t size = (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
            const std::uint32_t ts = (std::uint32_t(file[at + 7]) << 24) | (file[at + 4] << 16) | (file[at + 5] << 8) | file[at + 6];
            tags.push_back({file[at], ts, Bytes(file.begin() + long(at) + 11, file.begin() + long(at + 11 + size))});
            at += 11 + size + 4;
        }
        EXPECT_EQ(at, file.size());
        return tags;
    }

    // `at` is the offset of the AMF0 number's 00 marker, so the double's eight big-endian bytes
    // start at at + 1.
    static double Number(const Bytes& file, std::size_t at)
    {
        std::uint64_t bits = 0;
        for (int i = 1; i <= 8; ++i)
            bits = (bits << 8) | file[at + std::size_t(i)];
        return std::bit_cast<double>(bits);
    }

    fs::path dir;
    flv::StreamDescription streams;
    const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA};
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    const Bytes aac = {0x21, 0x10, 0x05};
    const Bytes au = {0, 0, 0, 2, 0x65, 0x88};
};

TEST_F(FlvWriterTest, NamesBecomePathsInTheFolder)
{
    struct Case { std::string name; std::string file; };
    // The .flv suffix check is case-sensitive, so "a.FLV" gains another suffix; 200 bytes is the
    // longest name still accepted.
    const Case cases[] = {{"Course", "Course.flv"}, {"Course.flv", "Course.flv"}, {"a.FLV", "a.FLV.flv"},
                          {std::string(200, 'n'), std::string(200, 'n') + ".flv"}};
    for (const Case& c : cases) {
        FlvFileWriter writer;
        // A trailing separator on the folder must not change the resulting path.
        ASSERT_EQ(writer.Open(dir.string() + "/", c.name, streams), 0) << c.name;
        EXPECT_EQ(fs::path(writer.Path()), dir / c.file);
        EXPECT_TRUE(fs::exists(dir / c.file));
    }
    FlvFileWriter dated;
    ASSERT_EQ(dated.Open(dir.string(), "", streams), 0);
    EXPECT_EQ(fs::path(dated.Path()).parent_path(), dir);
    EXPECT_TRUE(std::regex_match(fs::path(dated.Path()).filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d--\d\d-\d\d-\d\d\.flv)")));
}

TEST_F(FlvWriterTest, RecordingIsLockedWhileOpen)
{
    FlvFileWriter writer;
    ASSERT_EQ(writer.Open(dir.string(), "Locked", streams), 0);
    const int reader = ::open(writer.Path().c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    // While the writer holds LOCK_EX, a non-blocking shared lock fails; after Close the same
    // request succeeds.
    EXPECT_NE(::flock(reader, LOCK_SH | LOCK_NB), 0);
    writer.Close();
    EXPECT_EQ(::flock(reader, LOCK_SH | LOCK_NB), 0);
    ::close(reader);
}

TEST_F(FlvWriterTest, AnExistingRecordingIsKeptAndAPlantedLinkIsNotFollowed)
{
    std::ofstream(dir / "Lesson.flv") << "earlier";
    std::ofstream(dir / "Lesson-1.flv") << "older still";
    std::ofstream(dir / "mine.txt") << "precious";
    fs::create_symlink(dir / "mine.txt", dir / "Linked.flv");
    // With a zero umask, the permissions checked afterwards are exactly the mode the writer asked
    // for, 0600, rather than a mode the umask narrowed.
    const mode_t saved = ::umask(0);
    for (const char* name : {"Lesson", "Linked"}) {
        FlvFileWriter writer;
        ASSERT_EQ(writer.Open(dir.string(), name, streams), 0) << name;
        EXPECT_EQ(fs::path(writer.Path()), dir / (std::string(name) + ".flv"));
        writer.Close();
    }
    ::umask(saved);
    auto text = [&](const char* file) {
        const Bytes bytes = Read((dir / file).string());
        return std::string(bytes.begin(), bytes.end());
    };
    // Lesson-1.flv was already taken, so the earlier Lesson.flv went to the first free name,
    // Lesson-2.flv. The link moved as a link to Linked-1.flv, and its target kept its text.
    EXPECT_EQ(text("Lesson-2.flv"), "earlier");
    EXPECT_EQ(text("Lesson-1.flv"), "older still");
    EXPECT_EQ(text("mine.txt"), "precious");
    EXPECT_TRUE(fs::is_symlink(dir / "Linked-1.flv"));
    for (const char* file : {"Lesson.flv", "Linked.flv"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / file))) << file;
        EXPECT_EQ(text(file).substr(0, 3), "FLV") << file;
        EXPECT_EQ(fs::status(dir / file).permissions(), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
}

TEST_F(FlvWriterTest, RefusesNamesThatAreNotPlainFileNames)
{
    fs::create_directories(dir / "inner");
    const std::string names[] = {"../escape", "inner/x", "..", ".", "a\\b", std::string(201, 'n'),
                                 std::string("bad\nname"), "/etc/passwd"};
    for (const std::string& name : names) {
        FlvFileWriter writer;
        EXPECT_EQ(writer.Open((dir / "inner").string(), name, streams), -1) << name;
        EXPECT_FALSE(writer.IsOpen());
    }
    // A refused name must create nothing, neither inside the folder nor one level up, where
    // "../escape" would have landed.
    EXPECT_TRUE(fs::is_empty(dir / "inner"));
    EXPECT_FALSE(fs::exists(dir / "escape.flv"));
}

TEST_F(FlvWriterTest, HeaderFlagsFollowTheStreamsWritten)
{
    struct Case { const char* name; bool audio, video; std::uint8_t flags; };
    // With no tag written, the flags are still expected to announce both streams, 0x05.
    const Case cases[] = {{"audio", true, false, 0x04}, {"video", false, true, 0x01}, {"both", true, true, 0x05},
                          {"none", false, false, 0x05}};
    for (const Case& c : cases) {
        FlvFileWriter writer;
        ASSERT_EQ(writer.Open(dir.string(), c.name, streams), 0);
        if (c.audio)
            writer.WriteTag(flv::kTagAudio, aac, 0, false);
        if (c.video)
            writer.WriteTag(flv::kTagVideo, au, 0, true);
        EXPECT_EQ(writer.Close(), 0);
        EXPECT_EQ(writer.Close(), -1);
        EXPECT_EQ(Read(writer.Path())[4], c.flags) << c.name;
    }
}

TEST_F(FlvWriterTest, FileLayoutAndPatchedMetadata)
{
    streams.width = 320;
    streams.height = 240;
    FlvFileWriter writer;
    ASSERT_EQ(writer.Open(dir.string(), "layout", streams), 0);
    const Bytes config = {0x11, 0x88};
    writer.WriteAacHeader(config);                                 // before the metadata
    EXPECT_EQ(writer.WriteTag(flv::kTagAudio, aac, 0, false), 1);  // metadata, then this
    EXPECT_EQ(writer.WriteTag(flv::kTagVideo, au, 10, false), 0);  // before the first key frame
    writer.WriteAvcHeader(sps, pps);
    EXPECT_EQ(writer.WriteTag(flv::kTagVideo, au, 50, true), 1);
    EXPECT_EQ(writer.WriteTag(flv::kTagAudio, aac, 46, false), 1);
    EXPECT_EQ(writer.WriteTag(flv::kTagVideo, au, 2500, false), 1);
    ASSERT_EQ(writer.Close(), 0);

    const Bytes file = Read(writer.Path());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 13), flv::FileHeader(0x05));
    // The AAC header carries the stored configuration, not a fixed one.
    EXPECT_EQ(Bytes(file.begin() + 13, file.begin() + 32),
              (Bytes{0x08, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0xAF, 0x00, 0x11, 0x88, 0, 0, 0, 0x0F}));
    const auto tags = Tags(file);
    // Seven tags: the AAC header, onMetaData written before the first frame, the first audio
    // frame, the AVC header, the key frame at 50, audio at 46 and the inter frame at 2500. The
    // video frame at 10, sent before any key frame, is absent.
    ASSERT_EQ(tags.size(), 7u);
    EXPECT_EQ(tags[1].type, 18);
    EXPECT_EQ(tags[1].body.size(), 275u);
    EXPECT_EQ(tags[2].body, flv::AudioFrameBody(aac));
    EXPECT_EQ(tags[3].body, flv::AvcSequenceHeader(sps, pps));
    EXPECT_EQ(tags[4].body, flv::VideoFrameBody(au, flv::FrameKind::Key, 0));
    EXPECT_EQ(tags[4].timestamp, 50u);
    EXPECT_EQ(tags[6].body[0], 0x27);
    EXPECT_EQ(tags[6].timestamp, 2500u);

    // Patched values: duration from the tag times, the real size of the file.
    const std::size_t metaBody = 13 + 19 + 11;
    // metaBody adds the 13-byte file header, the 19-byte AAC header tag (11 + 4 body + 4) and the
    // metadata tag's own 11-byte header. The offsets from OnMetaData then point at the patched
    // numbers; the last tag at 2500 ms gives a duration of 2.5 s.
    const flv::MetaDataBody meta = flv::OnMetaData(streams);
    EXPECT_DOUBLE_EQ(Number(file, metaBody + meta.durationOffset), 2.5);
    EXPECT_DOUBLE_EQ(Number(file, metaBody + meta.fileSizeOffset), double(file.size()));
}

} // namespace
