#pragma once
// The process-wide record of who the local user is and which live room, course and schedule the user
// is in, and the RTMP addresses built from it.
//
// Threads: written on the UI thread before the room that reads it opens and read there as it is.
// Other threads (the XMPP receive thread) read a Snapshot: the writers of the user, room and stream
// fields (the member functions below, never a direct assignment on another thread) hold the lock
// that Snapshot takes.
#include <optional>
#include <string>

class TRoomSession {
public:
    static TRoomSession& Instance();

    std::string GetUserID() const { return UserID; }
    std::string GetLecturerId() const { return LecturerId; }
    std::string GetScheduleId() const { return ScheduleId; }
    std::string GetRoomID() const { return UserRoomID; }
    std::string GetRoomName() const { return UserRoomName; }
    std::string GetCourseID() const { return UserCourseID; }
    std::string GetExtra() const { return Extra; }

    // Fills the room fields for a live lesson: a non-zero teacher flag gives Role 1 and Mode 0,
    // zero gives Role 0 and Mode 2; RoomKind from the room id. ownUserId becomes UserID.
    void EnterLiveRoom(const std::string& roomId, const std::string& courseId, const std::string& scheduleId,
                       const std::string& lecturerId, int teacherFlag, const std::string& ownUserId);
    // Role and mode for a recording: non-zero gives Role 1 and Mode 1, zero gives Role 0 and Mode 3.
    void EnterRecording(int teacherFlag);
    // The signed-in user: UserID and UserName.
    void SetUser(const std::string& user);
    // A copy of the user, room and stream fields, taken under the writers' lock, for a thread other
    // than the UI thread. ClassEnded and the last own stream addresses keep their initial values.
    TRoomSession Snapshot() const;
    // 0 when the room id begins with the lower-case letter o, else 1 (an empty id included).
    static int RoomKindOf(const std::string& roomId);

    // Stream addresses: "rtmp://" host ":" port "/lc/" room "_" user "_" course, the ids written as
    // the stream-address rule says (Capture/rtmp/StreamHosts.h). Nothing (and a log line naming the
    // field) when an id is empty or holds what could change the address's meaning, or the stream
    // name is too long for the other participants.
    std::optional<std::string> OwnStreamUrlHost1();
    std::optional<std::string> OwnStreamUrlHost2();
    std::optional<std::string> LecturerStreamUrlHost2() const;
    std::optional<std::string> PeerStreamUrlHost2(std::string userId) const;
    std::optional<std::string> PeerStreamUrlHost1(std::string userId) const;
    // Why no address can be built for this user id in the current room, "" when one can.
    std::string StreamAddressFault(const std::string& userId) const;

    std::string UserID = "UserID";
    std::string UserName = "UserName";
    int Role = 1;     // 1 teacher, 0 student
    int Mode = 0;     // 0 live as teacher, 1 recording as teacher, 2 live as student, 3 recording as student
    int RoomKind = 1; // 0 schedule, 1 lesson (attendance-journal variant)
    std::string UserRoomID = "UserRoomID";
    std::string UserRoomName = "UserRoomName";
    std::string UserCourseID = "UserCourseID";
    std::string UserCourseName = "UserCourseName";
    std::string LecturerId;
    std::string ScheduleId;
    unsigned char ClassEnded = 1;
    std::string StreamHost2;
    std::string StreamHost1;
    std::string StreamPort = "9935";
    std::string OwnStreamUrl2;
    std::string OwnStreamUrl1;
    std::string Extra;

    // Builds a record with the initial values and the configured streaming hosts and port.
    TRoomSession();

    // The program's settings, at start-up: each streaming host and the port, unless its environment
    // variable (MELNO_STREAM_HOST1, MELNO_STREAM_HOST2, MELNO_STREAM_PORT) is set; an empty value
    // changes nothing.
    void SetStreamHostsFromSettings(const std::string& host1, const std::string& host2, const std::string& port);

private:
    std::optional<std::string> BuildStreamUrl(const std::string& host, const std::string& middle) const;
};
