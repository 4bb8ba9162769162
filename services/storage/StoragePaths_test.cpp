#include "services/storage/StoragePaths.h"

#include "platform/ProgramFolder.h"

#include <gtest/gtest.h>

namespace {

TEST(StoragePaths, PerUserFilesLieInTheDatabaseFolder)
{
    const std::string folder = platform::GetProgramFolder() + "DB/";
    EXPECT_EQ(SettingsDatabasePath().string(), folder + "sysconfig.db");
    EXPECT_EQ(UploadDatabasePath("1234")->string(), folder + "1234upload.db");
    EXPECT_EQ(ChatDatabasePath("li.ming")->string(), folder + "li.mingmsg.db");
    EXPECT_EQ(ChatDatabasePath("学生")->string(), folder + "学生msg.db");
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
