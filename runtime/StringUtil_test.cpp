/*
 * Unit tests for the StringUtil helpers, each test checking one group of the header's contracts
 * (folders, listing, tree deletion, path splitting, UTF-8/UTF-16 conversion, fixed-buffer
 * formatting, time formatting) through worked inputs. File-system tests work inside a TempFolder,
 * a fresh folder under the system temp folder that its destructor removes again, so tests share no
 * state on disk.
 */
#include "runtime/StringUtil.h"

#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder()
    {
        // The process id plus this per-process counter keeps folder names distinct between
        // TempFolders of one run and between test processes running at the same time.
        static int counter = 0;
        m_path = fs::temp_directory_path() / ("melno_su_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // Gives the owner full rights on the top folder again before removal; errors go to
        // `ignored`, so the destructor never throws.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    std::string Path() const { return m_path.string(); }

private:
    fs::path m_path;
};

} // namespace

TEST(StringUtil, AppDirectoryIsTheProgramFolderWithASlash)
{
    const std::string folder = GetAppDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // A second call must give the same text, since the folder is cached after the first call.
    EXPECT_EQ(GetAppDirectory(), folder);
}

TEST(StringUtil, CreateDirectoriesForPathCreatesOnlyFoldersFollowedByASeparator)
{
    TempFolder temp;
    EXPECT_EQ(CreateDirectoriesForPath(nullptr), 0);
    EXPECT_EQ(CreateDirectoriesForPath(""), 0);
    // Backslashes count as separators: a and a/b are created, but c has no separator after it and
    // is left uncreated.
    EXPECT_EQ(CreateDirectoriesForPath((temp / "a\\b\\c").c_str()), 1);
    EXPECT_TRUE(IsDirectory(temp / "a/b"));
    EXPECT_FALSE(fs::exists(temp / "a/b/c"));
    EXPECT_EQ(CreateDirectoriesForPath((temp / "a/b/c/").c_str()), 1);
    EXPECT_TRUE(IsDirectory(temp / "a/b/c"));
    EXPECT_EQ(CreateDirectoryIfMissing(temp / "a"), 1);
    // x does not exist and parents are not created, so the call fails and returns 0.
    EXPECT_EQ(CreateDirectoryIfMissing(temp / "x/y"), 0) << "parents are not created";
    EXPECT_FALSE(IsDirectory(""));
}

TEST(StringUtil, FileExistsAndListFolderFiles)
{
    TempFolder temp;
    std::ofstream(temp / "b.mp4") << "x";
    std::ofstream(temp / "a.txt") << "x";
    std::ofstream(temp / ".hidden") << "x";
    fs::create_directory(temp / "sub");
    EXPECT_EQ(FileExists(temp / "a.txt"), 1);
    // The pattern *.mp4 matches b.mp4, a file, so 1.
    EXPECT_EQ(FileExists(temp / "*.mp4"), 1);
    // sub exists but is a folder, so 0.
    EXPECT_EQ(FileExists(temp / "sub"), 0);
    EXPECT_EQ(FileExists(temp / "none.txt"), 0);
    std::vector<std::string> names { "existing" };
    // One existing entry plus two files gives the new size 3; .hidden is skipped as hidden and sub
    // as a folder.
    EXPECT_EQ(ListFolderFiles(temp.Path(), names, true), 3);
    EXPECT_EQ(names, (std::vector<std::string> { "existing", "a.txt", "b.mp4" }));
    std::vector<std::string> all;
    ListFolderFiles(temp.Path(), all, false);
    // With filesOnly false the folder sub is listed too, still sorted after the files.
    EXPECT_EQ(all, (std::vector<std::string> { "a.txt", "b.mp4", "sub" }));
}

TEST(StringUtil, DeleteDirectoryTreeNeverFollowsLinks)
{
    TempFolder temp;
    const std::string outside = temp / "outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/keep.txt") << "keep";
    const std::string tree = temp / "tree";
    fs::create_directories(tree + "/deep/er");
    std::ofstream(tree + "/deep/er/file") << "x";
    ::chmod((tree + "/deep/er/file").c_str(), 0444);
    ::chmod((tree + "/deep/er").c_str(), 0555);
    // The tree holds a read-only file in a 0555 folder, a link to an outside folder and a link to
    // an outside file; deletion must remove the links without touching outside/keep.txt.
    fs::create_directory_symlink(outside, tree + "/link");
    fs::create_symlink(outside + "/keep.txt", tree + "/filelink");
    // The trailing "/" must still name the folder itself.
    DeleteDirectoryTree(tree + "/");
    // symlink_status does not follow links, so a link left at `tree` would still count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));

    // A link given as the root itself must be removed as a link while its target survives.
    fs::create_directory_symlink(outside, temp / "rootlink");
    DeleteDirectoryTree(temp / "rootlink");
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "rootlink")));
    EXPECT_TRUE(fs::exists(outside + "/keep.txt"));
}

TEST(StringUtil, FileNameFromPathTakesEitherSeparator)
{
    EXPECT_EQ(GetFileNameFromPath("C:\\dir\\file.mp4"), "file.mp4");
    EXPECT_EQ(GetFileNameFromPath("/dir/file.mp4"), "file.mp4");
    EXPECT_EQ(GetFileNameFromPath("file.mp4"), "file.mp4");
}

TEST(StringUtil, ConversionsAreStandardUtf8)
{
    EXPECT_EQ(CStringToUtf8(u"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(CStringToUtf8(u"\u4E2D"), "\xE4\xB8\xAD");
    EXPECT_EQ(CStringToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80"); // one 4-byte sequence, not ED A0 BD ED B8 80
    EXPECT_EQ(Utf8StringToCString("\xF0\x9F\x98\x80"), u"\U0001F600"); // the whole character, not 0xF600
    EXPECT_EQ(Utf8ToCString(nullptr), u"");
    EXPECT_EQ(Utf8ToCString("\xE4\xB8"), u"\uFFFD") << "a sequence cut by the end";
    EXPECT_EQ(AnsiStringToUtf8(""), "");
    EXPECT_EQ(WideToString(u"群聊天IE"), "群聊天IE") << "Chinese names survive (no code-page buffer)";
    // Conversion stops at the first zero unit, so "cd" after the embedded zero is dropped.
    EXPECT_EQ(StringToWide(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(WideToString(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(StringUtil, FixedBuffersReportOverflow)
{
    char buffer[128];
    // "id-7" is 4 characters, the count returned.
    EXPECT_EQ(FormatStringA128(buffer, "%s-%d", "id", 7), 4);
    EXPECT_STREQ(buffer, "id-7");
    const std::string long200(200, 'x');
    // 200 characters cannot fit in 127 plus the terminator, so -1 and an empty buffer.
    EXPECT_EQ(FormatStringA128(buffer, "%s", long200.c_str()), -1);
    EXPECT_STREQ(buffer, "");
    // 127 characters plus the terminator fill the 128 bytes exactly, which still fits.
    EXPECT_EQ(FormatStringA128(buffer, "%s", std::string(127, 'y').c_str()), 127);

    char truncated[128];
    EXPECT_EQ(FormatStringTruncated(truncated, sizeof truncated, "%s", long200.c_str()), -1);
    // The truncating form keeps the 127 characters that fit instead of emptying the buffer.
    EXPECT_EQ(std::string(truncated), std::string(127, 'x'));
    char small[5];
    // "a中文" is 1+3+3 = 7 UTF-8 bytes; 5 bytes leave room for 4, which holds "a" and the whole of 中
    // but not 文.
    EXPECT_EQ(FormatStringTruncated(small, sizeof small, "a%s", "中文"), -1);
    EXPECT_STREQ(small, "a中") << "never half a character";

    char16_t wide[128];
    // Four UTF-16 units are counted: 中, 文, the space and 5.
    EXPECT_EQ(FormatStringW128(wide, "%s %d", "中文", 5), 4);
    EXPECT_EQ(std::u16string(wide), u"中文 5");
    EXPECT_EQ(FormatStringW128(wide, "%s", long200.c_str()), -1);
    // 1 digit, the slash and 200 characters give 202.
    EXPECT_EQ(FormatString("%d/%s", 3, long200.c_str()).size(), 202u);
}

TEST(StringUtil, MonthDayTime)
{
    std::tm local {};
    local.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 2 is March.
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 9;
    local.tm_min = 5;
    // -1 lets mktime work out daylight saving itself, so the value reads back as 09:05 local time.
    local.tm_isdst = -1;
    EXPECT_EQ(FormatTimeMonthDay(std::mktime(&local)), "03/07 09:05");
}
