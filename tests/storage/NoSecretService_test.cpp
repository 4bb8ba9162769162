// A session whose bus has no Secret Service (a desktop whose keyring is not set up): saved logins
// keep their rows, nothing is remembered, nothing waits, and one log line says why.
#include "PrivateKeyring.h"

#include "runtime/Log.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/SecretStore.h"
#include "services/storage/testing/StorageTesting.h"

#include <gtest/gtest.h>

using namespace storage_testing;
using namespace std::chrono_literals;

namespace {

// Counts every match, overlapping ones too, because each search restarts one byte after the last
// match: "aa" in "aaaa" counts 3.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(NoSecretService, LoginsAreSavedWithoutPasswordsAndOneLineSaysWhy)
{
    TempFolder folder;
    PrivateKeyring bus;
    // With busOnly set to true, the bus carries no Secret Service, so every password call below
    // finds none.
    ASSERT_TRUE(bus.Start(folder.Path(), true)) << bus.Error();
    ASSERT_TRUE(OpenLogIn(folder.Path().string() + "/", "/usr/bin/melno"));

    CConfigDB db;
    ASSERT_TRUE(db.Open(folder.File("sysconfig.db")));
    db.SaveAutoLogin({"li.wei", "first", 1});
    db.SaveAutoLogin({"zhang_san-2", "second", 0});
    // A second save for "li.wei" replaces its row instead of adding one, so two rows remain.
    db.SaveAutoLogin({"li.wei", "third", 1});
    // The static_cast relies on the session store being a QueuedSecretStore. Drain waits up to 10
    // s for the queued calls, so the checks below see their effect.
    ASSERT_TRUE(static_cast<QueuedSecretStore&>(SessionSecretStore()).Drain(10s));

    const TLoginPair automatic = db.GetAutoLoginUser();
    EXPECT_EQ(automatic.UserName, "li.wei");
    EXPECT_EQ(automatic.PassWord, "");
    EXPECT_TRUE(db.HasAutoLoginUser());
    const std::vector<TLoginPair> all = db.ListAutoLoginUsers();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].PassWord + all[1].PassWord, "");
    db.DeleteAutoLogin("zhang_san-2");
    ASSERT_TRUE(static_cast<QueuedSecretStore&>(SessionSecretStore()).Drain(10s));
    EXPECT_EQ(db.ListAutoLoginUsers().size(), 1u);

    // The log is closed before its file is read back.
    CloseLog();
    const std::string log = melno::test::ReadLogFile(folder.Path() / "log1.txt");
    // The saves, lookups and delete all met the missing service, yet it is reported only once.
    EXPECT_EQ(Count(log, "secret service: none on the session bus"), 1u) << log;
    EXPECT_EQ(Count(log, "Error!"), 0u) << log;
    EXPECT_EQ(Count(log, "first") + Count(log, "second") + Count(log, "third"), 0u) << "no password in the log";
}

} // namespace
