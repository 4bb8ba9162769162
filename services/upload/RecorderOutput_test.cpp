/*
 * Tests the recorder output helpers on real folders. Each fixture test starts with an empty
 * database folder and no recorder output folder. It then seeds pending rows through CUSERDB in
 * per-user databases, builds slice folders that each hold one file, runs the clean-up and checks
 * which entries remain. The rows decide what survives, so AddPending must come before
 * CleanRecorderOutput.
 */
#include "services/upload/RecorderOutput.h"

#include "services/storage/CUSERDB.h"
#include "services/storage/StoragePaths.h"
#include "services/upload/testing/UploadHome.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Every field is fixed except the UUID, the only value the clean-up compares with folder names.
TUploadTask Pending(const std::string& uuid)
{
    TUploadTask task;
    task.TYPE = "LS";
    task.RELATEID = 1;
    task.UUID = uuid;
    task.CLIENTPATH = "/x";
    return task;
}

class RecorderOutputTest : public ::testing::Test {
protected:
    // Removing both folders keeps each test free of files left by an earlier one. The recorder
    // output folder is left missing, and the clean-up must accept that.
    void SetUp() override
    {
        fs::remove_all(DatabaseFolder());
        fs::remove_all(GetRecorderOutputDir());
        fs::create_directories(DatabaseFolder());
    }
    static void AddPending(const std::string& userId, const std::string& uuid)
    {
        CUSERDB database;
        // ASSERT_TRUE in a void helper only returns from the helper, so a failed open skips the
        // insert while the test itself goes on.
        ASSERT_TRUE(database.OpenFile(UploadDatabasePath(userId)->string()));
        database.InsertUploading(Pending(uuid));
    }
    static fs::path Output(const std::string& name) { return fs::path(GetRecorderOutputDir()) / name; }
    static void MakeSliceFolder(const std::string& name)
    {
        fs::create_directories(Output(name));
        // The folder is left non-empty, so deleting it needs a recursive removal.
        std::ofstream(Output(name) / "1.flv") << "x";
    }
};

} // namespace

TEST(RecorderOutput, FolderIsBesideTheProgram)
{
    EXPECT_EQ(GetRecorderOutputDir(), upload_testing::Home().string() + "/ffpegOutPut");
}

TEST(RecorderOutput, PlainUploadNames)
{
    struct Case {
        std::string name;
        bool plain;
    };
    // The cases sit on the edges: 80 bytes passes and 81 fails; path separators, dots and a
    // newline are refused; a multibyte UTF-8 character is not plain.
    const Case cases[] = {{"a1-B_2", true}, {"", false},     {"..", false},     {"a/b", false},
                          {"a\\b", false},  {"a.b", false},  {"a\nb", false},   {"中", false},
                          {std::string(80, 'a'), true},      {std::string(81, 'a'), false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainUploadName(c.name), c.plain) << c.name;
}

TEST(RecorderOutput, SlicesSortByLeadingNumberThenName)
{
    upload_testing::Home();
    const fs::path folder = fs::path(GetRecorderOutputDir()) / "sorting";
    fs::create_directories(folder / "sub");
    // ".hidden" and the "sub" folder must be left out. "02.ts" and "2.ts" share the leading number
    // 2 and fall back to name order, so "02.ts" comes first because '0' sorts before '2'.
    for (const char* name : {"10.ts", "2.ts", "1.ts", "b", "a", ".hidden", "02.ts"})
        std::ofstream(folder / name) << "x";
    EXPECT_EQ(ListSlices(folder.string()), (std::vector<std::string>{"1.ts", "02.ts", "2.ts", "10.ts", "a", "b"}));
    fs::remove_all(folder);
}

TEST_F(RecorderOutputTest, KeepsTheFoldersOfPendingUploadsOfEveryUser)
{
    AddPending("1001", "pending-a");
    AddPending("alice", "pending-b"); // the login-name database of the IM login
    MakeSliceFolder("pending-a");
    MakeSliceFolder("pending-b");
    MakeSliceFolder("finished");
    MakeSliceFolder("PENDING-A"); // another letter case is another name
    // A loose file is not a slice folder and must survive the clean-up.
    std::ofstream(Output("loose.flv")) << "recording";

    ASSERT_TRUE(CleanRecorderOutput());
    EXPECT_TRUE(fs::exists(Output("pending-a") / "1.flv"));
    EXPECT_TRUE(fs::exists(Output("pending-b") / "1.flv"));
    EXPECT_FALSE(fs::exists(Output("finished")));
    EXPECT_FALSE(fs::exists(Output("PENDING-A")));
    EXPECT_TRUE(fs::exists(Output("loose.flv")));
}

TEST_F(RecorderOutputTest, DeletesNothingWhenRowsCannotBeRead)
{
    AddPending("1001", "pending-a");
    // A file that is not a database makes that user's rows unreadable, so nothing may be deleted,
    // not even the stale folder.
    std::ofstream(DatabaseFolder() / "2002upload.db") << "this is not a database";
    MakeSliceFolder("stale");
    EXPECT_FALSE(CleanRecorderOutput());
    EXPECT_TRUE(fs::exists(Output("stale")));
}

TEST_F(RecorderOutputTest, MissingOutputFolderIsFine)
{
    AddPending("1001", "pending-a");
    EXPECT_TRUE(CleanRecorderOutput());
    // The clean-up must not create the output folder when it is missing.
    EXPECT_FALSE(fs::exists(GetRecorderOutputDir()));
}

TEST_F(RecorderOutputTest, OpensThePageUsersDatabase)
{
    ASSERT_TRUE(OpenUserUploadDatabase("1234"));
    EXPECT_TRUE(fs::exists(DatabaseFolder() / "1234upload.db"));
    // "../1234" cannot be part of a file name, so it is refused.
    EXPECT_FALSE(OpenUserUploadDatabase("../1234"));
}
