#pragma once
// A room session for the codec and policy tests: teacher "t1" in room "r1", course "c1".
#include "services/storage/TRoomSession.h"

namespace inclass::testing {

inline TRoomSession LessonSession(int role = 1, const std::string& userId = "t1")
{
    TRoomSession session;
    session.UserID = userId;
    session.UserRoomID = "r1";
    session.UserCourseID = "c1";
    session.LecturerId = "t1";
    session.Role = role;
    session.StreamHost1 = "host1.test";
    session.StreamHost2 = "host2.test";
    session.StreamPort = "9935";
    return session;
}

} // namespace inclass::testing
