/*
 * Tests the room record: how members are matched and keep their hand, how hand flags are set
 * singly or all at once, removal, the filtering and time stamping of messages, and the rule of two
 * room-state turns per interval for each occupant.
 */
#include "im/xmpp/TChatRoom.h"

#include <gtest/gtest.h>

namespace {

TEST(TChatRoom, MembersKeepTheirHandAcrossPresences)
{
    TChatRoom room("r1");
    // The true passed here is overridden: AddMember stores a new member with the hand down.
    room.AddMember({ "alice", "alice", 0, true }); // a new member always starts with the hand down
    room.AddMember({ "bob", "bob", 0, false });
    EXPECT_FALSE(room.FindMember("alice")->handRaised);

    room.SetHandRaised("alice", true);
    // Both records leave realJid empty, so the pair matches and this updates alice instead of
    // adding a second alice.
    room.AddMember({ "alice", "alice2", 2, false }); // a second presence: nick and state, hand kept
    const auto alice = room.FindMember("alice");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->nick, "alice2");
    EXPECT_EQ(alice->state, 2);
    EXPECT_TRUE(alice->handRaised);
    EXPECT_EQ(room.FindMemberByNick("alice2")->jid, "alice");

    // An empty jid sets the flag on every member.
    room.SetHandRaised("", true);
    for (const TRoomMember& member : room.GetMembers())
        EXPECT_TRUE(member.handRaised) << member.jid;
    room.SetHandRaised("", false);
    for (const TRoomMember& member : room.GetMembers())
        EXPECT_FALSE(member.handRaised) << member.jid;

    // Removing without a real JID takes the first alice; removing a jid that is absent changes
    // nothing.
    room.RemoveMember("alice");
    room.RemoveMember("nobody");
    ASSERT_EQ(room.GetMembers().size(), 1u);
    EXPECT_FALSE(room.HasMember("alice"));
}

TEST(TChatRoom, MessagesIgnoreEmptyTextAndStampTheTime)
{
    TChatRoom room("r1");
    room.AddMessage("", "r1", "bob", 1);
    room.AddMessage("hello", "r1", "bob", 1);
    const auto messages = room.GetMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "hello");
    EXPECT_EQ(messages[0].user, "r1");
    EXPECT_EQ(messages[0].nick, "bob");
    EXPECT_EQ(messages[0].notOwn, 1);
    // This checks the "%H:%M" shape, five characters with a colon in the middle, without depending
    // on the current clock.
    ASSERT_EQ(messages[0].time.size(), 5u);
    EXPECT_EQ(messages[0].time[2], ':');
}

} // namespace

namespace {

TEST(TChatRoom, MembersAreTheSameOnlyWithTheSameRealJid)
{
    TChatRoom room("r1");
    EXPECT_TRUE(room.AddMember({ "t1", "teacher", 0, false, "t1@localhost" }));
    // Same jid and same real JID: an update, so false.
    EXPECT_FALSE(room.AddMember({ "t1", "teacher", 2, false, "t1@localhost" })) << "a status change";
    // The same user name on another domain is another member: it takes nobody's nick or hand.
    room.SetHandRaised("t1", true);
    EXPECT_TRUE(room.AddMember({ "t1", "impostor", 0, false, "t1@other.example" }));
    EXPECT_EQ(room.FindMemberByNick("teacher")->realJid, "t1@localhost");
    EXPECT_FALSE(room.FindMemberByNick("impostor")->handRaised);
    // Given a real JID, removal picks the second t1 even though the first has the same jid.
    room.RemoveMember("t1", "t1@other.example");
    ASSERT_EQ(room.GetMembers().size(), 1u);
    EXPECT_EQ(room.GetMembers()[0].realJid, "t1@localhost");
}

TEST(TChatRoom, RoomStateTurnsComeTwicePerIntervalPerOccupant)
{
    TChatRoom room("r1");
    using namespace std::chrono_literals;
    // A fixed start point rather than the clock makes every step's time exact.
    const auto start = std::chrono::steady_clock::time_point {} + 100s;
    const struct {
        const char* occupant;
        std::chrono::milliseconds at;
        bool turn;
    } steps[] = {
        // The join and the re-join right after it both get the state; a third arrival does not.
        { "s1@localhost", 0ms, true },     { "s1@localhost", 10ms, true },   { "s1@localhost", 20ms, false },
        { "s2@localhost", 20ms, true },    { "s1@localhost", 999ms, false }, { "s1@localhost", 1000ms, true },
        { "s1@localhost", 1010ms, true },  { "s1@localhost", 1500ms, false }, { "s2@localhost", 1020ms, true },
        { "s1@localhost", 1999ms, false }, { "s1@localhost", 2000ms, true },
    };
    // Trace for s1 with a 1s interval: 0 and 10ms are allowed, leaving {0,10}. At 999ms, 999 − 0
    // is under 1s. At 1000ms it is allowed, leaving {10,1000}. At 1010ms (1010 − 10 = 1000) it is
    // allowed, leaving {1000,1010}. At 1500ms and 1999ms the call is refused, and at 2000ms it is
    // allowed. s2 keeps its own times.
    for (const auto& step : steps)
        EXPECT_EQ(room.TakeRoomStateTurn(step.occupant, start + step.at, 1s), step.turn)
            << step.occupant << " at " << step.at.count();
}

} // namespace
