// Rooms against prosody: a teacher and two students, a plain gloox peer that sends malformed
// bodies, history replay, echoes and room-closed.
#include "tests/xmpp/XmppTestSupport.h"

#include "im/xmpp/MessageBody.h"
#include "runtime/Log.h"
#include "services/storage/TRoomSession.h"
#include "tests/xmpp/BarePeer.h"
#include "tests/support/Stack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <regex>

namespace {

using namespace xmpptest;

class Recorder : public IMMessageEventHandler {
public:
    void OnMessage(std::string msg, const ImMessageOrigin& origin) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({ std::move(msg), origin });
    }
    std::vector<std::pair<std::string, ImMessageOrigin>> Calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_calls.size();
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<std::string, ImMessageOrigin>> m_calls;
};

class RoomStateRecorder : public IRoomStateService {
public:
    void ApplyRoomState(const std::string& msg, const ImMessageOrigin& origin) override
    {
        std::lock_guard lock(m_mutex);
        applied.push_back(msg + "|" + origin.jid);
    }
    void SendRoomState(const std::string& room, const std::string& memberJid) override
    {
        std::lock_guard lock(m_mutex);
        sent.push_back(room + "|" + memberJid);
    }
    std::vector<std::string> Sent()
    {
        std::lock_guard lock(m_mutex);
        return sent;
    }
    std::vector<std::string> Applied()
    {
        std::lock_guard lock(m_mutex);
        return applied;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> sent;
    std::vector<std::string> applied;
};

bool HasMembers(CXMPPClient& client, const std::string& room, std::vector<std::string> jids)
{
    std::vector<TRoomMember> members;
    client.GetRoomMembers(room, members);
    for (const std::string& jid : jids) {
        bool found = false;
        for (const TRoomMember& member : members)
            found |= member.jid == jid && member.nick == jid;
        if (!found)
            return false;
    }
    return true;
}

std::vector<TRoomMessage> Messages(CXMPPClient& client, const std::string& room)
{
    std::vector<TRoomMessage> messages;
    client.GetRoomMessages(room, messages);
    return messages;
}

// Local time as "%H:%M", formatted here rather than by the client.
std::string LocalHourMinute(std::time_t when) { return testsupport::LocalTimeText(when, "%H:%M"); }

int Unread(CXMPPClient& client, const std::string& room)
{
    std::vector<UnreadRoomEntry> rooms;
    client.GetUnreadRooms(rooms);
    for (const UnreadRoomEntry& entry : rooms)
        if (entry.name == room)
            return entry.count;
    return 0;
}

constexpr int kRoomMessage = static_cast<int>(XmppNotifyCode::RoomMessage);
constexpr int kRoomPresence = static_cast<int>(XmppNotifyCode::RoomPresence);

TEST(XmppRooms, LessonRoomExchange)
{
    ScopedRecordingPoster poster;
    TRoomSession& session = TRoomSession::Instance();
    session.UserID = "alice";
    session.LecturerId = "alice";
    session.Role = 1;
    session.UserRoomID = "lesson1";

    TestClient alice(11), bob(12), carol(13);
    RoomStateRecorder roomState;
    alice.client.SetRoomStateService(&roomState);
    Recorder aliceSpeaker, bobSpeaker, bobMetronome;
    alice.client.RegisterHandler(&aliceSpeaker, 35, 0);
    bob.client.RegisterHandler(&bobSpeaker, 35, 0);
    bob.client.RegisterHandler(&bobMetronome, 34, 0);
    ASSERT_TRUE(alice.LoginAndWait("alice"));
    ASSERT_TRUE(bob.LoginAndWait("bob"));

    // Both join; each sees the other through the room's presences.
    alice.client.JoinRoom("lesson1");
    ASSERT_TRUE(WaitUntil([&] { return HasMembers(alice.client, "lesson1", { "alice" }); }, kBound));
    bob.client.JoinRoom("lesson1");
    ASSERT_TRUE(WaitUntil([&] { return HasMembers(alice.client, "lesson1", { "alice", "bob" }); }, kBound));
    ASSERT_TRUE(WaitUntil([&] { return HasMembers(bob.client, "lesson1", { "alice", "bob" }); }, kBound));
    EXPECT_GE(poster->Count(bob.window, kRoomPresence), 2);

    // Presences in another room send no room state.
    alice.client.JoinRoom("other");
    bob.client.JoinRoom("other");
    ASSERT_TRUE(WaitUntil([&] { return HasMembers(alice.client, "other", { "alice", "bob" }); }, kBound));
    EXPECT_EQ(roomState.Sent(), (std::vector<std::string> { "lesson1|bob" }));

    // A speaker-control body reaches the student's handler with the teacher's real JID, and comes
    // back to the teacher as an own echo.
    alice.client.SendRoomMessage(35, "lesson1", R"({"MMType":35})");
    ASSERT_TRUE(WaitUntil([&] { return bobSpeaker.Count() == 1 && aliceSpeaker.Count() == 1; }, kBound));
    EXPECT_EQ(bobSpeaker.Calls()[0].first, R"({"MMType":35})");
    EXPECT_EQ(bobSpeaker.Calls()[0].second.jid, "alice");
    EXPECT_FALSE(bobSpeaker.Calls()[0].second.own);
    EXPECT_TRUE(aliceSpeaker.Calls()[0].second.own);

    // Room text: stored at once as own by the sender; stored and posted by the receiver; the
    // sender's echo is counted as unread but not stored twice.
    alice.client.SendRoomText("lesson1", "大家好");
    ASSERT_EQ(Messages(alice.client, "lesson1").size(), 1u);
    EXPECT_EQ(Messages(alice.client, "lesson1")[0].notOwn, 0);
    ASSERT_TRUE(WaitUntil([&] { return Messages(bob.client, "lesson1").size() == 1; }, kBound));
    const TRoomMessage received = Messages(bob.client, "lesson1")[0];
    EXPECT_EQ(received.text, "大家好");
    EXPECT_EQ(received.user, "lesson1");
    EXPECT_EQ(received.nick, "alice");
    EXPECT_EQ(received.notOwn, 1);
    EXPECT_EQ(poster->Count(bob.window, kRoomMessage), 1);
    ASSERT_TRUE(WaitUntil([&] { return Unread(alice.client, "lesson1") == 1; }, kBound));
    EXPECT_EQ(Messages(alice.client, "lesson1").size(), 1u);

    alice.client.SendRoomMessage(34, "lesson1", R"({"MessageCode":"5000"})");
    alice.client.SendRoomText("lesson1", "last");
    ASSERT_TRUE(WaitUntil([&] { return Messages(bob.client, "lesson1").size() == 2; }, kBound));
    EXPECT_EQ(bobMetronome.Count(), 1u);

    // A late joiner gets the history: handled types are swallowed, room texts stored without a
    // post, and counted as unread.
    Recorder carolSpeaker, carolMetronome;
    carol.client.RegisterHandler(&carolSpeaker, 35, 0);
    carol.client.RegisterHandler(&carolMetronome, 34, 0);
    ASSERT_TRUE(carol.LoginAndWait("carol"));
    carol.client.JoinRoom("lesson1");
    ASSERT_TRUE(WaitUntil([&] {
        const auto messages = Messages(carol.client, "lesson1");
        return messages.size() == 2 && messages[1].text == "last";
    }, kBound));
    EXPECT_EQ(carolSpeaker.Count(), 0u);
    EXPECT_EQ(carolMetronome.Count(), 0u);
    EXPECT_EQ(poster->Count(carol.window, kRoomMessage), 0);
    EXPECT_EQ(Unread(carol.client, "lesson1"), 2);
    ASSERT_TRUE(WaitUntil([&] { return roomState.Sent().size() == 2; }, kBound));
    EXPECT_EQ(roomState.Sent()[1], "lesson1|carol");

    // A peer's malformed bodies are dropped and counted; the receive thread goes on.
    BarePeer mallory({ .port = Server().Port(), .user = "mallory", .password = "mallory-pw",
                       .caFile = Server().CaFile().string() });
    ASSERT_TRUE(mallory.Connect(kBound));
    ASSERT_TRUE(mallory.Join("lesson1", kBound));
    ASSERT_TRUE(WaitUntil([&] { return HasMembers(bob.client, "lesson1", { "mallory" }); }, kBound));
    const long malformedBefore = bob.client.MalformedBodyCount();
    for (const char* body : { R"({"msg":{"a":1},"msgtype":35})", R"({"msg":"x","msgtype":"35"})", "[35]",
                              R"({"msg":"x","msgtype":99999999999})" })
        mallory.SendToRoom(body);
    mallory.SendToRoom(WriteMessageBody("after", 35));
    ASSERT_TRUE(WaitUntil([&] { return bobSpeaker.Count() == 2; }, kBound));
    EXPECT_EQ(bobSpeaker.Calls()[1].first, "after");
    EXPECT_EQ(bobSpeaker.Calls()[1].second.jid, "mallory");
    EXPECT_EQ(bob.client.MalformedBodyCount() - malformedBefore, 4);

    // The in-class sender policy sees the real sender: a forged teacher command is dropped.
    bob.client.SetSenderPolicy([](unsigned char msgtype, const std::string&, const ImMessageOrigin& origin) {
        return msgtype != 35 || origin.jid == "alice";
    });
    mallory.SendToRoom(WriteMessageBody("forged", 35));
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::string& body : mallory.RoomBodies())
            if (body.find("forged") != std::string::npos)
                return true;
        return false;
    }, kBound)) << "the room echoed the forged command, so it went out to bob first";
    alice.client.SendRoomMessage(35, "lesson1", "real");
    ASSERT_TRUE(WaitUntil([&] { return bobSpeaker.Count() == 3; }, kBound));
    EXPECT_EQ(bobSpeaker.Calls()[2].first, "real");
    bob.client.SetSenderPolicy(nullptr);

    // Room-closed from a student is obeyed by nobody but its sender; from the teacher, by all.
    mallory.SendToRoom(WriteMessageBody("", 45));
    carol.client.SendRoomClosed("lesson1");
    ASSERT_TRUE(WaitUntil([&] { return !carol.client.HasRoom("lesson1"); }, kBound));
    alice.client.SendRoomText("lesson1", "still here");
    ASSERT_TRUE(WaitUntil([&] { return Messages(bob.client, "lesson1").size() == 3; }, kBound));
    EXPECT_TRUE(bob.client.HasRoom("lesson1"));
    alice.client.SendRoomClosed("lesson1");
    ASSERT_TRUE(WaitUntil([&] { return !bob.client.HasRoom("lesson1") && !alice.client.HasRoom("lesson1"); }, kBound));

    // Joining again starts an empty record.
    bob.client.SendRoomText("other", "x");
    EXPECT_EQ(Messages(bob.client, "other").size(), 1u);
    bob.client.JoinRoom("other");
    EXPECT_TRUE(Messages(bob.client, "other").empty());

    alice.client.UnregisterHandler(&aliceSpeaker, 35);
    bob.client.UnregisterHandler(&bobSpeaker, 35);
    bob.client.UnregisterHandler(&bobMetronome, 34);
    carol.client.UnregisterHandler(&carolSpeaker, 35);
    carol.client.UnregisterHandler(&carolMetronome, 34);
    alice.client.SetRoomStateService(nullptr);
}

} // namespace

namespace {

// A room error is shown by the UI thread (the notice), never on the receive thread; the record stays.
TEST(XmppRooms, RoomErrorBecomesANoticeAndKeepsTheRecord)
{
    ScopedRecordingPoster poster;
    TestClient ivan(14);
    XmppSettings settings = SettingsFor(Server());
    settings.conferenceService = "nosuch.localhost"; // no such service: the join is answered with an error
    ivan.client.SetSettings(settings);
    ASSERT_TRUE(ivan.LoginAndWait("ivan"));
    ivan.client.JoinRoom("lost");
    ASSERT_TRUE(WaitUntil([&] { return poster->Notices().size() == 1; }, kBound));
    EXPECT_EQ(poster->Notices()[0], "进入房间失败,请重新进入房间");
    EXPECT_TRUE(ivan.client.HasRoom("lost"));
    EXPECT_EQ(ivan.client.State(), 2) << "the receive thread went on";
}

} // namespace

namespace {

// The lesson room's session of this process: `user` in room `room`, taught by `lecturer`.
void UseLesson(const std::string& user, const std::string& lecturer, int role, const std::string& room)
{
    TRoomSession& session = TRoomSession::Instance();
    session.UserID = user;
    session.LecturerId = lecturer;
    session.Role = role;
    session.UserRoomID = room;
}

BarePeerOptions PeerOptions(const melno::test::Prosody& server, const std::string& user)
{
    return { .port = server.Port(), .user = user, .password = server.Password(user), .caFile = server.CaFile().string() };
}

// Logs `user` in and waits until the room shows it.
bool LoginAndJoin(TestClient& client, const std::string& user, const std::string& room)
{
    if (!client.LoginAndWait(user))
        return false;
    client.client.JoinRoom(room);
    return WaitUntil([&] { return HasMembers(client.client, room, { user }); }, kBound);
}

bool ConnectAndJoin(BarePeer& peer, const std::string& room)
{
    return peer.Connect(kBound) && peer.Join(room, kBound);
}

bool BodySeen(BarePeer& peer, const std::string& part)
{
    for (const std::string& body : peer.RoomBodies())
        if (body.find(part) != std::string::npos)
            return true;
    return false;
}

// The server folds "Dave" to "dave" in the login's JID, while the room keeps the nick as typed: an
// outsider who takes the nick "dave" is not this client.
TEST(XmppRoomSafety, CapitalisedLoginIgnoresAnOutsidersRoomClosed)
{
    ScopedRecordingPoster poster;
    UseLesson("Dave", "erin", 0, "caps");
    TestClient dave(21);
    Recorder speaker;
    dave.client.RegisterHandler(&speaker, 35, 0);
    ASSERT_TRUE(dave.client.Login(5222, "Dave", Server().Password("dave"), Server().Domain()));
    ASSERT_TRUE(WaitUntil([&] { return dave.client.State() == 2; }, kBound));
    dave.client.JoinRoom("caps");
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<TRoomMember> members;
        return dave.client.GetRoomMembers("caps", members) == 1 && members[0].nick == "Dave";
    }, kBound));

    BarePeerOptions options = PeerOptions(Server(), "mallory");
    options.nick = "dave";
    BarePeer mallory(options);
    ASSERT_TRUE(mallory.Connect(kBound));
    ASSERT_TRUE(mallory.Join("caps", kBound));
    mallory.SendToRoom(WriteMessageBody("theirs", 35));
    mallory.SendToRoom(WriteMessageBody("", 45));
    dave.client.SendRoomMessage(35, "caps", "mine");
    ASSERT_TRUE(WaitUntil([&] { return speaker.Count() == 2; }, kBound));
    EXPECT_TRUE(dave.client.HasRoom("caps")) << "an outsider's room-closed was obeyed as an own echo";
    for (const auto& [msg, origin] : speaker.Calls()) {
        EXPECT_EQ(origin.own, msg == "mine") << msg;
        EXPECT_EQ(origin.realJid, msg == "mine" ? "dave@localhost" : "mallory@localhost") << msg;
    }

    // Its own room-closed still closes the room for it.
    dave.client.SendRoomClosed("caps");
    ASSERT_TRUE(WaitUntil([&] { return !dave.client.HasRoom("caps"); }, kBound));
    dave.client.UnregisterHandler(&speaker, 35);
}

// Status changes of an occupant who is already there send no room state, however many come.
TEST(XmppRoomSafety, TenPresencesOfOneOccupantGiveOneRoomState)
{
    ScopedRecordingPoster poster;
    UseLesson("frank", "frank", 1, "presences");
    TestClient frank(22);
    RoomStateRecorder roomState;
    frank.client.SetRoomStateService(&roomState);
    Recorder text;
    frank.client.RegisterHandler(&text, 37, 0);
    ASSERT_TRUE(LoginAndJoin(frank, "frank", "presences"));
    BarePeer mallory(PeerOptions(Server(), "mallory"));
    ASSERT_TRUE(ConnectAndJoin(mallory, "presences"));
    mallory.SendPresences(10);
    mallory.SendToRoom(WriteMessageBody("after the presences", 37));
    // The room relays one occupant's stanzas in order: the message comes after the ten presences.
    ASSERT_TRUE(WaitUntil([&] { return text.Count() == 1; }, kBound));
    EXPECT_EQ(roomState.Sent(), (std::vector<std::string> { "presences|mallory" }));
    frank.client.UnregisterHandler(&text, 37);
    frank.client.SetRoomStateService(nullptr);
}

// A text escape that decodes to bytes that are not UTF-8 reaches handlers as U+FFFD.
TEST(XmppRoomSafety, BodiesReachHandlersAsValidUtf8)
{
    ScopedRecordingPoster poster;
    UseLesson("grace", "erin", 0, "utf8");
    TestClient grace(23);
    Recorder speaker;
    grace.client.RegisterHandler(&speaker, 35, 0);
    ASSERT_TRUE(LoginAndJoin(grace, "grace", "utf8"));
    BarePeer mallory(PeerOptions(Server(), "mallory"));
    ASSERT_TRUE(ConnectAndJoin(mallory, "utf8"));
    mallory.SendToRoom(R"({"msg":"a\udc00b","msgtype":35})");
    ASSERT_TRUE(WaitUntil([&] { return speaker.Count() == 1; }, kBound));
    // The three bytes of the encoded surrogate each become U+FFFD.
    EXPECT_EQ(speaker.Calls()[0].first, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b");
    grace.client.UnregisterHandler(&speaker, 35);
}

// A handler that leaves the room from inside the room's own message callback: the record goes at
// once, the gloox room (still on the stack) leaves and is deleted once the callback has returned.
class LeaveOnMessage : public IMMessageEventHandler {
public:
    LeaveOnMessage(CXMPPClient& client, BarePeer& peer)
        : m_client(client)
        , m_peer(peer)
    {
    }
    void OnMessage(std::string, const ImMessageOrigin& origin) override
    {
        m_client.LeaveRoom(origin.room);
        recordGone = !m_client.HasRoom(origin.room);
        // Were the room deleted here, its leave presence would reach the other occupant well within
        // this bound while the callback still runs; a correct client makes this wait run out.
        leftDuringCallback = WaitUntil([&] { return m_peer.Departures("ivan") > 0; }, 1s);
        ++calls;
    }
    std::atomic<int> calls { 0 };
    std::atomic<bool> recordGone { false };
    std::atomic<bool> leftDuringCallback { true };

private:
    CXMPPClient& m_client;
    BarePeer& m_peer;
};

TEST(XmppRoomSafety, RoomLeftInsideItsOwnCallbackIsDeletedAfterItReturns)
{
    ScopedRecordingPoster poster;
    UseLesson("ivan", "erin", 0, "self-leave");
    TestClient ivan(25);
    ASSERT_TRUE(LoginAndJoin(ivan, "ivan", "self-leave"));
    BarePeer mallory(PeerOptions(Server(), "mallory"));
    ASSERT_TRUE(ConnectAndJoin(mallory, "self-leave"));
    LeaveOnMessage leaver(ivan.client, mallory);
    ivan.client.RegisterHandler(&leaver, 35, 0);

    mallory.SendToRoom(WriteMessageBody("leave now", 35));
    ASSERT_TRUE(WaitUntil([&] { return leaver.calls == 1; }, kBound));
    EXPECT_TRUE(leaver.recordGone) << "the record stayed in the table";
    EXPECT_FALSE(leaver.leftDuringCallback) << "the room left while its callback ran";
    // The room leaves once the callback has returned; the room service tells the other occupant.
    EXPECT_TRUE(WaitUntil([&] { return mallory.Departures("ivan") == 1; }, kBound));
    ivan.client.UnregisterHandler(&leaver, 35);

    // The client goes on: the same room can be joined again and its messages arrive.
    Recorder speaker;
    ivan.client.RegisterHandler(&speaker, 35, 0);
    ivan.client.JoinRoom("self-leave");
    ASSERT_TRUE(WaitUntil([&] { return HasMembers(ivan.client, "self-leave", { "ivan", "mallory" }); }, kBound));
    mallory.SendToRoom(WriteMessageBody("welcome back", 35));
    ASSERT_TRUE(WaitUntil([&] { return speaker.Count() == 1; }, kBound));
    EXPECT_EQ(speaker.Calls()[0].first, "welcome back");
    EXPECT_EQ(leaver.calls, 1);
    ivan.client.UnregisterHandler(&speaker, 35);
}

// The room keeps the end of a class in its history while anyone stays in it, and replays it to
// whoever joins for the next class: the teacher who sent it and a student who obeyed it stay this
// time. Nothing else in the history acts either (the room state of that class is not applied).
TEST(XmppRoomSafety, TheHistoryOfAnEarlierClassEndsNobodysNextClass)
{
    ScopedRecordingPoster poster;
    UseLesson("alice", "alice", 1, "two-classes");
    TestClient alice(31), bob(32);
    RoomStateRecorder aliceState, bobState;
    alice.client.SetRoomStateService(&aliceState);
    bob.client.SetRoomStateService(&bobState);
    Recorder aliceSpeaker, bobSpeaker;
    alice.client.RegisterHandler(&aliceSpeaker, 35, 0);
    bob.client.RegisterHandler(&bobSpeaker, 35, 0);
    ASSERT_TRUE(LoginAndJoin(alice, "alice", "two-classes"));
    BarePeer mallory(PeerOptions(Server(), "mallory"));
    ASSERT_TRUE(ConnectAndJoin(mallory, "two-classes"));

    // The first class: its room state, then its end; mallory stays in the room.
    alice.client.SendRoomMessage(51, "two-classes", R"({"TOJID":"bob"})");
    alice.client.SendRoomClosed("two-classes");
    ASSERT_TRUE(WaitUntil([&] { return mallory.Departures("alice") == 1; }, kBound));
    EXPECT_FALSE(alice.client.HasRoom("two-classes"));
    const std::size_t appliedInTheFirstClass = aliceState.Applied().size(); // its own live echo

    // The next class in the same room. The room replays its history to a joiner before anything sent
    // after the join, so once mallory's marker is in, the replayed end has been routed.
    auto joinAndHearMarker = [&](TestClient& client, const std::string& user, Recorder& speaker) {
        client.client.JoinRoom("two-classes");
        EXPECT_TRUE(WaitUntil([&] { return HasMembers(client.client, "two-classes", { user, "mallory" }); }, kBound));
        mallory.SendToRoom(WriteMessageBody("marker for " + user, 35));
        EXPECT_TRUE(WaitUntil([&] { return speaker.Count() == 1 || !client.client.HasRoom("two-classes"); }, kBound));
        EXPECT_TRUE(client.client.HasRoom("two-classes")) << user << " obeyed the replayed end of the last class";
    };
    joinAndHearMarker(alice, "alice", aliceSpeaker);
    ASSERT_TRUE(bob.LoginAndWait("bob"));
    joinAndHearMarker(bob, "bob", bobSpeaker);
    EXPECT_EQ(mallory.Departures("alice"), 1);
    EXPECT_EQ(mallory.Departures("bob"), 0);
    EXPECT_EQ(aliceState.Applied().size(), appliedInTheFirstClass);
    EXPECT_TRUE(bobState.Applied().empty()) << "the last class's room state was applied";

    // The teacher's next message reaches the one who stayed and the student who joined.
    alice.client.SendRoomMessage(35, "two-classes", "second class");
    EXPECT_TRUE(WaitUntil([&] { return BodySeen(mallory, "second class") && bobSpeaker.Count() == 2; }, kBound));
    // A live end still ends it for both.
    alice.client.SendRoomClosed("two-classes");
    EXPECT_TRUE(WaitUntil([&] { return !alice.client.HasRoom("two-classes") && !bob.client.HasRoom("two-classes"); },
                          kBound));

    alice.client.UnregisterHandler(&aliceSpeaker, 35);
    bob.client.UnregisterHandler(&bobSpeaker, 35);
    alice.client.SetRoomStateService(nullptr);
    bob.client.SetRoomStateService(nullptr);
}

// The local "%H:%M" of a delay stamp as the server writes it ("2026-12-15T08:30:05Z"), read by the C
// library rather than by the client's parser; "" when it reads otherwise.
std::string LocalHourMinuteOfStamp(const std::string& stamp)
{
    std::tm utc {};
    const char* end = strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
    if (!end || std::string(end) != "Z")
        return "";
    return LocalHourMinute(timegm(&utc));
}

// The room replays the texts of an earlier class to whoever joins for the next: each keeps the local
// time it was sent. The server dates its history two hours back, so a text shown with the time of
// the join cannot pass for one shown with its stamp's, and the local zone is not UTC, so a stamp
// shown in UTC cannot either. A text sent after the join keeps the time it came.
TEST(XmppRooms, TextsReplayedFromTheHistoryKeepTheTimeTheyWereSent)
{
    testsupport::ScopedTimeZone zone("<+0530>-5:30"); // before any thread of the test reads the time
    ScopedRecordingPoster poster;
    melno::test::Prosody server(melno::test::ProsodyOptions {
        .users = { { "alice", "alice-pw" }, { "bob", "bob-pw" }, { "mallory", "mallory-pw" } }, .historyAge = 2h });
    BarePeer mallory(PeerOptions(server, "mallory"));
    ASSERT_TRUE(ConnectAndJoin(mallory, "earlier"));
    mallory.SendToRoom(WriteMessageBody("from the earlier class", 4));
    ASSERT_TRUE(WaitUntil([&] { return BodySeen(mallory, "from the earlier class"); }, kBound));

    // What the room replays, as another plain client is given it.
    BarePeer bob(PeerOptions(server, "bob"));
    ASSERT_TRUE(ConnectAndJoin(bob, "earlier"));
    ASSERT_TRUE(WaitUntil([&] { return !bob.ReplayedStamps().empty(); }, kBound));
    const std::string sent = LocalHourMinuteOfStamp(bob.ReplayedStamps()[0]);
    ASSERT_NE(sent, "") << bob.ReplayedStamps()[0];
    ASSERT_NE(sent, LocalHourMinute(std::time(nullptr))) << "the server did not date its history back";

    TestClient alice(33, server);
    ASSERT_TRUE(LoginAndJoin(alice, "alice", "earlier"));
    ASSERT_TRUE(WaitUntil([&] { return Messages(alice.client, "earlier").size() == 1; }, kBound));
    const TRoomMessage replayed = Messages(alice.client, "earlier")[0];
    EXPECT_EQ(replayed.text, "from the earlier class");
    EXPECT_EQ(replayed.nick, "mallory");
    EXPECT_EQ(replayed.time, sent);

    const std::string before = LocalHourMinute(std::time(nullptr));
    mallory.SendToRoom(WriteMessageBody("in this class", 4));
    ASSERT_TRUE(WaitUntil([&] { return Messages(alice.client, "earlier").size() == 2; }, kBound));
    const std::string after = LocalHourMinute(std::time(nullptr));
    const TRoomMessage live = Messages(alice.client, "earlier")[1];
    EXPECT_EQ(live.text, "in this class");
    EXPECT_TRUE(live.time == before || live.time == after) << live.time << " not within " << before << " to " << after;
    alice.client.Logout();
}

// An occupant's live text whose delay stamp holds a line break and a made-up log line: the client
// keeps the text and logs the unreadable stamp on one line, the made-up line visible inside it.
TEST(XmppRoomSafety, AnOccupantsDelayStampWritesNoLineOfItsOwnIntoTheLog)
{
    ScopedRecordingPoster poster;
    melno::test::TempDir logs("melno-xmpp-log");
    ASSERT_TRUE(OpenLogIn(logs.Path().string() + "/", (logs.Path() / "melno").string()));
    TestClient alice(34);
    ASSERT_TRUE(LoginAndJoin(alice, "alice", "stamps"));
    BarePeer mallory(PeerOptions(Server(), "mallory"));
    ASSERT_TRUE(ConnectAndJoin(mallory, "stamps"));
    const std::string forged = "2026-12-15 10:00:01 xmpp: FORGED room-closed from t1";
    mallory.SendRawToRoom("stamps", "<body>" + WriteMessageBody("stamped", 4) +
                                        "</body><delay xmlns='urn:xmpp:delay' stamp='x&#13;&#10;" + forged + "'/>");
    ASSERT_TRUE(WaitUntil([&] { return Messages(alice.client, "stamps").size() == 1; }, kBound));
    EXPECT_EQ(Messages(alice.client, "stamps")[0].text, "stamped");
    alice.client.Logout();
    CloseLog();

    const std::string log = melno::test::ReadLogFile(logs.Path() / "log1.txt");
    const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )"); // how each of the log's own lines starts
    std::size_t lines = 0, stampLines = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        ++lines;
        EXPECT_TRUE(std::regex_search(line, stamped)) << "a line of its own: " << line;
        EXPECT_EQ(line.rfind(forged, 0), std::string::npos) << log;
        stampLines += line.find("unreadable delay stamp \"x\\r\\n" + forged + "\"") != std::string::npos;
    }
    EXPECT_EQ(stampLines, 1u) << log;
    EXPECT_GT(lines, 0u);
}

// Receive threads of this process (the client names them), whatever other threads come and go.
int ThreadCount()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "xmpp-receive")
            ++count;
    }
    return count;
}

// No receive thread outlives Logout: at exit it would still be inside gloox.
TEST(XmppRoomSafety, LogoutJoinsTheReceiveThread)
{
    ScopedRecordingPoster poster;
    TestClient ivan(24);
    const int before = ThreadCount();
    ASSERT_TRUE(ivan.LoginAndWait("ivan"));
    EXPECT_EQ(ThreadCount(), before + 1);
    ivan.client.Logout();
    EXPECT_EQ(ThreadCount(), before) << "the receive thread still runs after Logout";
    EXPECT_EQ(ivan.client.State(), 0);
    // A later login works as before.
    ASSERT_TRUE(ivan.LoginAndWait("ivan"));
    ivan.client.Logout();
    EXPECT_EQ(ThreadCount(), before);
}

// The lecturer's user name on another domain of the same server is somebody else.
TEST(XmppRoomSafety, LecturerIdOnAnotherDomainCannotCloseTheRoom)
{
    ScopedRecordingPoster poster;
    melno::test::Prosody server(melno::test::ProsodyOptions {
        .users = { { "alice", "alice-pw" }, { "bob", "bob-pw" } }, .extraHost = "other.localhost" });
    UseLesson("bob", "alice", 0, "domains");
    TestClient alice(25, server), bob(26, server);
    ASSERT_TRUE(LoginAndJoin(alice, "alice", "domains"));
    ASSERT_TRUE(LoginAndJoin(bob, "bob", "domains"));
    ASSERT_TRUE(WaitUntil([&] { return HasMembers(bob.client, "domains", { "alice", "bob" }); }, kBound));

    BarePeerOptions options = PeerOptions(server, "alice");
    options.domain = "other.localhost";
    options.conference = server.MucDomain();
    options.nick = "teacher";
    BarePeer foreign(options);
    ASSERT_TRUE(ConnectAndJoin(foreign, "domains"));
    foreign.SendToRoom(WriteMessageBody("", 45));
    alice.client.SendRoomText("domains", "marker");
    ASSERT_TRUE(WaitUntil([&] { return Messages(bob.client, "domains").size() == 1; }, kBound));
    EXPECT_TRUE(bob.client.HasRoom("domains")) << "alice@other.localhost was taken for the lecturer";
    std::vector<TRoomMember> members;
    bob.client.GetRoomMembers("domains", members);
    EXPECT_EQ(members.size(), 3u) << "both alices are members, neither replaces the other";

    alice.client.SendRoomClosed("domains");
    ASSERT_TRUE(WaitUntil([&] { return !bob.client.HasRoom("domains"); }, kBound));
}

// A server whose new rooms show real JIDs to moderators only, the usual default; started on first
// use and shared by the tests of such rooms, each in rooms of its own.
melno::test::Prosody& HiddenJidsServer()
{
    static melno::test::Prosody server(melno::test::ProsodyOptions {
        .users = { { "alice", "alice-pw" }, { "bob", "bob-pw" }, { "carol", "carol-pw" } }, .publicJids = false });
    return server;
}

// On a server whose rooms show real JIDs to moderators only, the teacher's client makes the lesson
// room show them to everyone and nobody in it is told anything; in a room someone else made with the
// server's defaults, teacher and student are each told once, before anyone sends a message.
TEST(XmppRoomSafety, TeacherMakesTheLessonRoomShowRealJids)
{
    ScopedRecordingPoster poster;
    melno::test::Prosody& server = HiddenJidsServer();
    UseLesson("alice", "alice", 1, "hidden");
    TestClient alice(27, server), bob(28, server);
    ASSERT_TRUE(LoginAndJoin(alice, "alice", "hidden"));
    ASSERT_TRUE(bob.LoginAndWait("bob"));
    // The room service says when the teacher's configuration has been applied.
    BarePeer carol(PeerOptions(server, "carol"));
    ASSERT_TRUE(carol.Connect(kBound));
    ASSERT_TRUE(WaitUntil([&] { return carol.RoomHasFeature("hidden", "muc_nonanonymous", kBound); }, kBound));

    Recorder speaker;
    bob.client.RegisterHandler(&speaker, 35, 0);
    bob.client.SetSenderPolicy([](unsigned char, const std::string&, const ImMessageOrigin& origin) {
        return origin.realJid == "alice@localhost";
    });
    bob.client.JoinRoom("hidden");
    ASSERT_TRUE(WaitUntil([&] { return HasMembers(bob.client, "hidden", { "alice", "bob" }); }, kBound))
        << "the student cannot see the teacher's real JID";
    alice.client.SendRoomMessage(35, "hidden", "begin");
    ASSERT_TRUE(WaitUntil([&] { return speaker.Count() == 1; }, kBound));
    EXPECT_EQ(speaker.Calls()[0].first, "begin");
    ASSERT_TRUE(WaitUntil([&] {
        return alice.client.RoomShowsRealJids("hidden") == true && bob.client.RoomShowsRealJids("hidden") == true;
    }, kBound)) << "both read the lesson room's features";
    EXPECT_TRUE(poster->Notices().empty());

    // A room someone else made with the server's defaults: each of our clients in it is told once,
    // with no message sent, however many presences and messages follow.
    ASSERT_TRUE(carol.Join("plain", kBound));
    EXPECT_TRUE(carol.RoomHasFeature("plain", "muc_semianonymous", kBound));
    alice.client.JoinRoom("plain");
    bob.client.JoinRoom("plain");
    ASSERT_TRUE(WaitUntil([&] {
        return alice.client.RoomShowsRealJids("plain") == false && bob.client.RoomShowsRealJids("plain") == false;
    }, kBound)) << "both read the room's features";
    EXPECT_EQ(poster->Notices(), (std::vector<std::string> { "进入房间失败,请重新进入房间", "进入房间失败,请重新进入房间" }));
    carol.SendPresences(4);
    carol.SendToRoom(WriteMessageBody("first", 35));
    carol.SendToRoom(WriteMessageBody("after", 37));
    ASSERT_TRUE(WaitUntil([&] { return BodySeen(carol, "after"); }, kBound));
    alice.client.SendRoomMessage(35, "hidden", "later"); // bob's receive thread has gone past them
    ASSERT_TRUE(WaitUntil([&] { return speaker.Count() == 2; }, kBound));
    EXPECT_EQ(poster->Notices().size(), 2u);
    bob.client.UnregisterHandler(&speaker, 35);
    bob.client.SetSenderPolicy(nullptr);
}

// Holds one client's receive thread at its first room presence until released, as a slow client
// or server would: the room it has just made stays as the server made it meanwhile.
class HoldingPoster : public RecordingPoster {
public:
    explicit HoldingPoster(HWND held)
        : m_held(held)
    {
    }
    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (window == m_held && wParam == static_cast<WPARAM>(kRoomPresence) && !m_holding.exchange(true))
            WaitUntil([&] { return m_released.load(); }, kBound);
        return RecordingPoster::Post(window, message, wParam, lParam);
    }
    bool Holding() const { return m_holding; }
    void Release() { m_released = true; }

    // Installs a holding poster for the scope; the held thread goes on when the scope ends.
    class Scope {
    public:
        explicit Scope(HWND held)
            : m_poster(std::make_shared<HoldingPoster>(held))
            , m_previous(SetImPoster(m_poster))
        {
        }
        ~Scope()
        {
            m_poster->Release();
            SetImPoster(m_previous);
        }
        HoldingPoster* operator->() { return m_poster.get(); }

    private:
        std::shared_ptr<HoldingPoster> m_poster;
        std::shared_ptr<IImPoster> m_previous;
    };

private:
    const HWND m_held;
    std::atomic<bool> m_holding { false };
    std::atomic<bool> m_released { false };
};

// A student who joins the lesson room before the teacher's client has made it show real JIDs sees
// the teacher without one; once the room shows them, the teacher announces itself again and the
// student obeys the teacher's commands.
TEST(XmppRoomSafety, StudentWhoJoinsBeforeTheRoomShowsRealJidsObeysTheTeacher)
{
    melno::test::Prosody& server = HiddenJidsServer();
    UseLesson("alice", "alice", 1, "early");
    TestClient alice(29, server), bob(30, server);
    HoldingPoster::Scope poster(alice.window);
    Recorder speaker, metronome;
    bob.client.RegisterHandler(&speaker, 35, 0);
    bob.client.RegisterHandler(&metronome, 34, 0);
    bob.client.SetSenderPolicy([](unsigned char, const std::string&, const ImMessageOrigin& origin) {
        return origin.realJid == "alice@localhost";
    });
    ASSERT_TRUE(alice.LoginAndWait("alice"));
    ASSERT_TRUE(bob.LoginAndWait("bob"));

    // The teacher has made the room; the student is in it before the teacher's configuration.
    alice.client.JoinRoom("early");
    ASSERT_TRUE(WaitUntil([&] { return poster->Holding(); }, kBound));
    bob.client.JoinRoom("early");
    ASSERT_TRUE(WaitUntil([&] { return HasMembers(bob.client, "early", { "bob" }); }, kBound));
    EXPECT_FALSE(HasMembers(bob.client, "early", { "alice" })) << "the room showed the teacher's real JID at once";
    poster->Release();

    ASSERT_TRUE(WaitUntil([&] { return HasMembers(bob.client, "early", { "alice", "bob" }); }, kBound))
        << "the student never learnt the teacher's real JID";
    alice.client.SendRoomMessage(35, "early", "begin");
    alice.client.SendRoomMessage(34, "early", R"({"MessageCode":"5000"})");
    ASSERT_TRUE(WaitUntil([&] { return speaker.Count() == 1 && metronome.Count() == 1; }, kBound));
    EXPECT_EQ(speaker.Calls()[0].first, "begin");
    EXPECT_EQ(speaker.Calls()[0].second.realJid, "alice@localhost");
    ASSERT_TRUE(WaitUntil([&] { return bob.client.RoomShowsRealJids("early").has_value(); }, kBound))
        << "the student read the room's features";
    EXPECT_EQ(bob.client.RoomShowsRealJids("early"), true);
    EXPECT_TRUE(poster->Notices().empty()) << "the student was told the room failed";

    bob.client.SetSenderPolicy(nullptr);
    bob.client.UnregisterHandler(&speaker, 35);
    bob.client.UnregisterHandler(&metronome, 34);
}

} // namespace
