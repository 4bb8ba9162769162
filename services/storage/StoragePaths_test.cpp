#include "services/storage/StoragePaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(StoragePaths, PerUserFilesLieInTheDatabaseFolder)
{
    setenv("MELNO_HOME", "/opt/melno-home", 1);
    EXPECT_EQ(SettingsDatabasePath(), "/opt/melno-home/DB/sysconfig.db");
    EXPECT_EQ(UploadDatabasePath("1234"), std::filesystem::path("/opt/melno-home/DB/1234upload.db"));
    EXPECT_EQ(ChatDatabasePath("li.ming"), std::filesystem::path("/opt/melno-home/DB/li.mingmsg.db"));
    EXPECT_EQ(ChatDatabasePath("学生"), std::filesystem::path("/opt/melno-home/DB/学生msg.db"));
    unsetenv("MELNO_HOME");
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
