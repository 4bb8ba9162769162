/*
 * Tests the splitter on files in a temporary folder. WriteFile makes sources of exact sizes, Cut
 * sets the output folder with its trailing slash and runs SplitFileIntoParts, and Parts lists the
 * resulting files by name and size. The cases cover part sizes and numbering, private modes, the
 * extension rule, appending to an existing part and each refusal status.
 */
#include "services/upload/TFileSplitter.h"

#include "services/storage/testing/StorageTesting.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    // The block holds a repeating pattern, so the source is not all zero bytes.
    std::string block(65536, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    for (std::size_t left = size; left > 0;) {
        const std::size_t n = std::min(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// A missing folder gives an empty map, so "no parts" and "no folder" look the same here.
std::map<std::string, std::uintmax_t> Parts(const fs::path& folder)
{
    std::map<std::string, std::uintmax_t> parts;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            parts[entry.path().filename().string()] = entry.file_size();
    return parts;
}

struct Cut {
    TFileSplitter splitter;
    bool ok = false;
    Cut(const fs::path& source, const fs::path& folder)
    {
        // The splitter joins folder and part name directly, so the slash must be added here.
        splitter.folder = folder.string() + "/";
        ok = splitter.SplitFileIntoParts(source.string());
    }
};

} // namespace

TEST(TFileSplitter, CutsIntoFullPartsAndARest)
{
    storage_testing::TempFolder temp;
    const fs::path source = temp.Path() / "lesson.mp4";
    // 10 * 1048576 + 3 = 10485763 bytes, which is two full 5242880-byte parts and a 3-byte rest.
    WriteFile(source, 10 * 1048576 + 3);
    Cut cut(source, temp.Path() / "out");
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.splitter.status, TFileSplitter::kDone);
    const std::map<std::string, std::uintmax_t> want{{"1.mp4", 5242880}, {"2.mp4", 5242880}, {"3.mp4", 3}};
    EXPECT_EQ(Parts(temp.Path() / "out"), want);
    // The parts are the user's recording: private whatever the umask.
    struct stat info {};
    ASSERT_EQ(::stat((temp.Path() / "out").c_str(), &info), 0);
    // Only the permission bits are compared; 0700 for the folder and 0600 for each part must hold
    // whatever the process umask is.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    for (const auto& part : want) {
        ASSERT_EQ(::stat((temp.Path() / "out" / part.first).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << part.first;
    }
}

TEST(TFileSplitter, EmptySourceGivesNoPartAndSucceeds)
{
    storage_testing::TempFolder temp;
    WriteFile(temp.Path() / "empty.flv", 0);
    Cut cut(temp.Path() / "empty.flv", temp.Path() / "out");
    EXPECT_TRUE(cut.ok);
    EXPECT_TRUE(Parts(temp.Path() / "out").empty());
}

TEST(TFileSplitter, ExtensionComesFromTheFileNameOnly)
{
    storage_testing::TempFolder temp;
    fs::create_directories(temp.Path() / "a.b");
    WriteFile(temp.Path() / "a.b" / "noext", 10);
    Cut cut(temp.Path() / "a.b" / "noext", temp.Path() / "out");
    ASSERT_TRUE(cut.ok);
    // "noext" has no dot, so the extension is empty and the part is named "1.". The dot in the
    // folder "a.b" is ignored.
    EXPECT_EQ(Parts(temp.Path() / "out"), (std::map<std::string, std::uintmax_t>{{"1.", 10}}));
}

TEST(TFileSplitter, AnExistingPartIsAppendedTo)
{
    storage_testing::TempFolder temp;
    WriteFile(temp.Path() / "s.ts", 4);
    fs::create_directories(temp.Path() / "out");
    // A 6-byte part already exists; the 4 source bytes are appended, giving 10.
    WriteFile(temp.Path() / "out" / "1.ts", 6);
    Cut cut(temp.Path() / "s.ts", temp.Path() / "out");
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(fs::file_size(temp.Path() / "out" / "1.ts"), 10u);
}

TEST(TFileSplitter, RefusesMissingSourcesFoldersAndFilesStillBeingWritten)
{
    storage_testing::TempFolder temp;
    EXPECT_EQ(Cut(temp.Path() / "missing", temp.Path() / "out").splitter.status, TFileSplitter::kSourceMissing);
    // Passing the temporary folder itself as the source yields kSourceMissing, not
    // kSourceUnreadable.
    EXPECT_EQ(Cut(temp.Path(), temp.Path() / "out").splitter.status, TFileSplitter::kSourceMissing);

    // The recorder holds an exclusive advisory lock while it writes.
    const fs::path recording = temp.Path() / "rec.flv";
    WriteFile(recording, 100);
    // The lock is taken on a separate open of the file, so the splitter's own open conflicts with
    // it.
    const int writer = ::open(recording.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    Cut whileWriting(recording, temp.Path() / "out");
    EXPECT_FALSE(whileWriting.ok);
    EXPECT_EQ(whileWriting.splitter.status, TFileSplitter::kSourceUnreadable);
    EXPECT_TRUE(Parts(temp.Path() / "out").empty());
    ::close(writer); // the recorder is done: now it can be cut

    // Closing the only descriptor that holds the lock releases it.
    EXPECT_TRUE(Cut(recording, temp.Path() / "out").ok);

    // Neither a FIFO (whose open would wait for a writer) nor a link is read.
    ASSERT_EQ(::mkfifo((temp.Path() / "fifo.flv").c_str(), 0600), 0);
    fs::create_symlink(recording, temp.Path() / "link.flv");
    for (const char* name : {"fifo.flv", "link.flv"}) {
        Cut refused(temp.Path() / name, temp.Path() / "refused");
        EXPECT_FALSE(refused.ok) << name;
        EXPECT_EQ(refused.splitter.status, TFileSplitter::kSourceUnreadable) << name;
        // Both are refused before any byte is read, so the output folder is never made.
        EXPECT_FALSE(fs::exists(temp.Path() / "refused")) << name;
    }
}

TEST(TFileSplitter, AReadOnlySourceCanBeCut)
{
    storage_testing::TempFolder temp;
    WriteFile(temp.Path() / "ro.flv", 10);
    // With only read permission, the read-only open still succeeds.
    fs::permissions(temp.Path() / "ro.flv", fs::perms::owner_read);
    EXPECT_TRUE(Cut(temp.Path() / "ro.flv", temp.Path() / "out").ok);
}

TEST(TFileSplitter, AFailedPartWriteIsStatusTwo)
{
    storage_testing::TempFolder temp;
    WriteFile(temp.Path() / "s.ts", 10);
    WriteFile(temp.Path() / "notafolder", 1); // the output "folder" is a file
    // The part path runs through a regular file, so creating the part fails with kPartWriteFailed.
    Cut cut(temp.Path() / "s.ts", temp.Path() / "notafolder");
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.splitter.status, TFileSplitter::kPartWriteFailed);
}
