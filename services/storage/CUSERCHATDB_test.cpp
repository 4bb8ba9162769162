/*
 * Tests the chat-history database against a real file from the DbFileTest fixture, reading results
 * back with the Sqlite helper, since the class has no read methods. They cover the schema and
 * Version rows of a fresh file, values and times stored unchanged, sender names that can't reach
 * other rows, recreation of a stale im_recent table, concurrent writers, and failures reported
 * rather than thrown.
 */
#include "services/storage/CUSERCHATDB.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

#include <thread>

using namespace storage_testing;

namespace {

class ChatDbTest : public DbFileTest {
protected:
    ChatDbTest()
        : DbFileTest("amymsg.db")
    {
    }
};

TEST_F(ChatDbTest, FreshFileHoldsTheTablesAndTheirVersions)
{
    CUSERCHATDB db;
    ASSERT_TRUE(db.Open(m_file));
    // Version comes first in rowid order, and the fresh im_recent uses the new-file schema, with
    // its double space and no content column.
    EXPECT_EQ(Sqlite(m_file, "select name || ': ' || sql from sqlite_master where name <> 'sqlite_sequence' "
                             "and type = 'table' order by rowid"),
              "Version: CREATE TABLE [Version] ([TableName] NVARCHAR NOT NULL PRIMARY KEY, [VER] INTEGER)\n"
              "im_msg_his: CREATE TABLE [im_msg_his] ([_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [content] "
              "NVARCHAR, [msg_from] NVARCHAR, [msg_to] NVARCHAR, [msg_time] INTEGER, [msg_type] INTEGER)\n"
              "im_recent: CREATE TABLE [im_recent] ([_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,  [msg_from] "
              "NVARCHAR, [msg_to] NVARCHAR, [msg_time] INTEGER, [msg_type] INTEGER)");
    EXPECT_EQ(Sqlite(m_file, "select TableName, VER from Version order by rowid"), "im_msg_his|1\nim_recent|1");
}

TEST_F(ChatDbTest, MessagesAreKeptAndTheLatestPerContactReplacesTheLast)
{
    CUSERCHATDB db;
    ASSERT_TRUE(db.Open(m_file));
    // All three messages from ben are kept, while his im_recent row is replaced each time and ends
    // at time 300.
    for (std::int64_t time : {100, 200, 300}) {
        EXPECT_TRUE(db.InsertMessage(time, "hi " + std::to_string(time), "ben", "amy"));
        EXPECT_TRUE(db.UpsertRecent(time, 0, "ben", "amy"));
    }
    // A kind of 1 is still stored, and with msg_type 0.
    EXPECT_TRUE(db.UpsertRecent(50, 1, "cat", "amy"));
    EXPECT_EQ(Sqlite(m_file, "select count(*) from im_msg_his"), "3");
    EXPECT_EQ(Sqlite(m_file, "select msg_from, msg_to, msg_time, msg_type from im_recent order by msg_from"),
              "ben|amy|300|0\ncat|amy|50|0");
}

TEST_F(ChatDbTest, TextAndTimesAreStoredUnchanged)
{
    CUSERCHATDB db;
    ASSERT_TRUE(db.Open(m_file));
    const std::string text = "say \"hi\" 😀 音乐 it's";
    // 2200000000 exceeds 2147483647, the largest 32-bit signed value, so a 32-bit column would
    // lose it.
    const std::int64_t after2038 = 2200000000; // 2039-09-18, past the 32-bit limit
    EXPECT_TRUE(db.InsertMessage(after2038, text, "学生\"", "amy"));
    EXPECT_TRUE(db.UpsertRecent(after2038, 0, "学生\"", "amy"));
    EXPECT_EQ(Sqlite(m_file, "select content, msg_from, msg_time from im_msg_his"),
              text + "|学生\"|2200000000");
    // Comparing the hex of the stored bytes with the literal cast to a blob shows the UTF-8 bytes
    // are unchanged; the SQL literal doubles its apostrophe.
    EXPECT_EQ(Sqlite(m_file, "select hex(content) from im_msg_his"),
              Sqlite(m_file, "select hex(CAST('" + std::string("say \"hi\" 😀 音乐 it''s") + "' AS BLOB))"));
    EXPECT_EQ(Sqlite(m_file, "select msg_from, msg_time from im_recent"), "学生\"|2200000000");
}

// A sender name from a remote peer is a value, never SQL: it replaces only its own row.
TEST_F(ChatDbTest, AHostileSenderChangesOnlyItsOwnRow)
{
    CUSERCHATDB db;
    ASSERT_TRUE(db.Open(m_file));
    EXPECT_TRUE(db.UpsertRecent(1, 0, "ben", "amy"));
    // Each sender is an SQL fragment; bound as a value, it only names its own row.
    for (const char* sender : {"msg_from", "\") or (\"1\"=\"1", "x\"); DROP TABLE im_msg_his; --"}) {
        EXPECT_TRUE(db.UpsertRecent(2, 0, sender, "amy")) << sender;
        EXPECT_TRUE(db.UpsertRecent(3, 0, sender, "amy")) << sender;
        EXPECT_TRUE(db.InsertMessage(3, "x", sender, "amy")) << sender;
    }
    // ben at time 1 plus three senders each left at time 3 gives 4 rows summing to 10. The three
    // messages also show im_msg_his still exists.
    EXPECT_EQ(Sqlite(m_file, "select count(*), sum(msg_time) from im_recent"), "4|10");
    EXPECT_EQ(Sqlite(m_file, "select msg_time from im_recent where msg_from = 'ben'"), "1");
    EXPECT_EQ(Sqlite(m_file, "select count(*) from im_msg_his"), "3");
}

TEST_F(ChatDbTest, ARecreatedRecentTableHasContentAndTakesTheSameRows)
{
    {
        CUSERCHATDB db;
        ASSERT_TRUE(db.Open(m_file));
        EXPECT_TRUE(db.UpsertRecent(1, 0, "ben", "amy"));
    }
    // Removing the Version row makes the next open treat im_recent as stale and recreate it, empty
    // and with a content column.
    Change("DELETE FROM Version WHERE TableName = 'im_recent'");
    {
        CUSERCHATDB db;
        ASSERT_TRUE(db.Open(m_file));
        EXPECT_EQ(Sqlite(m_file, "select sql from sqlite_master where name = 'im_recent'"),
                  "CREATE TABLE [im_recent] ([_id] INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, [content] NVARCHAR, "
                  "[msg_from] NVARCHAR, [msg_to] NVARCHAR, [msg_time] INTEGER, [msg_type] INTEGER)");
        EXPECT_EQ(Sqlite(m_file, "select count(*) from im_recent"), "0");
        EXPECT_TRUE(db.UpsertRecent(2, 0, "ben", "amy"));
        EXPECT_TRUE(db.Close());
    }
    CUSERCHATDB db;
    ASSERT_TRUE(db.Open(m_file));
    // Nothing writes content, so it stays NULL; this third open keeps the row because the Version
    // row is current again.
    EXPECT_EQ(Sqlite(m_file, "select content is null, msg_from, msg_time from im_recent"), "1|ben|2");
    EXPECT_EQ(Sqlite(m_file, "select VER from Version where TableName = 'im_recent'"), "1");
}

// The UI thread and the receive thread write at once; the latest-exchange row stays one per contact.
TEST_F(ChatDbTest, ConcurrentWritersKeepOneRecentRowPerContact)
{
    CUSERCHATDB db;
    ASSERT_TRUE(db.Open(m_file));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&db, t] {
            for (int i = 0; i < 50; ++i) {
                // 200 upserts for one sender from four threads leave one row, and all 4 × 50
                // messages are kept.
                db.UpsertRecent(t * 100 + i, 0, "ben", "amy");
                db.InsertMessage(t * 100 + i, "m", "ben", "amy");
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(Sqlite(m_file, "select count(*) from im_recent"), "1");
    EXPECT_EQ(Sqlite(m_file, "select count(*) from im_msg_his"), "200");
}

TEST_F(ChatDbTest, FailuresAreReportedAndNothingThrows)
{
    ReportRecorder reports;
    CUSERCHATDB db;
    // Before Open there is no connection, so both writes fail with the wrapper's not-open error.
    EXPECT_FALSE(db.UpsertRecent(1, 0, "ben", "amy"));
    EXPECT_FALSE(db.InsertMessage(1, "x", "ben", "amy"));
    // The folder doesn't exist, so SQLite can't create the file.
    EXPECT_FALSE(db.Open(m_folder.File("missing/amymsg.db")));
    // Close returns at once on a connection that never opened, so only three reports arrive.
    EXPECT_TRUE(db.Close());
    const std::vector<std::string> got = reports.Reports();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "IM数据库: CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_EQ(got[1], "IM数据库: CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_EQ(got[2].rfind("IM数据库: SQLITE_CANTOPEN[14]", 0), 0u);
}

} // namespace
