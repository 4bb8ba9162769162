// The client's narrow doors without a server: the handler registry, the user-name check, a login
// that cannot connect.
#include "im/xmpp/CXMPPClient.h"

#include "im/xmpp/MessageBody.h"
#include "im/xmpp/testing/RecordingPoster.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Records every message and origin it is given, and can also add "name:msg" to a log shared by
// several handlers so that their call order can be checked. The onMessage hook lets a test act
// while it is being called during a dispatch.
class RecordingHandler : public IMMessageEventHandler {
public:
    // A null log means only the per-handler vectors are filled.
    explicit RecordingHandler(std::string name, std::vector<std::string>* log = nullptr)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    void OnMessage(std::string msg, const ImMessageOrigin& origin) override
    {
        received.push_back(msg);
        origins.push_back(origin);
        if (m_log)
            m_log->push_back(m_name + ":" + msg);
        if (onMessage)
            onMessage();
    }
    std::vector<std::string> received;
    std::vector<ImMessageOrigin> origins;
    // Runs after the recording, so whatever it changes during a dispatch comes after this handler
    // has already logged the message.
    std::function<void()> onMessage;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

TEST(CXMPPClientRouting, DispatchesByLowEightBitsInRegistrationOrder)
{
    CXMPPClient client;
    std::vector<std::string> log;
    RecordingHandler first("first", &log), second("second", &log), other("other", &log);
    client.RegisterHandler(&first, 34, 0);
    client.RegisterHandler(&other, 35, 0);
    client.RegisterHandler(&second, 34, 1);
    client.RegisterHandler(nullptr, 34, 0); // ignored

    // Handlers for 34 receive 290 because only the low eight bits count: 290 & 0xFF = 290 - 256 =
    // 34. "other", registered under 35, is not called, and the null registration adds no call.
    EXPECT_TRUE(client.DispatchBody(R"({"msg":"x","msgtype":290})"));
    EXPECT_EQ(log, (std::vector<std::string> { "first:x", "second:x" }));

    // With no "msgtype" member the body takes type 0, and nothing is registered under 0.
    EXPECT_FALSE(client.DispatchBody(R"({"msg":"y"})")) << "msgtype 0 has no handler";
    EXPECT_FALSE(client.DispatchBody("not json"));
    // An object in "msg" fails to read the body, so no handler is called even though type 34 is
    // handled.
    EXPECT_FALSE(client.DispatchBody(R"({"msg":{"o":1},"msgtype":34})")) << "a malformed body reaches nobody";
    // None of the three refused bodies added to the log.
    EXPECT_EQ(log.size(), 2u);

    // A delayed body of a handled type matches, but nobody is called.
    EXPECT_TRUE(client.DispatchToHandlers(true, WriteMessageBody("z", 34)));
    EXPECT_EQ(log.size(), 2u);
}

TEST(CXMPPClientRouting, UnregisterRemovesOneEntryEvenFromInsideAHandler)
{
    CXMPPClient client;
    std::vector<std::string> log;
    RecordingHandler a("a", &log), b("b", &log), c("c", &log);
    client.RegisterHandler(&a, 39, 0);
    client.RegisterHandler(&b, 39, 0);
    client.RegisterHandler(&b, 39, 0); // duplicates stay
    client.RegisterHandler(&c, 39, 0);
    client.UnregisterHandler(&c, 40); // never registered: nothing changes

    // a removes b's first entry and itself while being called: the walk goes on with the rest.
    a.onMessage = [&] {
        // Unregistering removes one entry per call, so b keeps its second entry for the next
        // dispatch.
        client.UnregisterHandler(&b, 39);
        client.UnregisterHandler(&a, 39);
    };
    EXPECT_TRUE(client.DispatchBody(WriteMessageBody("1", 39)));
    // b is called once, through its remaining entry, and c still follows, so removing entries
    // during the walk skips no one.
    EXPECT_EQ(log, (std::vector<std::string> { "a:1", "b:1", "c:1" }));

    log.clear();
    a.onMessage = nullptr;
    EXPECT_TRUE(client.DispatchBody(WriteMessageBody("2", 39)));
    // b appears once here because one of its two entries went in the first dispatch, and a's own
    // entry is gone.
    EXPECT_EQ(log, (std::vector<std::string> { "b:2", "c:2" }));
}

TEST(CXMPPClientRouting, HandlersReceiveTheOriginGiven)
{
    CXMPPClient client;
    RecordingHandler handler("h");
    client.RegisterHandler(&handler, 35, 0);
    // The fields in order are room "r1", jid "teacher", nick "teacher", own false and delayed
    // false.
    ImMessageOrigin origin { "r1", "teacher", "teacher", false, false };
    EXPECT_TRUE(client.DispatchToHandlers(false, WriteMessageBody("go", 35), origin));
    ASSERT_EQ(handler.origins.size(), 1u);
    EXPECT_EQ(handler.origins[0].jid, "teacher");
    EXPECT_EQ(handler.origins[0].room, "r1");
}

TEST(CXMPPClientLogin, RefusesUserNamesThatEscapeTheJidOrTheDatabaseFolder)
{
    // Each refused name is paired with the exact fault text that UserNameFault must return.
    const struct {
        const char* user;
        const char* fault;
    } refused[] = {
        { "", "is empty" },        { "..", "holds \"..\"" },  { "a/b", "holds '/'" },
        { "a\\b", "holds '\\'" },   { "a@b", "holds '@'" },    { "a\nb", "holds a control character" },
        { "x..y", "holds \"..\"" }, { "\x7f", "holds a control character" },
    };
    for (const auto& c : refused)
        EXPECT_EQ(UserNameFault(c.user), std::optional<std::string>(c.fault)) << c.user;
    // Non-ASCII letters, a single dot, "-" and "_" are all accepted; only the pair ".." is
    // refused.
    for (const char* good : { "alice", "学生01", "a.b", "a-b_c" })
        EXPECT_EQ(UserNameFault(good), std::nullopt) << good;

    CXMPPClient client;
    // "../alice" holds "..", so the login is refused and the client stays logged out.
    EXPECT_FALSE(client.Login(5222, "../alice", "pw", "localhost"));
    EXPECT_FALSE(client.IsLoggedIn());
}

TEST(CXMPPClientLogin, UnreachableServerFailsAndLeavesNothingRunning)
{
    // Captures whatever the client posts, so that the check below can show the failed login posted
    // nothing to the notify window.
    ScopedRecordingPoster poster;
    CXMPPClient client;
    client.SetNotifyWindow(FakeWindow(1));
    XmppSettings settings;
    settings.server = "127.0.0.1";
    settings.port = 1; // nothing listens on port 1
    client.SetSettings(settings);
    EXPECT_FALSE(client.Login(5222, "alice", "pw", "localhost"));
    EXPECT_FALSE(client.IsLoggedIn());
    // No JID is kept after a failed login.
    EXPECT_EQ(client.GetOwnJid(), "");
    EXPECT_TRUE(poster->Posts().empty());
    // Without a client every operation does nothing.
    client.JoinRoom("r1");
    EXPECT_FALSE(client.HasRoom("r1"));
    // -1 is the answer given for an unknown subscription when there is no client.
    EXPECT_EQ(client.GetFriendSubscription("bob"), -1);
    client.SendChat("bob", "hi");
    std::vector<RecentChatItem> recent;
    client.GetRecentChats(recent);
    EXPECT_TRUE(recent.empty());
}

} // namespace
