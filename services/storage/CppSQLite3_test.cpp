/*
 * Exercises the SQLite wrapper and the version helpers of KDbBase against real database files in
 * temporary folders. The wrapper tests cover error texts, bound parameters, texts holding a NUL,
 * file modes, indexing of result tables and a failed open. The KDbBase tests reach its protected
 * version operations through BareDb, which opens a file without creating any table. They then read
 * the file back with the Sqlite helper to see exactly which rows were written.
 */
#include "services/storage/CppSQLite3.h"
#include "services/storage/KDbBase.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

using namespace storage_testing;

namespace {

struct CodeName {
    int code;
    const char* name;
};

class ErrorNameTest : public testing::TestWithParam<CodeName> {};

TEST_P(ErrorNameTest, MessageCarriesTheCodeName)
{
    const CodeName& c = GetParam();
    CppSQLite3Exception error(c.code, "detail");
    EXPECT_EQ(error.ErrorMessage(), std::string(c.name) + "[" + std::to_string(c.code) + "]: detail");
}

// 26 and -1 lie just outside the range 0 to 25, so they check that a code past either edge reads
// as UNKNOWN_ERROR.
INSTANTIATE_TEST_SUITE_P(Codes, ErrorNameTest,
                         testing::Values(CodeName{0, "SQLITE_OK"}, CodeName{1, "SQLITE_ERROR"},
                                         CodeName{25, "SQLITE_RANGE"}, CodeName{26, "UNKNOWN_ERROR"},
                                         CodeName{100, "SQLITE_ROW"}, CodeName{101, "SQLITE_DONE"},
                                         CodeName{1000, "CPPSQLITE_ERROR"}, CodeName{-1, "UNKNOWN_ERROR"}));

TEST(CppSQLite3DB, ClosedConnectionRefusesStatementsAndClosesQuietly)
{
    CppSQLite3DB db;
    // A connection that was never opened has no handle, so Close does nothing and Execute throws
    // the wrapper's own code 1000 without reaching SQLite.
    EXPECT_NO_THROW(db.Close());
    try {
        db.Execute("select 1");
        FAIL() << "a closed connection ran a statement";
    } catch (const CppSQLite3Exception& error) {
        EXPECT_EQ(error.ErrorMessage(), "CPPSQLITE_ERROR[1000]: Database not open");
    }
}

TEST(CppSQLite3DB, BoundValuesStayValuesAndOnlyOneStatementRuns)
{
    TempFolder folder;
    CppSQLite3DB db;
    db.Open(folder.File("t.db"));
    db.Execute("create table t (name text, n integer)");
    const std::string hostile = "x\"); DROP TABLE t; --";
    // The text is bound, so its quote, semicolon and DROP are stored as plain characters, and the
    // read below gets them back unchanged.
    db.Execute("insert into t values(?,?)", {hostile, std::int64_t{1}});
    // A word in double quotes that names a column is the column; bound, the same word is a value.
    db.Execute("insert into t values(?,?)", {std::string("name"), std::int64_t{2}});
    // Only the row whose text is "name" matches; if the bound word were taken as the column, both
    // rows would.
    EXPECT_EQ(db.QueryTable("select * from t where name = ?", {std::string("name")}).RowCount(), 1);

    CppSQLite3Table table = db.QueryTable("select name from t where n = ?", {std::int64_t{1}});
    ASSERT_EQ(table.RowCount(), 1);
    table.SetRow(0);
    EXPECT_EQ(table.GetStringField(0), hostile);

    // A text holding two statements is refused with an exception, and the count of 2 after it
    // shows that the delete before the semicolon did not run either.
    EXPECT_THROW(db.Execute("delete from t; drop table t"), CppSQLite3Exception);
    EXPECT_EQ(db.QueryTable("select * from t").RowCount(), 2);
    // A statement with two placeholders and only one value throws.
    EXPECT_THROW(db.Execute("insert into t values(?,?)", {std::string("one value")}), CppSQLite3Exception);
}

TEST(CppSQLite3DB, ATextHoldingNulReadsBackWhole)
{
    TempFolder folder;
    CppSQLite3DB db;
    db.Open(folder.File("t.db"));
    db.Execute("create table t (name text)");
    const std::string withNul("alice\0evil", 10);
    db.Execute("insert into t values(?)", {withNul});
    // The byte length of the stored value is 10, so the NUL and the four bytes after it reached
    // the database.
    CppSQLite3Table table = db.QueryTable("select name, length(CAST(name AS BLOB)) from t");
    ASSERT_EQ(table.RowCount(), 1);
    table.SetRow(0);
    EXPECT_EQ(table.GetStringField(0), withNul);
    EXPECT_EQ(table.GetIntField(1), 10);
    // No row equals "alice", so the bound value was not cut at its NUL.
    EXPECT_EQ(db.QueryTable("select * from t where name = ?", {std::string("alice")}).RowCount(), 0);
}

TEST(CppSQLite3DB, DatabaseFilesAreTheUsersAloneWhateverTheUmask)
{
    TempFolder folder;
    const std::string existing = folder.File("old.db");
    // An empty file with mode 0644 is made first, so the second pass opens a file that SQLite did
    // not create.
    std::ofstream(existing).flush();
    std::filesystem::permissions(existing, std::filesystem::perms(0644));
    // With umask 0 nothing is removed from a new file's mode bits, yet both the new file and the
    // 0644 one must end up 0600. The old umask is restored after the loop.
    const mode_t saved = ::umask(0);
    for (const std::string& path : {folder.File("new.db"), existing}) {
        CppSQLite3DB db;
        db.Open(path);
        db.Execute("create table t (n integer)");
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << path;
    }
    ::umask(saved);
}

TEST(CppSQLite3Table, NullFieldsReadAsEmptyAndZeroAndIndexesAreChecked)
{
    TempFolder folder;
    CppSQLite3DB db;
    db.Open(folder.File("t.db"));
    // SetRow is not called, so reads address row 0, the current row of a fresh table. '42abc'
    // reads as 42 because parsing stops at the first character that is not a digit.
    CppSQLite3Table table = db.QueryTable("select NULL, NULL, '42abc', 7");
    ASSERT_EQ(table.RowCount(), 1);
    EXPECT_TRUE(table.FieldIsNull(0));
    EXPECT_EQ(table.GetStringField(0), "");
    EXPECT_EQ(table.GetIntField(1), 0);
    EXPECT_EQ(table.GetIntField(2), 42);
    EXPECT_EQ(table.GetIntField(3), 7);
    // The query has four columns, so both 4 and -1 fall outside 0 to 3. SetRow(1) is past the only
    // row, and a default-built table has no results at all.
    EXPECT_THROW(table.FieldValue(4), CppSQLite3Exception);
    EXPECT_THROW(table.FieldValue(-1), CppSQLite3Exception);
    EXPECT_THROW(table.SetRow(1), CppSQLite3Exception);
    EXPECT_THROW(CppSQLite3Table().RowCount(), CppSQLite3Exception);
}

TEST(CppSQLite3DB, FailedOpenNamesTheCause)
{
    TempFolder folder;
    CppSQLite3DB db;
    try {
        // The folder "missing" does not exist, so the file cannot be created. The exception
        // carries SQLite's code 14 and the connection stays closed.
        db.Open(folder.File("missing/t.db"));
        FAIL() << "opened a file in a missing folder";
    } catch (const CppSQLite3Exception& error) {
        EXPECT_EQ(error.ErrorCode(), 14);
        EXPECT_FALSE(db.IsOpen());
    }
}

// The base's version operations, reached through a database with no tables of its own.
class BareDb : public KDbBase {
public:
    // OpenFile uses plain Open rather than OpenVersioned, so no Version table exists until a test
    // creates one. It also sets the open flag that the version helpers check.
    BareDb() : KDbBase("bare: ") {}
    bool CheckTables() override { return true; }
    void OpenFile(const std::string& path)
    {
        m_db.Open(path);
        m_isOpen = true;
    }
    using KDbBase::CreateVersionTable;
    using KDbBase::DropTable;
    using KDbBase::GetTableVersion;
    using KDbBase::SetTableVersion;
};

TEST(KDbBase, VersionRowsAreWrittenPerTable)
{
    TempFolder folder;
    BareDb db;
    db.OpenFile(folder.File("v.db"));
    db.CreateVersionTable();
    // An empty name is refused before any SQL runs, so the table stays empty.
    EXPECT_FALSE(db.SetTableVersion("", 1));
    EXPECT_EQ(Sqlite(folder.File("v.db"), "select count(*) from Version"), "0");

    EXPECT_TRUE(db.SetTableVersion("A", 1));
    EXPECT_TRUE(db.SetTableVersion("B", 1));
    // The second write of A updates its row in place, so A ends at 3 with a single row and B keeps
    // 1.
    EXPECT_TRUE(db.SetTableVersion("A", 3));
    EXPECT_EQ(Sqlite(folder.File("v.db"), "select TableName, VER from Version order by TableName"), "A|3\nB|1");

    int version = 0;
    EXPECT_TRUE(db.GetTableVersion("B", version));
    EXPECT_EQ(version, 1);
    // A name with no row is not an error: the call returns true and sets version to -1.
    EXPECT_TRUE(db.GetTableVersion("missing", version));
    EXPECT_EQ(version, -1);
}

TEST(KDbBase, MissingVersionTableIsReportedAndReadFails)
{
    TempFolder folder;
    ReportRecorder reports;
    BareDb db;
    db.OpenFile(folder.File("v.db"));
    int version = 5;
    // Without the Version table the query fails, so the call returns false and version keeps its
    // 5. Exactly one report is made, holding the prefix followed by SQLite's message.
    EXPECT_FALSE(db.GetTableVersion("A", version));
    EXPECT_EQ(version, 5);
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0], "bare: SQLITE_ERROR[1]: no such table: Version");
}

} // namespace
