#include "services/storage/StoragePaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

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
}

} // namespace
