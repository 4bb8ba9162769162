/*
 * Tests the upload-queue database on a real file from DbFileTest, checking results both with the
 * Sqlite helper and with the class's own list methods. Task fixes SUBORDINATE and UPLODTIME so
 * that only the four matched fields vary. The cases cover the fresh schema, matching on insert,
 * list, update and delete, reopening current and outdated files, hostile field values, switching
 * files, descriptor leaks, and how failures are reported.
 */
#include "services/storage/CUSERDB.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

using namespace storage_testing;

namespace {

TUploadTask Task(const std::string& type, int relateId, const std::string& uuid, const std::string& path)
{
    TUploadTask task;
    task.TYPE = type;
    task.RELATEID = relateId;
    task.UUID = uuid;
    task.CLIENTPATH = path;
    task.SUBORDINATE = "sub";
    task.UPLODTIME = "12/24 18:30";
    return task;
}

class UploadDbTest : public DbFileTest {
protected:
    UploadDbTest()
        : DbFileTest("1234upload.db")
    {
    }

    // Returns the four matched columns of every row in _id order, one row per line.
    std::string Rows(const char* table)
    {
        return Sqlite(m_file, std::string("select TYPE, RELATEID, UUID, CLIENTPATH from ") + table + " order by _id");
    }
};

TEST_F(UploadDbTest, FreshFileHoldsBothTablesEmptyAndTheirVersions)
{
    CUSERDB db;
    ASSERT_TRUE(db.OpenFile(m_file));
    const std::string columns = "([_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [TYPE] NVARCHAR,  [RELATEID] "
                                "INTEGER, [UUID] NVARCHAR, [CLIENTPATH] NVARCHAR, [SUBORDINATE] NVARCHAR, [UPLODTIME] "
                                "TEXT, [PROCESS] INTEGER, [LASTUPLOADFILE] INTEGER)";
    EXPECT_EQ(Sqlite(m_file, "select name || ': ' || sql from sqlite_master where name <> 'sqlite_sequence' "
                             "and type = 'table' order by rowid"),
              "Version: CREATE TABLE [Version] ([TableName] NVARCHAR NOT NULL PRIMARY KEY, [VER] INTEGER)\n"
              "UPLOADING: CREATE TABLE [UPLOADING] " + columns + "\n" +
              "UPLOADEND: CREATE TABLE [UPLOADEND] " + columns);
    EXPECT_EQ(Sqlite(m_file, "select TableName, VER from Version order by rowid"), "UPLOADING|1\nUPLOADEND|1");
    EXPECT_EQ(Sqlite(m_file, "select (select count(*) from UPLOADING) + (select count(*) from UPLOADEND)"), "0");
}

TEST_F(UploadDbTest, QueueRowsRoundTrip)
{
    CUSERDB db;
    ASSERT_TRUE(db.OpenFile(m_file));
    db.InsertUploading(Task("LS", 7, "u-1", "/a"));
    // Same TYPE, RELATEID and UUID as the first task, so it is skipped despite the new path; the
    // OV task differs in TYPE and is added.
    db.InsertUploading(Task("LS", 7, "u-1", "/other"));
    db.InsertUploading(Task("OV", 7, "u-1", "/a"));
    db.InsertUploadend(Task("LS", 7, "u-1", "/a"));
    // UPLOADEND has no duplicate check, so the same task lands twice.
    db.InsertUploadend(Task("LS", 7, "u-1", "/a"));
    EXPECT_EQ(Rows("UPLOADING"), "LS|7|u-1|/a\nOV|7|u-1|/a");
    EXPECT_EQ(Rows("UPLOADEND"), "LS|7|u-1|/a\nLS|7|u-1|/a");

    std::vector<TUploadTask> tasks;
    db.ListUploading(tasks);
    ASSERT_EQ(tasks.size(), 2u);
    // PROCESS and LASTUPLOADFILE were never set and read back as 0.
    EXPECT_EQ(tasks[0].TEMPO, 0);
    EXPECT_EQ(tasks[0].LastSliceIndex, 0);
    EXPECT_EQ(tasks[0].SUBORDINATE, "sub");
    EXPECT_EQ(tasks[0].UPLODTIME, "12/24 18:30");

    db.UpdateUploadingProgress(Task("OV", 7, "u-1", "/a"), 55, 3);
    tasks.clear();
    db.ListUploading(tasks);
    // Index 1 is the OV row, the second by _id.
    EXPECT_EQ(tasks[1].TEMPO, 55);
    EXPECT_EQ(tasks[1].LastSliceIndex, 3);

    // CLIENTPATH is part of the delete match, so a different path removes nothing.
    db.DeleteUploading(Task("LS", 7, "u-1", "/elsewhere"));
    EXPECT_EQ(Rows("UPLOADING"), "LS|7|u-1|/a\nOV|7|u-1|/a");
    db.DeleteUploading(Task("LS", 7, "u-1", "/a"));
    EXPECT_EQ(Rows("UPLOADING"), "OV|7|u-1|/a");
    db.DeleteAllUploadend();
    EXPECT_EQ(Rows("UPLOADEND"), "");
}

TEST_F(UploadDbTest, ReopeningACurrentFileKeepsItsRows)
{
    {
        CUSERDB db;
        ASSERT_TRUE(db.OpenFile(m_file));
        db.InsertUploading(Task("LS", 1, "u-1", "/a"));
        db.InsertUploadend(Task("MP4", 2, "u-2", "/b"));
    }
    CUSERDB db;
    ASSERT_TRUE(db.OpenFile(m_file));
    EXPECT_EQ(Rows("UPLOADING"), "LS|1|u-1|/a");
    EXPECT_EQ(Rows("UPLOADEND"), "MP4|2|u-2|/b");
}

// A missing or older Version row recreates the table once; the row is then current, so the next
// open keeps what was queued meanwhile.
TEST_F(UploadDbTest, AnOutdatedTableIsRecreatedOnlyOnce)
{
    // A missing Version row and a VER other than 1 both count as outdated.
    for (const char* change : {"DELETE FROM Version WHERE TableName = 'UPLOADEND'",
                               "UPDATE Version SET VER = 2 WHERE TableName = 'UPLOADEND'"}) {
        // Each pass starts from a fresh file.
        std::filesystem::remove(m_file);
        {
            CUSERDB db;
            ASSERT_TRUE(db.OpenFile(m_file));
            db.InsertUploading(Task("LS", 1, "u-1", "/a"));
            db.InsertUploadend(Task("LS", 0, "old", "/old"));
        }
        Change(change);
        {
            CUSERDB db;
            ASSERT_TRUE(db.OpenFile(m_file));
            // This open recreates UPLOADEND empty, while UPLOADING keeps its row.
            EXPECT_EQ(Rows("UPLOADEND"), "") << change;
            db.InsertUploadend(Task("LS", 2, "new", "/new"));
        }
        CUSERDB db;
        ASSERT_TRUE(db.OpenFile(m_file));
        // The third open finds VER 1 again and keeps what the second open queued.
        EXPECT_EQ(Rows("UPLOADEND"), "LS|2|new|/new") << change;
        EXPECT_EQ(Rows("UPLOADING"), "LS|1|u-1|/a") << change;
        EXPECT_EQ(Sqlite(m_file, "select VER from Version where TableName = 'UPLOADEND'"), "1");
    }
}

TEST_F(UploadDbTest, PageValuesAreStoredAsGivenAndMatchOnlyThemselves)
{
    CUSERDB db;
    ASSERT_TRUE(db.OpenFile(m_file));
    db.InsertUploading(Task("LS", 1, "keep", "/keep"));
    const std::string hostile = "x\" or \"1\"=\"1";
    // TYPE carries SQL quoting, and UUID and CLIENTPATH name columns; once bound, they are only
    // text.
    TUploadTask task = Task(hostile, 1, "TYPE", "CLIENTPATH");
    task.SUBORDINATE = "\"); DROP TABLE UPLOADING; --";
    db.InsertUploading(task);
    db.UpdateUploadingProgress(task, 90, 9);
    std::vector<TUploadTask> tasks;
    db.ListUploading(tasks);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].TEMPO, 0);
    EXPECT_EQ(tasks[1].TYPE, hostile);
    EXPECT_EQ(tasks[1].SUBORDINATE, task.SUBORDINATE);
    EXPECT_EQ(tasks[1].TEMPO, 90);
    db.DeleteUploading(task);
    // Only the hostile row is deleted; the keep row and the table itself survive.
    EXPECT_EQ(Rows("UPLOADING"), "LS|1|keep|/keep");
}

TEST_F(UploadDbTest, OpeningAnotherFileLeavesTheFirstAlone)
{
    CUSERDB db;
    ASSERT_TRUE(db.OpenFile(m_file));
    db.InsertUploading(Task("LS", 1, "first", "/a"));
    // OpenFile closes the first connection before opening the second, so later inserts land only
    // in the second file.
    ASSERT_TRUE(db.OpenFile(m_folder.File("99upload.db")));
    db.InsertUploading(Task("LS", 1, "second", "/b"));
    EXPECT_EQ(Rows("UPLOADING"), "LS|1|first|/a");
    EXPECT_EQ(Sqlite(m_folder.File("99upload.db"), "select UUID from UPLOADING"), "second");
}

size_t OpenFileDescriptors()
{
    size_t count = 0;
    // Counts the entries in /proc/self/fd, which exists on Linux. Whatever the iteration itself
    // opens is counted the same way in both calls.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The upload pages open the user's file at every poll: each open replaces the connection.
TEST_F(UploadDbTest, ReopeningDoesNotLeakConnections)
{
    CUSERDB db;
    ASSERT_TRUE(db.OpenFile(m_file));
    const size_t before = OpenFileDescriptors();
    // Each open closes the previous connection, so fifty reopens leave the count where it was.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(db.OpenFile(m_file));
    EXPECT_EQ(OpenFileDescriptors(), before);
}

TEST_F(UploadDbTest, FailuresAreReportedWithThePrefixAndNothingThrows)
{
    ReportRecorder reports;
    CUSERDB db;
    // The folder doesn't exist, so this fails with SQLITE_CANTOPEN and every later call finds no
    // connection.
    EXPECT_FALSE(db.OpenFile(m_folder.File("missing/1upload.db")));
    db.InsertUploading(Task("LS", 1, "u", "/a"));
    db.DeleteUploading(Task("LS", 1, "u", "/a"));
    std::vector<TUploadTask> tasks;
    db.ListUploadend(tasks);
    const std::vector<std::string> got = reports.Reports();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].rfind("上传数据库: SQLITE_CANTOPEN[14]", 0), 0u);
    // InsertUploading reports only the SQLite message; DeleteUploading and ListUploadend add the
    // prefix.
    EXPECT_EQ(got[1], "CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_EQ(got[2], "上传数据库: CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_EQ(got[3], "上传数据库: CPPSQLITE_ERROR[1000]: Database not open");
}

} // namespace
