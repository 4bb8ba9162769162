/*
 * Tests saved logins against the private keyring, a real Secret Service on the test stack's
 * private session bus. The database rows keep only the user name and the automatic flag, and the
 * keyring keeps the passwords by user name. One keyring serves the whole suite, while each test
 * opens its own database file. Each test deletes the logins it saved, so no password carries over
 * to the next test through the shared keyring.
 */
#include "PrivateKeyring.h"

#include "services/storage/CConfigDB.h"
#include "services/storage/SecretStore.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TSysConfig.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

using namespace storage_testing;

namespace {

class SavedLoginsTest : public testing::Test {
protected:
    // The keyring starts once per suite. A failure is reported by each SetUp, so every test fails
    // with the reason instead of being skipped without one.
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        s_keyring = new PrivateKeyring;
        s_ready = s_keyring->Start(s_folder->Path());
    }
    static void TearDownTestSuite()
    {
        // The keyring is deleted before the folder that holds its HOME.
        delete s_keyring;
        delete s_folder;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_ready) << s_keyring->Error();
        ASSERT_TRUE(m_db.Open(m_file.File("sysconfig.db")));
    }
    void TearDown() override
    {
        // TCurrentUser is a process-wide instance, so its name and password are cleared to keep
        // them out of the next test.
        TCurrentUser::Instance().LoginInfo().SetUserName("");
        TCurrentUser::Instance().LoginInfo().SetPassword("");
    }

    static inline TempFolder* s_folder = nullptr;
    static inline PrivateKeyring* s_keyring = nullptr;
    static inline bool s_ready = false;
    TempFolder m_file;
    CConfigDB m_db; // the session's Secret Service: the private keyring
};

TEST_F(SavedLoginsTest, RememberedPasswordsRoundTripThroughTheSecretService)
{
    // Quotes, spaces, CJK text and an emoji check that the password comes back byte for byte.
    const std::string tricky = "pa\"ss 'word' 密码 😀";
    m_db.SaveAutoLogin({"amy", tricky, 1});
    m_db.SaveAutoLogin({"ben", "ben's", 0});
    // "amy||1" means user amy, an empty password column and automatic login on. The passwords live
    // only in the keyring.
    EXPECT_EQ(Sqlite(m_file.File("sysconfig.db"), "select * from AutoLoginTable order by UserName"), "amy||1\nben||0");

    const TLoginPair automatic = m_db.GetAutoLoginUser();
    EXPECT_EQ(automatic.UserName, "amy");
    EXPECT_EQ(automatic.PassWord, tricky);
    const std::vector<TLoginPair> all = m_db.ListAutoLoginUsers();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].PassWord, tricky);
    EXPECT_EQ(all[1].PassWord, "ben's");

    // Another file, the same keyring: the password belongs to the user name.
    m_db.SaveAutoLogin({"amy", "changed", 1});
    EXPECT_EQ(m_db.GetAutoLoginUser().PassWord, "changed");

    m_db.DeleteAutoLogin("amy");
    EXPECT_EQ(SessionSecretStore().LookupPassword("amy"), std::nullopt);
    EXPECT_EQ(SessionSecretStore().LookupPassword("ben"), "ben's");
    m_db.DeleteAutoLogin("ben");
}

TEST_F(SavedLoginsTest, ANameHoldingNulNeverReachesAnotherUsersPassword)
{
    m_db.SaveAutoLogin({"alice", "hers", 1});
    // The name is 10 bytes with a NUL at index 5. Read as a C string, it would be "alice".
    const std::string forged("alice\0evil", 10);
    m_db.SaveAutoLogin({forged, "mine", 1});
    // Names and passwords holding NUL are refused. The lookups below show alice's password is
    // still "hers".
    EXPECT_FALSE(SessionSecretStore().StorePassword(forged, "mine"));
    EXPECT_FALSE(SessionSecretStore().StorePassword("alice", std::string("cut\0short", 9)));
    EXPECT_EQ(SessionSecretStore().LookupPassword(forged), std::nullopt);
    m_db.DeleteAutoLogin(forged);
    SessionSecretStore().ClearPassword(forged);
    EXPECT_EQ(SessionSecretStore().LookupPassword("alice"), "hers");
    EXPECT_EQ(m_db.GetAutoLoginUser().PassWord, "hers");
    m_db.DeleteAutoLogin("alice");
}

TEST_F(SavedLoginsTest, SettingsSavesKeepNoPasswordTheUserDidNotRemember)
{
    TCurrentUser::Instance().LoginInfo().SetUserName("cat");
    TCurrentUser::Instance().LoginInfo().SetPassword("not to keep");
    TSysConfig config(&m_db);
    EXPECT_TRUE(config.SetMicVol(10));
    // Saving with false keeps the login row but stores no password for it.
    config.SaveCurrentLogin(false);
    EXPECT_EQ(SessionSecretStore().LookupPassword("cat"), std::nullopt);
    ASSERT_EQ(m_db.ListAutoLoginUsers().size(), 1u);
    EXPECT_EQ(m_db.ListAutoLoginUsers()[0].PassWord, "");

    // Switching automatic login on in the settings asks for the password to be kept.
    config.SaveCurrentLogin(true);
    EXPECT_EQ(m_db.GetAutoLoginUser().PassWord, "not to keep");
    m_db.DeleteAutoLogin("cat");
}

} // namespace
