// The IM facade and the page texts against prosody: the process's client logs in through the
// facade (and tidies the recorder output), a second client of the test is the other party. Contacts,
// one-to-one chat, a room, the system messages, declining a request and a refused room name.
#include "tests/xmpp/XmppTestSupport.h"

#include "im/json/JsonBody.h"
#include "services/storage/StoragePaths.h"
#include "services/upload/RecorderOutput.h"
#include "shell/pages/ContactPageJson.h"
#include "shell/messaging/HallWindowHandle.h"
#include "shell/messaging/ImFacade.h"
#include "shell/pages/RoomPageJson.h"
#include "shell/testing/PendingUpload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using namespace xmpptest;

constexpr int k6025 = static_cast<int>(XmppNotifyCode::ChatMessageOrRequest);
constexpr int k6030 = static_cast<int>(XmppNotifyCode::RosterChanged);

Json::Value Page(const std::string& text)
{
    const auto value = melno::json::ParseJson(text);
    return value ? *value : Json::Value();
}

// The jids of a page array's entries.
std::vector<std::string> Jids(const Json::Value& entries, const char* key = "jid")
{
    std::vector<std::string> jids;
    for (const Json::Value& entry : entries)
        jids.push_back(entry[key].asString());
    return jids;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The friend entry of jid in any group of BuildFriendListJson's text; null when it is in none.
Json::Value ListedFriend(const std::string& text, const std::string& jid)
{
    const Json::Value page = Page(text);
    for (const Json::Value& group : page["groups"])
        for (const Json::Value& entry : group["friends"])
            if (entry["jid"].asString() == jid)
                return entry;
    return Json::Value();
}

// A page source that records the notify codes a builder posts, and posts them on.
class PostWatch : public ClientPageSource {
public:
    using ClientPageSource::ClientPageSource;
    void PostNotify(XmppNotifyCode code) override
    {
        posts.push_back(static_cast<int>(code));
        ClientPageSource::PostNotify(code);
    }
    std::vector<int> posts;
};

class ImFacadePeer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Server(); // sets the program folder first
        s_poster = new ScopedRecordingPoster;
        StoreHallWindowHandle(kHall);
        CXMPPClient::Instance().SetSettings(SettingsFor(Server()));
    }
    static void TearDownTestSuite()
    {
        CXMPPClient::Instance().Logout();
        CXMPPClient::Instance().SetNotifyWindow(nullptr);
        StoreHallWindowHandle(nullptr);
        delete s_poster;
    }
    static void LogInThroughTheFacade(const std::string& user)
    {
        StartImLogin(5222, user, Server().Password(user), Server().Domain());
        ASSERT_TRUE(WaitUntil([] { return CXMPPClient::Instance().State() == 2; }, kBound));
    }
    // user and other list each other (subscriptions both ways); the group each side files the
    // other under depends on which request arrives first.
    static void BecomeContacts(const std::string& user, TestClient& other, const std::string& group)
    {
        ImAddFriend(other.client.GetOwnJid(), group);
        other.client.AddFriend(user, group);
        ClientPageSource otherSource(other.client);
        ASSERT_TRUE(WaitUntil([&] {
            return !ListedFriend(BuildFriendListJson(), other.client.GetOwnJid()).isNull() &&
                   !ListedFriend(BuildFriendListJson(otherSource), user).isNull();
        }, kBound)) << BuildFriendListJson() << BuildFriendListJson(otherSource);
    }

    static inline const HWND kHall = FakeWindow(900);
    static inline ScopedRecordingPoster* s_poster = nullptr;
};

TEST_F(ImFacadePeer, LoginOpensTheUploadDatabaseAndCleansTheRecorderOutputOnce)
{
    ASSERT_TRUE(AddPendingUpload("1001", "pending-a")); // another user's upload keeps its slice folder
    const fs::path output = GetRecorderOutputDir();
    fs::create_directories(output / "pending-a");
    fs::create_directories(output / "stale-a");

    LogInThroughTheFacade("erin");
    SetImNickName("Erin");
    EXPECT_EQ(GetImOwnJid(), "erin");
    EXPECT_TRUE(fs::exists(*UploadDatabasePath("erin")));
    EXPECT_TRUE(fs::exists(output / "pending-a"));
    EXPECT_FALSE(fs::exists(output / "stale-a"));

    // Again while logged in: the connection stays, nothing is cleaned, only the nickname is stored.
    fs::create_directories(output / "stale-b");
    const int disconnectsBefore = (*s_poster)->Count(kHall, static_cast<int>(XmppNotifyCode::Disconnected));
    StartImLogin(5222, "erin", "wrong password", Server().Domain());
    SetImNickName("Erin 2");
    EXPECT_EQ(CXMPPClient::Instance().State(), 2);
    EXPECT_EQ(GetImOwnJid(), "erin");
    EXPECT_TRUE(fs::exists(output / "stale-b"));
    EXPECT_EQ((*s_poster)->Count(kHall, static_cast<int>(XmppNotifyCode::Disconnected)), disconnectsBefore);
}

TEST_F(ImFacadePeer, ContactsChatSystemMessagesAndDecline)
{
    if (CXMPPClient::Instance().State() != 2)
        LogInThroughTheFacade("erin");
    SetImNickName("Erin 2");
    TestClient carol(901);
    ASSERT_TRUE(carol.LoginAndWait("carol"));
    ClientPageSource carolSource(carol.client);
    BecomeContacts("erin", carol, "同学");
    EXPECT_TRUE(Contains(Jids(Page(BuildAllJidsJson())["allJids"]), "carol"));

    // A chat through the forwarder reaches the other side's recent chats and history.
    ImSendChat("carol", "你好 carol");
    ASSERT_TRUE(WaitUntil([&] { return Contains(Jids(Page(BuildRecentChatsJson(carolSource))["msgtable"]), "erin"); },
                          kBound));
    const Json::Value carolChats = Page(BuildRecentChatsJson(carolSource))["msgtable"];
    EXPECT_EQ(carolChats[0]["unreadnum"], 1);
    EXPECT_EQ(carolChats[0]["msgtype"], 1);
    EXPECT_EQ(ListedFriend(BuildFriendListJson(carolSource), "erin")["unread"], 1)
        << "the recent chats marked the contact";

    PostWatch watch(carol.client);
    const Json::Value history = Page(BuildChatHistoryJson("erin", watch));
    EXPECT_EQ(watch.posts, (std::vector<int> { k6025, k6030 }));
    EXPECT_EQ(history["allmsg"]["msgall"][0]["msg"], "你好 carol");
    EXPECT_EQ(history["allmsg"]["msgall"][0]["isfrom"], true);
    EXPECT_EQ(history["selfjid"], "carol");
    EXPECT_EQ(history["otherjid"], "erin");
    watch.posts.clear();
    EXPECT_EQ(Page(BuildChatHistoryJson("erin", watch)), history) << "read again, without unread messages";
    EXPECT_TRUE(watch.posts.empty());

    const Json::Value sent = Page(BuildChatHistoryJson("carol"));
    EXPECT_EQ(sent["allmsg"]["msgall"][0]["isfrom"], false);
    EXPECT_EQ(sent["selfnick"], "Erin 2") << "the nickname stored last";

    // carol's request reached this client as a system message, handed over once.
    std::string systemMessages;
    ASSERT_TRUE(WaitUntil([&] {
        systemMessages = BuildChatHistoryJson("0");
        return systemMessages != "null\n";
    }, kBound));
    EXPECT_EQ(Page(systemMessages)["sysmsg"][0]["otherjid"], "carol");
    EXPECT_EQ(Page(systemMessages)["sysmsg"][0]["selfjid"], "erin");
    EXPECT_EQ(BuildChatHistoryJson("0"), "null\n");
    EXPECT_EQ(Page(BuildChatHistoryJson("0", carolSource))["sysmsg"][0]["otherjid"], "erin");
    EXPECT_EQ(BuildChatHistoryJson("0", carolSource), "null\n");

    // Declining removes the contact.
    ImDeclineFriendRequest("carol");
    ASSERT_TRUE(WaitUntil([] { return !Contains(Jids(Page(BuildAllJidsJson())["allJids"]), "carol"); }, kBound));
}

TEST_F(ImFacadePeer, RoomTextAndMembersAndARefusedRoomName)
{
    if (CXMPPClient::Instance().State() != 2)
        LogInThroughTheFacade("erin");
    TestClient dave(902);
    ASSERT_TRUE(dave.LoginAndWait("dave"));
    ClientPageSource daveSource(dave.client);

    ImEnterRoom("shellroom", "yyy");
    dave.client.JoinRoom("shellroom");
    ASSERT_TRUE(WaitUntil([] {
        const std::vector<std::string> members = Jids(Page(BuildRoomMembersJson("shellroom"))["Friends"]);
        return Contains(members, "erin") && Contains(members, "dave");
    }, kBound));
    ImSendRoomText("shellroom", "大家好");
    ASSERT_TRUE(WaitUntil([&] { return Page(BuildRoomMessagesJson("shellroom", daveSource))["allMucmsg"].size() == 1; },
                          kBound));
    const Json::Value received = Page(BuildRoomMessagesJson("shellroom", daveSource))["allMucmsg"][0];
    EXPECT_EQ(received["msg"], "大家好");
    EXPECT_EQ(received["isfrom"], 1);
    const Json::Value own = Page(BuildRoomMessagesJson("shellroom"))["allMucmsg"][0];
    EXPECT_EQ(own["msg"], "大家好");
    EXPECT_EQ(own["isfrom"], 0);
    EXPECT_EQ(Page(BuildRoomMembersJson("shellroom"))["Friends"][0]["ishand"], 0);

    // Names that are no room name change nothing.
    const std::string messagesBefore = BuildRoomMessagesJson("shellroom");
    ImEnterRoom("other@conference.example", "yyy");
    ImSendRoomText("shellroom/erin", "x");
    ImDestroyRoom("shellroom ");
    ImInviteToRoom("shellroom\n", "dave", "");
    EXPECT_FALSE(CXMPPClient::Instance().HasRoom("other@conference.example"));
    EXPECT_EQ(BuildRoomMembersJson("other@conference.example"), "null\n");
    EXPECT_TRUE(CXMPPClient::Instance().HasRoom("shellroom"));
    EXPECT_EQ(BuildRoomMessagesJson("shellroom"), messagesBefore);

    ImDestroyRoom("shellroom");
    EXPECT_FALSE(CXMPPClient::Instance().HasRoom("shellroom"));
    EXPECT_EQ(BuildRoomMessagesJson("shellroom"), "null\n");
}

} // namespace
