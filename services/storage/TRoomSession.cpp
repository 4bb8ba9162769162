/*
 * Implements the process-wide room session. It covers stream hosts and port from environment
 * variables, settings or built-in values, and room entry that sets role, mode and room kind
 * together. It also builds RTMP addresses from the room, a user id and the course. All writers and
 * Snapshot share one function-local mutex, so a snapshot never mixes two entries. The getters and
 * URL builders read without that lock.
 */
#include "services/storage/TRoomSession.h"

#include "Capture/rtmp/StreamHosts.h"
#include "services/storage/StorageReport.h"

#include <cstdlib>
#include <mutex>

#ifndef MELNO_STREAM_HOST1
// Used when the build defines no host and MELNO_STREAM_HOST1 is unset or empty.
#define MELNO_STREAM_HOST1 "127.0.0.1"
#endif
#ifndef MELNO_STREAM_HOST2
#define MELNO_STREAM_HOST2 "127.0.0.1"
#endif

namespace {

// One lock for every record: only the process-wide one is shared between threads.
std::mutex& WritersLock()
{
    // A function-local static, so the mutex exists before any caller that runs during static
    // initialization.
    static std::mutex lock;
    return lock;
}

std::string Configured(const char* variable, const char* builtIn)
{
    const char* value = std::getenv(variable);
    // An empty variable counts as unset: MELNO_STREAM_PORT="" gives the built-in "9935".
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(builtIn);
}

} // namespace

// For each field, a non-empty environment variable wins, else the built-in value.
// SetStreamHostsFromSettings may later replace only fields whose variable is unset or empty.
TRoomSession::TRoomSession()
    : StreamHost2(Configured("MELNO_STREAM_HOST2", MELNO_STREAM_HOST2))
    , StreamHost1(Configured("MELNO_STREAM_HOST1", MELNO_STREAM_HOST1))
    , StreamPort(Configured("MELNO_STREAM_PORT", "9935"))
{
}

void TRoomSession::SetStreamHostsFromSettings(const std::string& host1, const std::string& host2,
                                              const std::string& port)
{
    std::lock_guard guard(WritersLock());
    auto take = [](std::string& field, const char* variable, const std::string& value) {
        const char* environment = std::getenv(variable);
        // The environment wins over settings, and an empty setting never blanks a field: a host1
        // of "" leaves StreamHost1 as it was.
        if (!value.empty() && (environment == nullptr || *environment == '\0'))
            field = value;
    };
    take(StreamHost1, "MELNO_STREAM_HOST1", host1);
    take(StreamHost2, "MELNO_STREAM_HOST2", host2);
    take(StreamPort, "MELNO_STREAM_PORT", port);
}

TRoomSession& TRoomSession::Instance()
{
    static TRoomSession s_session;
    return s_session;
}

int TRoomSession::RoomKindOf(const std::string& roomId)
{
    // Only a lower-case o counts: "o7" gives 0, while "O7", "1o" and "" give 1.
    return !roomId.empty() && roomId.front() == 'o' ? 0 : 1;
}

void TRoomSession::EnterLiveRoom(const std::string& roomId, const std::string& courseId, const std::string& scheduleId,
                                 const std::string& lecturerId, int teacherFlag, const std::string& ownUserId)
{
    std::lock_guard guard(WritersLock());
    UserRoomID = roomId;
    // The room name is set to the room id; no separate name is taken.
    UserRoomName = roomId;
    UserCourseID = courseId;
    ScheduleId = scheduleId;
    LecturerId = lecturerId;
    UserID = ownUserId;
    Role = teacherFlag != 0 ? 1 : 0;
    Mode = teacherFlag != 0 ? 0 : 2;
    RoomKind = RoomKindOf(roomId);
}

void TRoomSession::EnterRecording(int teacherFlag)
{
    std::lock_guard guard(WritersLock());
    Role = teacherFlag != 0 ? 1 : 0;
    Mode = teacherFlag != 0 ? 1 : 3;
}

void TRoomSession::SetUser(const std::string& user)
{
    std::lock_guard guard(WritersLock());
    UserID = user;
    UserName = user;
}

TRoomSession TRoomSession::Snapshot() const
{
    // The copy is constructed outside the lock; its constructor reads only the environment.
    TRoomSession copy;
    std::lock_guard guard(WritersLock());
    copy.UserID = UserID;
    copy.UserName = UserName;
    copy.Role = Role;
    copy.Mode = Mode;
    copy.RoomKind = RoomKind;
    copy.UserRoomID = UserRoomID;
    copy.UserRoomName = UserRoomName;
    copy.UserCourseID = UserCourseID;
    copy.UserCourseName = UserCourseName;
    copy.LecturerId = LecturerId;
    copy.ScheduleId = ScheduleId;
    copy.StreamHost2 = StreamHost2;
    copy.StreamHost1 = StreamHost1;
    copy.StreamPort = StreamPort;
    copy.Extra = Extra;
    return copy;
}

std::string TRoomSession::StreamAddressFault(const std::string& userId) const
{
    return MakeStreamName(UserRoomID, userId, UserCourseID).fault;
}

std::optional<std::string> TRoomSession::BuildStreamUrl(const std::string& host, const std::string& middle) const
{
    // middle is the user part of room_user_course. MakeStreamName checks and writes all three ids,
    // and a non-empty fault means refusal.
    const StreamName stream = MakeStreamName(UserRoomID, middle, UserCourseID);
    if (!stream.fault.empty()) {
        LogStorageError("stream address refused: " + stream.fault);
        return std::nullopt;
    }
    return "rtmp://" + host + ":" + StreamPort + "/lc/" + stream.name;
}

std::optional<std::string> TRoomSession::OwnStreamUrlHost1()
{
    auto url = BuildStreamUrl(StreamHost1, UserID);
    // OwnStreamUrl1 changes only on success, so a refused id leaves the last good address in
    // place.
    if (url)
        OwnStreamUrl1 = *url;
    return url;
}

std::optional<std::string> TRoomSession::OwnStreamUrlHost2()
{
    auto url = BuildStreamUrl(StreamHost2, UserID);
    if (url)
        OwnStreamUrl2 = *url;
    return url;
}

std::optional<std::string> TRoomSession::LecturerStreamUrlHost2() const
{
    return BuildStreamUrl(StreamHost2, LecturerId);
}

std::optional<std::string> TRoomSession::PeerStreamUrlHost2(std::string userId) const
{
    return BuildStreamUrl(StreamHost2, userId);
}

std::optional<std::string> TRoomSession::PeerStreamUrlHost1(std::string userId) const
{
    return BuildStreamUrl(StreamHost1, userId);
}
