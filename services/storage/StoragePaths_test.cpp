/*
 * Tests the database paths and their modes inside a fresh temporary program folder, set through
 * MELNO_HOME for the whole test binary. The expected folder is worked out apart from the code
 * under test. Unsafe and empty names must give no path. Opening the three databases under umask 0
 * must still leave the folder at 0700 and each file at 0600, whether the folder is new or was
 * first opened up to 0755.
 */
#include "services/storage/StoragePaths.h"

#include "platform/ProgramFolder.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/CUSERCHATDB.h"
#include "services/storage/CUSERDB.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

namespace {

// The program folder of this binary is a fresh temporary folder, so its "DB" is the tests' own.
class TemporaryProgramFolder : public testing::Environment {
public:
    void SetUp() override
    {
        m_folder = std::make_unique<storage_testing::TempFolder>();
        // This overwrites any MELNO_HOME already set. gtest runs SetUp before any test, so every
        // path in these tests lies in the temporary folder.
        setenv("MELNO_HOME", m_folder->Path().c_str(), 1);
    }
    void TearDown() override { m_folder.reset(); }

private:
    std::unique_ptr<storage_testing::TempFolder> m_folder;
};
// Registered during static initialization. gtest takes ownership of the environment; the pointer
// is kept only so the call runs.
const auto* const s_programFolder = testing::AddGlobalTestEnvironment(new TemporaryProgramFolder);

mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat info {};
    // Masking drops the file-type bits so only permission bits are compared. A failed stat gives
    // 0, which fails every mode expectation.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The program folder worked out here on its own: MELNO_HOME when set, else the folder of this
// test program.
std::filesystem::path ExpectedProgramFolder()
{
    if (const char* home = std::getenv("MELNO_HOME"); home && *home)
        return std::filesystem::absolute(home);
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

TEST(StoragePaths, PerUserFilesLieInTheDatabaseFolder)
{
    const std::filesystem::path folder = ExpectedProgramFolder() / "DB";
    struct Case {
        std::optional<std::filesystem::path> path;
        const char* file;
    };
    const Case cases[] = {
        {SettingsDatabasePath(), "sysconfig.db"},
        {UploadDatabasePath("1234"), "1234upload.db"},
        {ChatDatabasePath("li.ming"), "li.mingmsg.db"},
        {ChatDatabasePath("学生"), "学生msg.db"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.path.has_value()) << c.file;
        // Both sides are normalized so a doubled or trailing separator in the folder does not fail
        // the comparison.
        EXPECT_EQ(c.path->lexically_normal(), (folder / c.file).lexically_normal()) << c.file;
    }
}

TEST(StoragePaths, NamesThatLeaveTheFolderAreRefused)
{
    for (const char* name : {"../x", "..", "a/b", "a\\b", "/etc/passwd", "a\nb", "a\tb", "\x7f"}) {
        EXPECT_FALSE(IsSafeFileNamePart(name)) << name;
        EXPECT_EQ(ChatDatabasePath(name), std::nullopt) << name;
        EXPECT_EQ(UploadDatabasePath(name), std::nullopt) << name;
    }
    // Names of no user at all.
    for (const std::string& name : {std::string(), std::string("."), std::string("a\0b", 3)}) {
        EXPECT_EQ(ChatDatabasePath(name), std::nullopt) << name;
        EXPECT_EQ(UploadDatabasePath(name), std::nullopt) << name;
    }
}

TEST(StoragePaths, TheDatabaseFolderAndItsDatabasesAreTheUsersAloneWhateverTheUmask)
{
    const std::filesystem::path folder = DatabaseFolder();
    // Under umask 0, files get exactly the mode that is asked for. Results of 0700 and 0600
    // therefore show that the code itself restricts the modes.
    const mode_t saved = ::umask(0);
    storage_testing::FakeSecretStore secrets;
    for (mode_t earlier : {mode_t(0), mode_t(0755)}) {
        SCOPED_TRACE(earlier);
        if (earlier != 0)
            std::filesystem::permissions(folder, std::filesystem::perms(earlier));
        CUSERDB uploads;
        CUSERCHATDB chats;
        CConfigDB settings(&secrets);
        ASSERT_TRUE(uploads.OpenFile(UploadDatabasePath("7")->string()));
        ASSERT_TRUE(chats.Open(ChatDatabasePath("amy")->string()));
        ASSERT_TRUE(settings.Open(SettingsDatabasePath().string()));
        EXPECT_EQ(ModeOf(folder), 0700u);
        for (const std::filesystem::path& file : {*UploadDatabasePath("7"), *ChatDatabasePath("amy"), SettingsDatabasePath()})
            EXPECT_EQ(ModeOf(file), 0600u) << file;
    }
    ::umask(saved);
}

} // namespace
