/*
 * Tests run CConfigDB against the database file DbFileTest names, with a FakeSecretStore whose
 * passwords map they read directly. Results are checked through Sqlite queries on the file as well
 * as through the class. They cover a fresh file's schema and version rows, reopening, rebuilding
 * one table of an older version, settings round trips and partial writers, names shaped like SQL,
 * and how passwords are split between the table and the keyring. They also cover errors before and
 * during Open. A global environment makes the session bus unreachable, so a CConfigDB built
 * without a store finds no Secret Service.
 */
#include "services/storage/CConfigDB.h"
#include "services/storage/SecretStore.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

using namespace storage_testing;

namespace {

// No test of this binary may reach the keyring of the user who runs it.
class NoSessionBus : public testing::Environment {
    void SetUp() override { UseUnreachableSessionBus(); }
};
// Registered during static initialization; gtest runs the environment's SetUp before any test.
const auto* const s_noSessionBus = testing::AddGlobalTestEnvironment(new NoSessionBus);

class ConfigDbTest : public DbFileTest {
protected:
    ConfigDbTest()
        : DbFileTest("sysconfig.db")
    {
    }

    // A fresh file's first settings row takes the session's user id, so every test starts and ends
    // with "UserID" and none leaks a changed id into the next.
    void SetUp() override { TRoomSession::Instance().UserID = "UserID"; }
    void TearDown() override { TRoomSession::Instance().UserID = "UserID"; }


    FakeSecretStore m_secrets;
};

TEST_F(ConfigDbTest, FreshFileHoldsTheTablesVersionsAndTheFirstRow)
{
    // Proves the first row uses the id of the moment: the dump below expects jid "first".
    TRoomSession::Instance().UserID = "first";
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));
    EXPECT_EQ(Sqlite(m_file, "select name || ': ' || sql from sqlite_master where type = 'table' order by rowid"),
              "Version: CREATE TABLE [Version] ([TableName] NVARCHAR NOT NULL PRIMARY KEY, [VER] INTEGER)\n"
              "SelfConfigTable: CREATE TABLE [SelfConfigTable] ([jid] NVARCHAR NOT NULL PRIMARY KEY, "
              "[isAutoLogin] INTEGER, [isClose] INTEGER, [MicVol] INTEGER, [LoudVol] INTEGER, [isMicEnHance] "
              "INTEGER,[isMicDenoise] INTEGER, [isAEC] INTEGER, [EnHanceTimes] INTEGER, [isVideo] INTEGER, "
              "[CurrentMicName] NVARCHAR, [CurrentLoudName] NVARCHAR, [CurrentVideoName] NVARCHAR)\n"
              "AutoLoginTable: CREATE TABLE [AutoLoginTable] ([UserName] NVARCHAR NOT NULL PRIMARY KEY, "
              "[PassWord] NVARCHAR, [isAutoLogin] INTEGER)");
    EXPECT_EQ(Sqlite(m_file, "select TableName, VER from Version order by rowid"), "SelfConfigTable|1\nAutoLoginTable|1");
    // MicVol and LoudVol are 50, the other integers are 0, and the three device names are empty.
    EXPECT_EQ(Sqlite(m_file, "select * from SelfConfigTable"), "first|0|0|50|50|0|0|0|0|0|||");
    EXPECT_EQ(Sqlite(m_file, "select count(*) from AutoLoginTable"), "0");
}

TEST_F(ConfigDbTest, ReopeningACurrentFileChangesNothing)
{
    {
        CConfigDB db(&m_secrets);
        ASSERT_TRUE(db.Open(m_file));
        // TLoginPair is filled in order: user name, password, automatic-login flag.
        db.SaveAutoLogin({"amy", "pw", 1});
    }
    // Taken after the first object is destroyed, so the dump reflects everything it wrote.
    const std::string dump = Sqlite(m_file, "select * from SelfConfigTable; select * from AutoLoginTable;");
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));
    EXPECT_EQ(Sqlite(m_file, "select * from SelfConfigTable; select * from AutoLoginTable;"), dump);
}

TEST_F(ConfigDbTest, AnOlderTableVersionRecreatesThatTableOnly)
{
    {
        CConfigDB db(&m_secrets);
        ASSERT_TRUE(db.Open(m_file));
        db.SaveAutoLogin({"amy", "pw", 1});
    }
    // Bumping one table's recorded version makes only that table stale. After reopening, its rows
    // are gone and its version is back to 1, while SelfConfigTable keeps its "UserID" row.
    Change("UPDATE Version SET VER = 2 WHERE TableName = 'AutoLoginTable'");
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));
    EXPECT_EQ(Sqlite(m_file, "select count(*) from AutoLoginTable"), "0");
    EXPECT_EQ(Sqlite(m_file, "select VER from Version where TableName = 'AutoLoginTable'"), "1");
    EXPECT_EQ(Sqlite(m_file, "select jid from SelfConfigTable"), "UserID");
}

TEST_F(ConfigDbTest, SettingsRowsRoundTrip)
{
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));

    TSelfConfig untouched;
    // The odd MicVol value tells an untouched target from one overwritten with zeros.
    untouched.MicVol = 77;
    TSelfConfig target = untouched;
    EXPECT_TRUE(db.SelectSelfConfig(target, "nobody"));
    EXPECT_EQ(target, untouched);

    TSelfConfig saved;
    saved.isAutoLogin = 1;
    saved.isClose = 2;
    saved.MicVol = 30;
    saved.LoudVol = 40;
    saved.isMicEnHance = 1;
    saved.isMicDenoise = 1;
    saved.isAEC = 1;
    saved.EnHanceTimes = 3;
    saved.isVideo = 1;
    saved.CurrentMicName = "USB \"Mic\" 麦克风";
    saved.CurrentLoudName = "Speakers";
    saved.CurrentVideoName = "Camera's eye";
    EXPECT_TRUE(db.SaveSelfConfig(saved, "bob"));
    saved.MicVol = 31;
    // The second save takes the update branch; the count below proves no second row was added.
    EXPECT_TRUE(db.SaveSelfConfig(saved, "bob"));
    TSelfConfig read;
    EXPECT_TRUE(db.SelectSelfConfig(read, "bob"));
    EXPECT_EQ(read, saved);
    EXPECT_EQ(Sqlite(m_file, "select count(*) from SelfConfigTable where jid = 'bob'"), "1");

    // A row made by a partial writer reads its other columns as 0 and "".
    TSelfConfig video;
    video.isVideo = 1;
    video.CurrentVideoName = "cam";
    // carol has no row, so this goes through the insert branch, naming only the jid and the two
    // video columns.
    EXPECT_TRUE(db.WriteVideoSelfConfig("carol", video));
    TSelfConfig carol;
    // The 99 would remain only if the column were skipped. Reading 0 shows the column left out of
    // the insert is read back as 0.
    carol.MicVol = 99;
    EXPECT_TRUE(db.SelectSelfConfig(carol, "carol"));
    EXPECT_EQ(carol.MicVol, 0);
    EXPECT_EQ(carol.isVideo, 1);
    EXPECT_EQ(carol.CurrentMicName, "");
    EXPECT_EQ(carol.CurrentVideoName, "cam");
}

// Names from pages and peers reach the statements only as values: each touches its own row.
class HostileNameTest : public ConfigDbTest, public testing::WithParamInterface<std::string> {};

TEST_P(HostileNameTest, ChangesOnlyItsOwnRow)
{
    // Each parameter is a name shaped like an SQL fragment, a quote trick or a column name. Pasted
    // into statement text, it would touch alice's rows or attach x.db; bound as a value, it stays
    // a plain key.
    const std::string name = GetParam();
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));
    TSelfConfig other;
    other.MicVol = 10;
    ASSERT_TRUE(db.SaveSelfConfig(other, "alice"));
    db.SaveAutoLogin({"alice", "", 0});

    TSelfConfig mine;
    mine.isAutoLogin = 1;
    mine.isClose = 1;
    mine.MicVol = 60;
    mine.CurrentMicName = name;
    EXPECT_TRUE(db.SaveSelfConfig(mine, name));
    EXPECT_TRUE(db.WriteBaseSelfConfig(name, mine));
    EXPECT_TRUE(db.WriteAudioSelfConfig(name, mine));
    EXPECT_TRUE(db.WriteVideoSelfConfig(name, mine));
    db.SaveAutoLogin({name, "", 0});
    EXPECT_TRUE(db.SetAutoLogin(1, name));
    EXPECT_TRUE(db.IsAutoLoginUser(name));

    TSelfConfig read;
    EXPECT_TRUE(db.SelectSelfConfig(read, name));
    EXPECT_EQ(read.MicVol, 60);
    EXPECT_EQ(read.CurrentMicName, name);
    TSelfConfig alice;
    EXPECT_TRUE(db.SelectSelfConfig(alice, "alice"));
    EXPECT_EQ(alice, other);
    EXPECT_FALSE(db.IsAutoLoginUser("alice"));

    db.DeleteAutoLogin(name);
    EXPECT_EQ(Sqlite(m_file, "select UserName from AutoLoginTable"), "alice");
    EXPECT_EQ(Sqlite(m_file, "select count(*) from SelfConfigTable"), "3"); // UserID, alice, the name
    // The ATTACH in the first name would have created x.db beside the database.
    EXPECT_FALSE(std::filesystem::exists(m_folder.File("x.db")));
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest,
                         testing::Values("\"); ATTACH DATABASE 'x.db' AS x; --", "jid", "UserName", "isAutoLogin",
                                         "a\"b", "it's", "UserID\" or \"1\"=\"1"));

TEST_F(ConfigDbTest, SavingALoginAgainReplacesItsRow)
{
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));
    db.SaveAutoLogin({"amy", "first", 1});
    // The second save resets the flag to 0 and leaves the PassWord column empty, while the keyring
    // holds the latest password.
    db.SaveAutoLogin({"amy", "second \"quoted\"", 0});
    EXPECT_EQ(Sqlite(m_file, "select * from AutoLoginTable"), "amy||0");
    EXPECT_FALSE(db.IsAutoLoginUser("amy"));
    EXPECT_EQ(m_secrets.passwords.at("amy"), "second \"quoted\"");
    const std::vector<TLoginPair> logins = db.ListAutoLoginUsers();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].PassWord, "second \"quoted\"");
}

TEST_F(ConfigDbTest, OnlyARememberedPasswordIsKept)
{
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));
    db.SaveAutoLogin({"amy", "secret", 0}, PasswordUse::LeaveAsIs);
    // LeaveAsIs stores nothing, even with a password in the record.
    EXPECT_TRUE(m_secrets.passwords.empty());

    db.SaveAutoLogin({"amy", "secret", 1}, PasswordUse::Remember);
    // A LeaveAsIs save with a different password keeps the remembered one.
    db.SaveAutoLogin({"amy", "other", 0}, PasswordUse::LeaveAsIs);
    EXPECT_EQ(m_secrets.passwords.at("amy"), "secret");
    EXPECT_EQ(Sqlite(m_file, "select PassWord from AutoLoginTable"), "");

    // A page that could not read the remembered password sends it back empty: it is kept.
    db.SaveAutoLogin({"amy", "", 1}, PasswordUse::Remember);
    EXPECT_EQ(m_secrets.passwords.at("amy"), "secret");
    EXPECT_EQ(db.GetAutoLoginUser().PassWord, "secret");

    db.DeleteAutoLogin("amy");
    // Deleting the login also clears its keyring entry.
    EXPECT_TRUE(m_secrets.passwords.empty());
}

TEST_F(ConfigDbTest, AutomaticLoginFindsTheFlaggedRow)
{
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));
    // With no flagged row, both the name and the password are empty.
    EXPECT_EQ(db.GetAutoLoginUser().UserName, "");
    EXPECT_EQ(db.GetAutoLoginUser().PassWord, "");
    db.SaveAutoLogin({"amy", "pa", 0});
    // Only ben is flagged, so he is the automatic login even though amy was saved first.
    db.SaveAutoLogin({"ben", "pb", 1});
    const TLoginPair login = db.GetAutoLoginUser();
    EXPECT_EQ(login.UserName, "ben");
    EXPECT_EQ(login.PassWord, "pb");
}

TEST_F(ConfigDbTest, TheAutomaticLoginFlagChangesOnlyASavedLogin)
{
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));
    // Updating a name with no row changes nothing, so false.
    EXPECT_FALSE(db.SetAutoLogin(1, "nobody"));
    db.SaveAutoLogin({"amy", "pa", 0});
    EXPECT_TRUE(db.SetAutoLogin(1, "amy"));
    EXPECT_EQ(Sqlite(m_file, "select * from AutoLoginTable"), "amy||1");
}

TEST_F(ConfigDbTest, AUserNameHoldingNulIsRefused)
{
    CConfigDB db(&m_secrets);
    ASSERT_TRUE(db.Open(m_file));
    db.SaveAutoLogin({"alice", "hers", 0});
    // Built with an explicit length of 10, so the NUL and "evil" are kept; a plain literal would
    // stop at the NUL.
    db.SaveAutoLogin({std::string("alice\0evil", 10), "mine", 1});
    // alice's row, her password and her unflagged state all survive the refused save.
    EXPECT_EQ(Sqlite(m_file, "select UserName, isAutoLogin from AutoLoginTable"), "alice|0");
    EXPECT_EQ(m_secrets.passwords, (std::map<std::string, std::string>{{"alice", "hers"}}));
    EXPECT_EQ(db.GetAutoLoginUser().UserName, "");
}

TEST_F(ConfigDbTest, WithoutASecretServiceOnlyTheUserNameIsRemembered)
{
    // The default store cannot be reached here. The row is still written, but the password comes
    // back as "".
    CConfigDB db; // the session's Secret Service, which this binary cannot reach
    ASSERT_TRUE(db.Open(m_file));
    db.SaveAutoLogin({"amy", "secret", 1});
    EXPECT_EQ(Sqlite(m_file, "select * from AutoLoginTable"), "amy||1");
    const TLoginPair login = db.GetAutoLoginUser();
    EXPECT_EQ(login.UserName, "amy");
    EXPECT_EQ(login.PassWord, "");
    const std::vector<TLoginPair> logins = db.ListAutoLoginUsers();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].UserName, "amy");
    EXPECT_EQ(logins[0].PassWord, "");
}

TEST_F(ConfigDbTest, BeforeOpenSettingsFailAndAreReportedWhileLoginsFailSilently)
{
    ReportRecorder reports;
    CConfigDB db(&m_secrets);
    TSelfConfig target;
    EXPECT_FALSE(db.SelectSelfConfig(target, "amy"));
    EXPECT_FALSE(db.SaveSelfConfig(target, "amy"));
    EXPECT_FALSE(db.IsAutoLoginUser("amy"));
    EXPECT_FALSE(db.SetAutoLogin(1, "amy"));
    db.SaveAutoLogin({"amy", "pw", 1});
    EXPECT_TRUE(m_secrets.passwords.empty());
    EXPECT_TRUE(db.ListAutoLoginUsers().empty());
    // Two reports, from SelectSelfConfig and SaveSelfConfig. The login methods log through
    // LogStorageError, which does not appear here.
    EXPECT_EQ(reports.Reports(), (std::vector<std::string>{"CPPSQLITE_ERROR[1000]: Database not open",
                                                           "CPPSQLITE_ERROR[1000]: Database not open"}));
}

TEST_F(ConfigDbTest, AFileThatCannotBeOpenedIsReportedAndLeavesTheDatabaseClosed)
{
    ReportRecorder reports;
    CConfigDB db(&m_secrets);
    // The parent folder does not exist, so SQLite cannot open the file; rfind at position 0 checks
    // only the message prefix.
    EXPECT_FALSE(db.Open(m_folder.File("missing/sysconfig.db")));
    EXPECT_FALSE(db.IsOpen());
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0].rfind("SQLITE_CANTOPEN[14]: ", 0), 0u);
}

} // namespace
