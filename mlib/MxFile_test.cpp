/*
 * Exercises MxFile and the asynchronous file class, each test in a fresh temporary folder.
 * FileTest makes the folder with mkdtemp, writes and reads files through standard streams, and
 * removes the folder afterwards. The asynchronous tests record each completion callback in global
 * structs, resetting them before each request. They check that callbacks run on the issuing
 * thread, that Read and Write return a request result rather than a byte count, and that copies
 * share one descriptor.
 */
#include "mlib/MxFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mlib/MxAsyncFile.h"
#include "platform/CompletionQueue.h"

namespace {

namespace fs = std::filesystem;
using mlib::Byte;
using mlib::MxAsyncFile;
using mlib::MxAsyncFileWin;
using mlib::MxException;
using mlib::MxFile;
using mlib::String;

class FileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "mlib-file-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the pattern must be writable, which data()
        // provides.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    String PathOf(const char* name) const { return String((m_folder / name).string()); }
    String MakeFile(const char* name, const std::string& content) const {
        std::ofstream(m_folder / name, std::ios::binary) << content;
        return PathOf(name);
    }
    std::string ReadBack(const char* name) const {
        std::ifstream in(m_folder / name, std::ios::binary);
        // Reads the whole file back as raw bytes.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_folder;
};

std::string Bytes(const Byte& b) {
    return std::string(reinterpret_cast<const char*>(b.GetData()), static_cast<std::size_t>(b.GetLength()));
}

// Counts this process's open descriptors by listing /proc/self/fd. The iterator's own descriptor
// is included in every count alike, so differences between counts stay exact.
int OpenDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

using MxFileTest = FileTest;

TEST_F(MxFileTest, OpenRefusesBadModesAndEmptyPaths) {
    const String path = MakeFile("a.txt", "0123456789");
    MxFile file;
    // Mode 5 equals kModeCount, the first value out of range.
    EXPECT_FALSE(file.Open(path, 5));
    EXPECT_EQ(file.GetLength(), 0u);  // closed
    EXPECT_EQ(std::u16string(file.GetPath().toString()), std::u16string(path.toString()));  // path kept

    ASSERT_TRUE(file.Open(path, 0));
    // Empty and null paths are refused before Close, so the open file survives.
    EXPECT_FALSE(file.Open(String(), 0));
    EXPECT_FALSE(file.Open(String(u""), 0));
    EXPECT_EQ(file.GetLength(), 10u);  // the open file is kept

    MxFile missing;
    EXPECT_FALSE(missing.Open(PathOf("missing.txt"), 0));

    // Passing the object's own path works because Open copies it before Close frees it.
    EXPECT_TRUE(file.Open(file.GetPath(), 2));  // reopening under its own path
    EXPECT_EQ(file.GetLength(), 10u);
    MxAsyncFileWin async;
    ASSERT_TRUE(async.Open(path, 0));
    // The asynchronous class must also survive reopening under its own path.
    EXPECT_TRUE(async.Open(async.GetPath(), 0));
    EXPECT_EQ(async.GetLength(), 10u);
}

TEST_F(MxFileTest, ReadsNeverAdvanceThePosition) {
    MxFile file;
    ASSERT_TRUE(file.Open(MakeFile("a.txt", "0123456789"), 0));
    char first[4] = {}, second[4] = {};
    EXPECT_EQ(file.Read(first, 3), 3u);
    // Both reads return the first three bytes because reads do not move the position.
    EXPECT_EQ(file.Read(second, 3), 3u);
    EXPECT_STREQ(first, "012");
    EXPECT_STREQ(second, "012");
    EXPECT_EQ(file.Read(nullptr, 3), 0u);

    ASSERT_TRUE(file.Seek(6));
    Byte rest;
    // From position 6 the block gets the four remaining bytes, but its buffer is sized for all
    // ten.
    EXPECT_EQ(file.Read(rest), 4u);
    EXPECT_EQ(Bytes(rest), "6789");
    EXPECT_EQ(rest.GetBufferLength(), 10);  // sized for the whole file
    EXPECT_EQ(file.GetPosition(), 6u);
    EXPECT_TRUE(file.SeekToEnd());
    EXPECT_EQ(file.GetPosition(), 10u);
    EXPECT_TRUE(file.SeekToBegin());
    EXPECT_EQ(file.GetPosition(), 0u);
}

TEST_F(MxFileTest, Writes) {
    MxFile readOnly;
    ASSERT_TRUE(readOnly.Open(MakeFile("r.txt", "keep"), 0));
    EXPECT_EQ(readOnly.Write("lost", 4), 0u);

    MxFile file;
    ASSERT_TRUE(file.Open(PathOf("w.txt"), 3));
    // The two characters take three UTF-8 bytes each, six in all.
    EXPECT_EQ(file.Write(Byte("曲谱")), 6u);
    ASSERT_TRUE(file.Seek(3));
    // Writing at offset 3 replaces the second character's three bytes, leaving the first character
    // followed by the marks.
    EXPECT_EQ(file.Write("!!!", 3), 3u);
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(ReadBack("w.txt"), "曲!!!");
    file.Close();
    EXPECT_TRUE(file.GetPath().IsNull());
    // A closed file writes nothing.
    EXPECT_EQ(file.Write("x", 1), 0u);
}

using MxAsyncFileTest = FileTest;

struct Completion {
    int calls = 0;
    unsigned int bytes = 0;
    int code = -1;
    std::thread::id thread;
};
// Shared by the callbacks; each test resets the one it uses before issuing a request.
Completion g_read, g_write;

void OnRead(MxAsyncFileWin&, unsigned int bytes, MxException& error) {
    ++g_read.calls;
    g_read.bytes = bytes;
    g_read.code = error.GetCode();
    g_read.thread = std::this_thread::get_id();
}

void OnWrite(MxAsyncFileWin&, unsigned int bytes, MxException& error) {
    ++g_write.calls;
    g_write.bytes = bytes;
    g_write.code = error.GetCode();
    g_write.thread = std::this_thread::get_id();
}

TEST_F(MxAsyncFileTest, ReadCompletesInsideTheIssuingThreadsWait) {
    std::string content(1024, '.');
    content.replace(1000, 24, "the end of the test file");
    MxAsyncFileWin file;
    ASSERT_TRUE(file.Open(MakeFile("a.bin", content), 0));
    file.SetCallBackRead(OnRead);
    g_read = {};
    errno = EINTR;  // a stale error must not show through a successful request
    ASSERT_TRUE(file.Seek(1000));
    char buffer[64] = {};
    EXPECT_EQ(file.Read(buffer, 64), 1u);  // a request result, not a byte count
    EXPECT_EQ(g_read.calls, 1);
    // Only 24 bytes remain after position 1000 of 1024, so the callback gets 24 although 64 were
    // asked for.
    EXPECT_EQ(g_read.bytes, 24u);
    EXPECT_EQ(g_read.code, 0);
    EXPECT_EQ(g_read.thread, std::this_thread::get_id());
    EXPECT_EQ(std::string(buffer), "the end of the test file");
    // The request leaves the position at 1000.
    EXPECT_EQ(file.GetPosition(), 1000u);

    Byte tail;
    EXPECT_EQ(file.Read(tail), 24u);  // the bytes read, not the request's result
    EXPECT_EQ(Bytes(tail), "the end of the test file");
    // The buffer is sized for the whole 1024-byte file.
    EXPECT_EQ(tail.GetBufferLength(), 1024);
}

TEST_F(MxAsyncFileTest, ReadWaitsForItsOwnRequestWhileOtherRoutinesRun) {
    MxAsyncFileWin file;
    ASSERT_TRUE(file.Open(MakeFile("a.bin", "abcdef"), 0));
    file.SetCallBackRead(OnRead);
    g_read = {};
    bool otherRan = false;
    // Posted to this thread's completion queue before the read; it has run by the time Read
    // returns, so Read's wait runs other queued routines while it waits.
    platform::CompletionQueue::Current()->Post([&] { otherRan = true; });
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, 6), 1u);
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(g_read.calls, 1);
    EXPECT_STREQ(buffer, "abcdef");
}

TEST_F(MxAsyncFileTest, WriteAndFailedRequests) {
    MxAsyncFileWin file;
    ASSERT_TRUE(file.Open(PathOf("w.bin"), 3));
    file.SetCallBackWrite(OnWrite);
    g_write = {};
    EXPECT_EQ(file.Write("hello", 5), 1u);
    EXPECT_EQ(g_write.calls, 1);
    EXPECT_EQ(g_write.bytes, 5u);
    EXPECT_EQ(g_write.code, 0);
    EXPECT_EQ(g_write.thread, std::this_thread::get_id());
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(ReadBack("w.bin"), "hello");
    EXPECT_EQ(file.GetLength(), 5u);
    // 6 is past the 5-byte end and is refused, leaving the position at 0.
    EXPECT_FALSE(file.Seek(6));  // past the end: the position stays
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_TRUE(file.SeekToEnd());
    EXPECT_EQ(file.GetPosition(), 5u);
    EXPECT_EQ(file.Write(nullptr, 5), 0u);

    MxAsyncFileWin writeOnly;
    ASSERT_TRUE(writeOnly.Open(PathOf("w.bin"), 1));
    writeOnly.SetCallBackRead(OnRead);
    g_read = {};
    char buffer[4];
    EXPECT_EQ(writeOnly.Read(buffer, 4), 1u);  // the request completed, with an error
    // Reading a file opened in mode 1 reports EBADF through the callback.
    EXPECT_EQ(g_read.code, EBADF);
    EXPECT_EQ(g_read.bytes, 0u);

    MxAsyncFileWin missing;
    EXPECT_FALSE(missing.Open(PathOf("missing.bin"), 0));
    EXPECT_FALSE(missing.Open(PathOf("w.bin"), 7));
    // A file that never opened issues no request, so Read returns 0.
    EXPECT_EQ(missing.Read(buffer, 4), 0u);
    EXPECT_FALSE(missing.Flush());
}

TEST_F(MxAsyncFileTest, CopiesShareTheFileAndCloseItOnce) {
    const int before = OpenDescriptors();
    const String path = MakeFile("a.bin", "shared");
    {
        MxAsyncFileWin original;
        ASSERT_TRUE(original.Open(path, 0));
        MxAsyncFileWin copy(original);
        MxAsyncFileWin assigned;
        assigned = original;
        // Three objects but only one extra descriptor, because the copies share the file.
        EXPECT_EQ(OpenDescriptors(), before + 1);
        original.Close();
        char buffer[8] = {};
        EXPECT_EQ(copy.Read(buffer, 6), 1u);
        EXPECT_STREQ(buffer, "shared");
        copy.Close();
        EXPECT_EQ(OpenDescriptors(), before + 1);  // still held by the assigned copy
    }
    // Leaving the scope closes the last holder, which brings the count back.
    EXPECT_EQ(OpenDescriptors(), before);

    MxAsyncFile one;
    ASSERT_TRUE(one.Open(path, 0));
    MxAsyncFile fresh(one);
    EXPECT_FALSE(fresh.IsOpen());  // the thin subclass copies nothing
    fresh = one;
    EXPECT_FALSE(fresh.IsOpen());
}

}  // namespace
