// Contacts and one-to-one chat against prosody: a request accepted on arrival, groups on the
// server, presence, chat that lands in the chat database, recent chats.
#include "tests/xmpp/XmppTestSupport.h"

#include "services/storage/StoragePaths.h"

#include <gtest/gtest.h>

#include <gloox/gloox.h>

#include <algorithm>

namespace {

using namespace xmpptest;

std::optional<FriendItem> FindFriend(CXMPPClient& client, const std::string& jid)
{
    std::vector<FriendItem> friends;
    client.GetFriends(friends);
    for (const FriendItem& item : friends)
        if (item.jid == jid)
            return item;
    return std::nullopt;
}

std::vector<RecentChatItem> Recent(CXMPPClient& client)
{
    std::vector<RecentChatItem> items;
    client.GetRecentChats(items);
    return items;
}

std::string Query(const std::string& user, const std::string& sql)
{
    const auto path = ChatDatabasePath(user);
    const auto result = melno::test::RunCommand({ "sqlite3", "-cmd", ".timeout 5000", path->string(), sql }, 10s);
    return result.output;
}

TEST(XmppContacts, RequestGroupsPresenceAndChat)
{
    ScopedRecordingPoster poster;
    TestClient frank(21), grace(22);
    ASSERT_TRUE(frank.LoginAndWait("frank"));
    ASSERT_TRUE(grace.LoginAndWait("grace"));
    ASSERT_TRUE(WaitUntil([&] { return poster->Count(frank.window, 6029) == 1; }, kBound));

    // Before they are contacts, a chat goes nowhere and leaves no trace.
    frank.client.SendChat("grace", "too early");
    EXPECT_TRUE(Recent(frank.client).empty());
    EXPECT_EQ(frank.client.GetFriendSubscription("grace"), -1);

    // frank asks; grace's client accepts at once and records a system message.
    frank.client.AddFriend("grace", "老师们");
    ASSERT_TRUE(WaitUntil([&] { return grace.client.GetSystemMessages().size() == 1; }, kBound));
    EXPECT_EQ(grace.client.GetSystemMessages()[0].requester, "frank");
    EXPECT_EQ(grace.client.GetSystemMessages()[0].ownUser, "grace");
    EXPECT_GE(poster->Count(grace.window, 6025), 1);
    ASSERT_TRUE(WaitUntil([&] { return FindFriend(frank.client, "grace").has_value(); }, kBound));
    EXPECT_EQ(FindFriend(frank.client, "grace")->group, "老师们");
    ASSERT_TRUE(WaitUntil([&] { return frank.client.GetFriendSubscription("grace") == gloox::S10nTo; }, kBound));
    const auto graceRows = Recent(grace.client);
    ASSERT_EQ(graceRows.size(), 1u);
    EXPECT_EQ(graceRows[0].id, "0");
    EXPECT_EQ(graceRows[0].name, "系统消息");
    EXPECT_EQ(graceRows[0].count, 1);
    EXPECT_EQ(graceRows[0].kind, 0);

    // grace's presence reaches frank's list.
    ASSERT_TRUE(WaitUntil([&] { return FindFriend(frank.client, "grace")->state == 0; }, kBound));

    // Chat: stored on both sides, counted as unread by the receiver.
    frank.client.SendChat("grace", "你好 grace");
    ASSERT_TRUE(WaitUntil([&] {
        const auto rows = Recent(grace.client);
        return !rows.empty() && rows[0].id == "frank";
    }, kBound));
    EXPECT_EQ(Recent(grace.client)[0].count, 1);
    EXPECT_EQ(Recent(grace.client)[0].kind, 1);
    UnreadChatEntry entry;
    EXPECT_EQ(grace.client.GetChatHistory("frank", &entry), 1);
    ASSERT_EQ(entry.messages.size(), 1u);
    EXPECT_EQ(entry.messages[0].text, "你好 grace");
    EXPECT_TRUE(entry.messages[0].incoming);
    EXPECT_EQ(grace.client.GetChatHistory("frank", &entry), 0) << "reading clears the count";
    EXPECT_EQ(Recent(frank.client)[0].count, 0) << "a sent message is not unread";
    // The receiver stores the message after it counts it.
    EXPECT_TRUE(WaitUntil([&] {
        return Query("grace", "SELECT content, msg_from, msg_to FROM im_msg_his;") == "你好 grace|frank|grace\n";
    }, kBound)) << Query("grace", "SELECT content, msg_from, msg_to FROM im_msg_his;");
    // The request and then the chat each made frank grace's latest partner.
    EXPECT_TRUE(WaitUntil([&] { return Query("grace", "SELECT msg_from, msg_to FROM im_recent;") == "frank|grace\n"; },
                          kBound)) << Query("grace", "SELECT msg_from, msg_to FROM im_recent;");
    EXPECT_EQ(Query("frank", "SELECT content, msg_from, msg_to FROM im_msg_his;"), "你好 grace|frank|grace\n");

    // Groups: an empty group is kept on the pseudo-contact; deleting a group moves its members.
    frank.client.AddGroup("空组");
    ASSERT_TRUE(WaitUntil([&] { return frank.client.GetServerGroups() == std::vector<std::string> { "空组" }; },
                          kBound));
    std::vector<std::string> groups;
    frank.client.GetGroups(groups);
    EXPECT_NE(std::find(groups.begin(), groups.end(), "空组"), groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), "老师们"), groups.end());
    EXPECT_TRUE(FindFriend(frank.client, kGroupContact).has_value()) << "the pseudo-contact is listed too";
    std::vector<FriendItem> found;
    frank.client.SearchFriends("grac", found);
    EXPECT_EQ(found.size(), 2u) << "matched by user name and again by name";
    frank.client.DeleteGroup(kDefaultGroup); // never deleted
    EXPECT_EQ(FindFriend(frank.client, "grace")->group, "老师们");
    frank.client.DeleteGroup("老师们");
    EXPECT_EQ(FindFriend(frank.client, "grace")->group, kDefaultGroup);

    // grace leaves: frank sees her unavailable.
    const int changesBefore = poster->Count(frank.window, 6030);
    grace.client.Logout();
    ASSERT_TRUE(WaitUntil([&] { return FindFriend(frank.client, "grace")->state == 5; }, kBound));
    EXPECT_GT(poster->Count(frank.window, 6030), changesBefore);
}

// Recent chats belong to the login: another user on the same client starts empty.
TEST(XmppContacts, RecentChatsDoNotSurviveALoginAsAnotherUser)
{
    TestClient client(23);
    ASSERT_TRUE(client.LoginAndWait("ivan"));
    client.client.AddToRecent(ChatMessage { "x", "10:00", true }, false, "someone", "someone");
    client.client.AddToRecent(ChatMessage { "y", "10:01", true }, false, "other", "other");
    ASSERT_TRUE(client.LoginAndWait("ivan"));
    EXPECT_EQ(Recent(client.client).size(), 2u) << "the same user again keeps them";
    ASSERT_TRUE(client.LoginAndWait("dave"));
    EXPECT_TRUE(Recent(client.client).empty());
}

} // namespace
