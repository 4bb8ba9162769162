/*
 * Checks that files and folders end up owner-only under several umasks and earlier modes, and that
 * a symlink standing where the folder should be is refused. Each test works in a fresh temp folder
 * named by the process id, and the process umask is restored after each test and each round.
 */
#include "platform/PrivateFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    // lstat reports a link's own mode rather than its target's; failure yields 0, which never
    // equals an expected mode.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class PrivateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("melno_private_" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        // The umask can only be read by setting it, so it is set to 0 and put back at once.
        m_umask = ::umask(0);
        ::umask(m_umask);
    }
    void TearDown() override
    {
        ::umask(m_umask);
        fs::remove_all(m_folder);
    }
    fs::path m_folder;
    mode_t m_umask = 022;
};

TEST_F(PrivateFileTest, FilesAndFoldersAreTheUsersAloneWhateverTheUmaskAndTheirEarlierMode)
{
    struct Case {
        mode_t umask;
        mode_t earlierFileMode; // 0: the file is new
        mode_t earlierFolderMode;
    };
    int round = 0;
    // Under a umask, creation can only narrow 0600, so the earlier modes drive the fchmod path: a
    // 0400 file still opens read-only and is widened to 0600, and a 0500 folder is widened to
    // 0700.
    for (const Case& c : {Case{0, 0, 0}, Case{022, 0, 0}, Case{077, 0, 0}, Case{0, 0644, 0755}, Case{022, 0666, 0777},
                          Case{077, 0400, 0500}}) {
        SCOPED_TRACE(round);
        const fs::path file = m_folder / ("file" + std::to_string(round));
        const fs::path folder = m_folder / ("folder" + std::to_string(round));
        ++round;
        if (c.earlierFileMode) {
            std::ofstream(file) << "kept";
            fs::permissions(file, fs::perms(c.earlierFileMode));
        }
        if (c.earlierFolderMode) {
            fs::create_directory(folder);
            fs::permissions(folder, fs::perms(c.earlierFolderMode));
        }
        ::umask(c.umask);
        const int fd = platform::OpenPrivateFile(file.string(), O_RDONLY | O_CREAT);
        ASSERT_GE(fd, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(fd);
        // The case's umask is still in force here, so the folder is made under it just like the
        // file.
        EXPECT_TRUE(platform::MakePrivateFolder(folder.string()));
        ::umask(m_umask);
        EXPECT_EQ(ModeOf(file), platform::kPrivateFileMode);
        EXPECT_EQ(ModeOf(folder), platform::kPrivateFolderMode);
    }
}

TEST_F(PrivateFileTest, ALinkInPlaceOfTheFolderIsNotFollowed)
{
    const fs::path target = m_folder / "elsewhere";
    fs::create_directory(target);
    fs::permissions(target, fs::perms(0755));
    fs::create_directory_symlink(target, m_folder / "DB");
    // mkdir reports EEXIST for the link, then the O_NOFOLLOW open fails, so the target keeps 0755.
    EXPECT_FALSE(platform::MakePrivateFolder((m_folder / "DB").string()));
    EXPECT_EQ(ModeOf(target), 0755u);
    // With the parent missing, mkdir fails with ENOENT and nothing is created.
    EXPECT_FALSE(platform::MakePrivateFolder((m_folder / "missing" / "DB").string()));
}

} // namespace
