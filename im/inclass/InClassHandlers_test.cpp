// Senders, handlers and the routing steps against a fake XMPP client and a recording poster.
#include "im/inclass/AnswerCardMessages.h"
#include "im/inclass/IMProExtsionMsg.h"
#include "im/inclass/InClassClient.h"
#include "im/inclass/InClassRouting.h"
#include "im/inclass/InClassSenders.h"
#include "im/inclass/InClassTesting.h"
#include "im/inclass/JMessageBase.h"
#include "im/inclass/ProcessMetronomeMessage.h"
#include "im/inclass/RoomState.h"
#include "im/inclass/SpeakerControl.h"
#include "im/inclass/TRoomStateCache.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using inclass::testing::LessonSession;

// One recorded send. The defaulted == lets a whole expected list be compared at once.
struct SentMessage {
    int msgtype;
    std::string room;
    std::string text;
    bool operator==(const SentMessage&) const = default;
};

struct HandChange {
    std::string room;
    std::string member;
    bool raised;
    bool operator==(const HandChange&) const = default;
};

// Records every send and hand change instead of performing it. loggedIn decides what IsLoggedIn
// returns.
class FakeClient : public inclass::IInClassClient {
public:
    bool IsLoggedIn() override { return loggedIn; }
    void SendRoomMessage(int msgtype, const std::string& room, const std::string& text) override
    {
        sent.push_back({ msgtype, room, text });
    }
    // Records the room-closed message as type 45 with empty text.
    void SendRoomClosed(const std::string& room) override { sent.push_back({ 45, room, "" }); }
    void SetRoomMemberHand(const std::string& room, const std::string& memberId, bool raised) override
    {
        hands.push_back({ room, memberId, raised });
    }

    bool loggedIn = true;
    std::vector<SentMessage> sent;
    std::vector<HandChange> hands;
};

class InClassHandlers : public testing::Test {
protected:
    // Each test starts as role 0, user "s1", in room "r1", with this fake installed as the
    // in-class client and the room-state cache empty. TearDown uninstalls the fake before it is
    // destroyed.
    void SetUp() override
    {
        UseSession(0, "s1");
        inclass::SetInClassClient(&m_client);
        TRoomStateCache::Instance().Reset();
    }
    void TearDown() override
    {
        inclass::SetInClassClient(nullptr);
        TRoomStateCache::Instance().Reset();
    }
    // Overwrites the shared session singleton. The room name "r1" is where senders given an empty
    // room send, as the first test expects.
    static void UseSession(int role, const std::string& userId)
    {
        TRoomSession& session = TRoomSession::Instance();
        session = LessonSession(role, userId);
        session.UserRoomName = "r1";
    }

    FakeClient m_client;
};

// As role 1 user "t1", each sender must send exactly its Make function's text, under the expected
// msgtype and room. The answer card goes out as 33 and carries the serialized XML with code 8001.
TEST_F(InClassHandlers, SendersPutTheirPayloadsInTheRightRooms)
{
    UseSession(1, "t1");
    SendStudentSpeakerStart("", "s1");
    SendStudentSpeakerEnd("", "s1");
    SendHandRaised("page-room", "s1");
    SendHandLowered("page-room", "s1");
    SendHandsCleared("page-room");
    SendRoomLeaveNotice("r1");
    AnswerCardStartMessage start;
    SendAnswerCardMessage(start);

    const TRoomSession& session = TRoomSession::Instance();
    std::vector<SentMessage> want {
        { 42, "r1", inclass::MakeStudentSpeakerStart(session, "s1") },
        { 43, "r1", inclass::MakeStudentSpeakerEnd(session, "s1") },
        { 39, "page-room", inclass::MakeHandRaised(session, "s1") },
        { 40, "page-room", inclass::MakeHandLowered(session, "s1") },
        { 41, "page-room", inclass::MakeHandsCleared(session) },
        { 45, "r1", "" },
        { 33, "r1", start.text },
    };
    EXPECT_EQ(m_client.sent, want);
    EXPECT_NE(start.text.find("MessageCode=\"8001\""), std::string::npos);
}

// With IsLoggedIn false, all three senders drop their messages, while SetRoomMemberHand still
// reaches the client.
TEST_F(InClassHandlers, NothingIsSentWhileLoggedOut)
{
    m_client.loggedIn = false;
    SendBeginSilentNotice("");
    SendHandsCleared("r1");
    SendRoomLeaveNotice("r1");
    EXPECT_TRUE(m_client.sent.empty());
    SetRoomMemberHand("r1", "s1", true); // not guarded by the login
    EXPECT_EQ(m_client.hands.size(), 1u);
}

// SendRoomState sends nothing while the cache is empty. Once a metronome open message is cached,
// it sends one message of type 51 to "r1" with TOJID "s2".
TEST_F(InClassHandlers, RoomStateGoesToTheRoomOnlyWhenSomethingIsCached)
{
    UseSession(1, "t1");
    SendRoomState("r1", "s2");
    EXPECT_TRUE(m_client.sent.empty());
    TMetronomeOpen open;
    open.MessageCode = "5000";
    open.Serialize();
    TRoomStateCache::Instance().SetPlayMessage(open.text);
    SendRoomState("r1", "s2");
    ASSERT_EQ(m_client.sent.size(), 1u);
    EXPECT_EQ(m_client.sent[0].msgtype, 51);
    EXPECT_EQ(m_client.sent[0].room, "r1");
    EXPECT_NE(m_client.sent[0].text.find("\"TOJID\" : \"s2\""), std::string::npos);
}

struct Post {
    HWND window;
    UINT message;
    bool operator==(const Post&) const = default;
};

TEST_F(InClassHandlers, HandRaisingUpdatesTheMemberListAndPosts)
{
    std::vector<Post> posts;
    HWND owner = reinterpret_cast<HWND>(0x1234);
    // The poster records which window got which message, so the test can check both.
    IMProExtsionMsg handler(owner, [&](HWND window, UINT message, WPARAM, LPARAM) {
        posts.push_back({ window, message });
        return true;
    });
    const TRoomSession& session = TRoomSession::Instance();
    // Delivered as the dispatch does: the origin names the body's msgtype.
    auto deliver = [&](IMProExtsionMsg& to, const std::string& msg, unsigned char msgtype) {
        ImMessageOrigin origin;
        origin.msgtype = msgtype;
        to.OnMessage(msg, origin);
    };

    // Of these four deliveries only 39 and 41 act; the 37 and the 40 are ignored.
    deliver(handler, inclass::MakeHandRaised(session, "s9"), 39); // a member not in the room still posts
    deliver(handler, inclass::MakeHandsCleared(session), 41);
    deliver(handler, inclass::MakeBeginSilentNotice(TRoomSession::Instance()), 37);
    deliver(handler, inclass::MakeHandLowered(session, "s1"), 40);
    // Malformed inputs: empty text, not JSON, MMType as a string, StudentJid as an object, RoomID
    // as an array, and a missing StudentJid. None of them changes a hand or posts.
    for (const char* bad : { "", "raise", R"({"MMType":"39"})", R"({"MMType":39,"RoomID":"r1","StudentJid":{}})",
                             R"({"MMType":39,"RoomID":["r1"],"StudentJid":"s1"})", R"({"MMType":39,"RoomID":"r1"})" })
        deliver(handler, bad, 39);
    // A hand-raising action hidden in a message of another msgtype (one anyone may send) does nothing.
    const struct {
        std::string msg;
        unsigned char msgtype;
    } hidden[] = {
        { inclass::MakeHandsCleared(session), 37 },
        { inclass::MakeHandsCleared(session), 39 },
        { inclass::MakeHandRaised(session, "s2"), 37 },
        { inclass::MakeHandRaised(session, "s2"), 40 },
        { inclass::MakeHandsCleared(session), 0 }, // no msgtype known
        { R"({"MMType":39,"MType":"TEACHER_END_SPEAKER","RoomID":"r1","StudentJid":"s1"})", 39 },
    };
    for (const auto& message : hidden)
        deliver(handler, message.msg, message.msgtype);

    // Expected totals: one raise for s9 (post 6027) and one clear of all hands (posts 6027 and
    // 6032). Every other delivery left no trace.
    std::vector<HandChange> wantHands { { "r1", "s9", true }, { "r1", "", false } };
    EXPECT_EQ(m_client.hands, wantHands);
    std::vector<Post> wantPosts { { owner, 6027 }, { owner, 6027 }, { owner, 6032 } };
    EXPECT_EQ(posts, wantPosts);

    IMProExtsionMsg ownerless(nullptr, [&](HWND, UINT, WPARAM, LPARAM) {
        ADD_FAILURE() << "posted without an owner";
        return true;
    });
    // With a null owner the hand change still happens, as the third entry, but nothing is posted.
    deliver(ownerless, inclass::MakeHandsCleared(session), 41);
    EXPECT_EQ(m_client.hands.size(), 3u);
}

class RecordingToolBar : public IMetronomeMessageOwner {
public:
    void OnMetronomeMessage(const char* msg) override { received.push_back(msg); }
    std::vector<std::string> received;
};

// As role 0 the 5000 message reaches the tool bar; after switching to role 1, the 5001 does not. A
// handler without a tool bar must accept a message and do nothing.
TEST_F(InClassHandlers, OnlyStudentsHandMetronomeMessagesToTheToolBar)
{
    RecordingToolBar toolBar;
    ProcessMetronomeMessage handler(&toolBar);
    handler.OnMessage(R"({"MessageCode":"5000"})");
    UseSession(1, "t1");
    handler.OnMessage(R"({"MessageCode":"5001"})");
    ASSERT_EQ(toolBar.received.size(), 1u);
    EXPECT_EQ(toolBar.received[0], R"({"MessageCode":"5000"})");
    ProcessMetronomeMessage ownerless(nullptr);
    ownerless.OnMessage("{}");
}

// Uses a local cache holding the speaker message and a 5003 tempo of 100, and builds a room-state
// payload addressed to "s1".
std::string RoomStatePayload(const std::string& speaker)
{
    TRoomStateCache cache;
    cache.SetSpeakerMessage(speaker);
    TMetronomeSetParamFreqence tempo;
    tempo.MessageCode = "5003";
    tempo.Frequence = 100;
    tempo.Serialize();
    cache.SetFrequencyMessage(tempo.text);
    return *inclass::MakeRoomState(cache, "s1");
}

// With sender "t1@localhost/t1", the speaker control comes out wrapped as 35 and the tempo comes
// out under msgtype 34. With sender s2, or t1 on a domain other than "localhost", both are
// refused. A stream host outside the streaming hosts drops only the speaker message.
TEST_F(InClassHandlers, ReplayedMessagesAreCheckedAgainstTheRoomStatesSender)
{
    const TRoomSession& session = TRoomSession::Instance();
    std::string speaker = inclass::MakeSpeakerControl(35, LessonSession(), "rtmp://host2.test:9935/lc/r1_t1_c1");
    std::vector<std::string> dispatched;
    auto dispatch = [&](const std::string& b) { dispatched.push_back(b); };

    inclass::ReplayRoomState(RoomStatePayload(speaker), "t1@localhost/t1", session, "localhost", dispatch);
    ASSERT_EQ(dispatched.size(), 2u);
    EXPECT_EQ(dispatched[0], inclass::WrapBody(speaker, 35));
    EXPECT_NE(dispatched[1].find("\"msgtype\" : 34"), std::string::npos);

    // Replayed under another sender, the teacher's messages are refused one by one.
    dispatched.clear();
    inclass::ReplayRoomState(RoomStatePayload(speaker), "s2@localhost/s2", session, "localhost", dispatch);
    inclass::ReplayRoomState(RoomStatePayload(speaker), "t1@other.example/t1", session, "localhost", dispatch);
    EXPECT_TRUE(dispatched.empty());

    // A replayed stream address off the streaming hosts is dropped; the rest still plays.
    std::string foreign = inclass::MakeSpeakerControl(35, LessonSession(), "rtmp://elsewhere.test/lc/x");
    inclass::ReplayRoomState(RoomStatePayload(foreign), "t1@localhost/t1", session, "localhost", dispatch);
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_NE(dispatched[0].find("\"msgtype\" : 34"), std::string::npos);
}

} // namespace
