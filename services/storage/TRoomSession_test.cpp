/*
 * Tests the room session record and TCurrentUser: the initial values, the room-kind and role/mode
 * rules, the stream addresses on both hosts, and the refusal of ids that could change an address.
 * They also check that Snapshot, taken while room entries run on another thread, never mixes
 * fields of two entries. Each test builds its own record; Instance is used only to check that it
 * returns the same object each time.
 */
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(TRoomSession, StartsWithTheFieldNamesAsValues)
{
    // A local record, not Instance, so entries made by other tests cannot change the initial
    // values.
    TRoomSession session;
    EXPECT_EQ(session.GetUserID(), "UserID");
    EXPECT_EQ(session.GetRoomID(), "UserRoomID");
    EXPECT_EQ(session.GetRoomName(), "UserRoomName");
    EXPECT_EQ(session.GetCourseID(), "UserCourseID");
    EXPECT_EQ(session.GetLecturerId(), "");
    EXPECT_EQ(session.GetExtra(), "");
    EXPECT_EQ(session.Role, 1);
    EXPECT_EQ(session.Mode, 0);
    EXPECT_EQ(session.RoomKind, 1);
    EXPECT_EQ(session.ClassEnded, 1);
    EXPECT_EQ(session.StreamPort, "9935");
    EXPECT_EQ(&TRoomSession::Instance(), &TRoomSession::Instance());
}

TEST(TRoomSession, RoomKindComesFromALowerCaseOAtTheStart)
{
    EXPECT_EQ(TRoomSession::RoomKindOf("o123"), 0);
    EXPECT_EQ(TRoomSession::RoomKindOf("O123"), 1);
    EXPECT_EQ(TRoomSession::RoomKindOf("1o"), 1);
    EXPECT_EQ(TRoomSession::RoomKindOf(""), 1);
}

TEST(TRoomSession, TeacherFlagGivesRoleAndMode)
{
    TRoomSession session;
    session.EnterLiveRoom("o7", "c1", "s1", "t1", 0, "u1");
    EXPECT_EQ(session.Role, 0);
    EXPECT_EQ(session.Mode, 2);
    EXPECT_EQ(session.RoomKind, 0);
    EXPECT_EQ(session.GetScheduleId(), "s1");
    EXPECT_EQ(session.GetLecturerId(), "t1");
    EXPECT_EQ(session.GetRoomName(), "o7");
    session.EnterLiveRoom("r1", "c1", "s1", "t1", 5, "u1");
    EXPECT_EQ(session.Role, 1);
    EXPECT_EQ(session.Mode, 0);
    session.EnterRecording(0);
    EXPECT_EQ(session.Role, 0);
    EXPECT_EQ(session.Mode, 3);
    session.EnterRecording(1);
    EXPECT_EQ(session.Role, 1);
    EXPECT_EQ(session.Mode, 1);
}

TEST(TRoomSession, StreamAddressesOnBothHosts)
{
    TRoomSession session;
    // The hosts are set directly so the addresses do not depend on MELNO_STREAM_HOST1/2 or the
    // build's values. The expected port 9935 holds only while MELNO_STREAM_PORT is unset.
    session.StreamHost1 = "live1.example";
    session.StreamHost2 = "live2.example";
    session.EnterLiveRoom("r1", "c1", "s1", "t1", 1, "u1");

    EXPECT_EQ(session.OwnStreamUrlHost1(), "rtmp://live1.example:9935/lc/r1_u1_c1");
    EXPECT_EQ(session.OwnStreamUrl1, "rtmp://live1.example:9935/lc/r1_u1_c1");
    EXPECT_EQ(session.OwnStreamUrlHost2(), "rtmp://live2.example:9935/lc/r1_u1_c1");
    EXPECT_EQ(session.OwnStreamUrl2, "rtmp://live2.example:9935/lc/r1_u1_c1");
    EXPECT_EQ(session.LecturerStreamUrlHost2(), "rtmp://live2.example:9935/lc/r1_t1_c1");
    EXPECT_EQ(session.PeerStreamUrlHost1("u-2"), "rtmp://live1.example:9935/lc/r1_u-2_c1");

    // The copy is taken after the own addresses are set, to show that building peer addresses
    // leaves OwnStreamUrl1 and OwnStreamUrl2 unchanged.
    const TRoomSession before = session;
    EXPECT_EQ(session.PeerStreamUrlHost2("u2"), "rtmp://live2.example:9935/lc/r1_u2_c1");
    EXPECT_EQ(session.OwnStreamUrl1, before.OwnStreamUrl1);
    EXPECT_EQ(session.OwnStreamUrl2, before.OwnStreamUrl2);

    // Ids with dots and letters of other scripts, the latter written "~XX" as every side writes them.
    session.EnterLiveRoom("课1", "c1", "s1", "li.wei", 0, "zhang_san-2");
    // The room id's first character comes out as three ~XX escapes of its UTF-8 bytes, while the
    // ASCII ids pass unchanged.
    EXPECT_EQ(session.OwnStreamUrlHost1(), "rtmp://live1.example:9935/lc/~E8~AF~BE1_zhang_san-2_c1");
    EXPECT_EQ(session.LecturerStreamUrlHost2(), "rtmp://live2.example:9935/lc/~E8~AF~BE1_li.wei_c1");
}

TEST(TRoomSession, IdsThatCouldChangeTheAddressAreRefused)
{
    struct Case {
        const char* room;
        const char* user;
        const char* course;
    };
    const Case cases[] = {
        {"r1 swfVfy=1", "u1", "c1"}, // a space starts a librtmp option
        {"r1", "u1/../x", "c1"},
        {"r1", "u1", "c1?x=1"},
        {"r1", "u1", "c1\n"},
        {"r1", "u1%2F", "c1"},
        {"", "", ""}, // no empty parts: "/lc/__" names nobody's stream
        {"r1", "u1", "c1.flv"},
    };
    for (const Case& c : cases) {
        TRoomSession session;
        // A marker value: a refused address must leave the earlier own address untouched.
        session.OwnStreamUrl1 = "earlier";
        session.EnterLiveRoom(c.room, c.course, "s", "t1", 1, c.user);
        EXPECT_EQ(session.OwnStreamUrlHost1(), std::nullopt) << c.room << " " << c.user << " " << c.course;
        EXPECT_EQ(session.OwnStreamUrl1, "earlier");
    }
    TRoomSession session;
    session.EnterLiveRoom("r1", "c1", "s", "t1", 1, "u1");
    // Peer ids go through the same check as the record's own ids, so a user id holding a space is
    // refused here as well.
    EXPECT_EQ(session.PeerStreamUrlHost2("u2 live=1"), std::nullopt);
}

TEST(TCurrentUser, RecordingTextsStartEmptyAndAreReplaced)
{
    // Built locally rather than through Instance, so the process-wide texts stay untouched.
    TCurrentUser user;
    EXPECT_EQ(user.RecordName(), "");
    EXPECT_EQ(user.RecordCallbackArg(), "");
    user.SetRecordName("first");
    user.SetRecordCallbackArg("a");
    user.SetRecordName("second");
    user.SetRecordCallbackArg("b");
    EXPECT_EQ(user.RecordName(), "second");
    EXPECT_EQ(user.RecordCallbackArg(), "b");
}

// The XMPP receive thread reads a snapshot while the UI thread enters rooms: each snapshot holds
// the fields of one entry, never the room of one with the role or lecturer of another.
TEST(TRoomSession, SnapshotHoldsOneEntryWhole)
{
    TRoomSession session;
    session.EnterLiveRoom("o1", "c2", "s2", "teacher-b", 0, "student");
    // Atomic so the reader loop sees the writer finish without a data race.
    std::atomic<bool> done{false};
    std::thread ui([&] {
        // 4000 alternating entries give the reader many snapshots taken while the writer is in the
        // middle of its sequence.
        for (int i = 0; i < 4000; ++i) {
            if (i % 2 == 0)
                session.EnterLiveRoom("lesson-room-of-the-teacher", "c1", "s1", "teacher-a", 1, "teacher-a");
            else
                session.EnterLiveRoom("o1", "c2", "s2", "teacher-b", 0, "student");
            // EnterRecording takes the lock on its own, so a snapshot can fall between it and
            // EnterLiveRoom. Its flag matches the entry's teacher flag, so Role comes out the same
            // either way; only Mode differs, and Mode is not checked.
            session.EnterRecording(i % 2 == 0 ? 1 : 0);
        }
        done = true;
    });
    int mixed = 0, read = 0;
    while (!done.load()) {
        const TRoomSession copy = session.Snapshot();
        ++read;
        const bool teacher = copy.GetRoomID() == "lesson-room-of-the-teacher";
        // A teacher entry has Role 1, lecturer teacher-a, RoomKind 1 (no leading o) and user
        // teacher-a. A student entry has Role 0, teacher-b, RoomKind 0 from "o1" and user student.
        // Any other mix counts as a mixed snapshot.
        if (teacher != (copy.Role == 1) || teacher != (copy.GetLecturerId() == "teacher-a") ||
            copy.RoomKind != (teacher ? 1 : 0) || copy.GetUserID() != (teacher ? "teacher-a" : "student"))
            ++mixed;
    }
    ui.join();
    EXPECT_EQ(mixed, 0) << "of " << read << " snapshots";
}

} // namespace
