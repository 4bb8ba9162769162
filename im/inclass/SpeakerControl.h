#pragma once
// Speaker-control messages: who speaks, who is seen or heard, raised hands. The payload ("msg" of
// a room message) is a JSON object keyed by "MMType" (the msgtype; a number, or for 42 and 43 the
// action name as a text), with "MType", "RoomID", "UserID", "UType", "SpeakUrl", "SendUrl" and
// "StudentJid" as each message needs.
#include <string>

class TRoomSession;

namespace inclass {

// The action name ("MType") of a speaker-control msgtype: 35 "TEACHER_BEGIN_SPEAKER" ... 52
// "TEACHER_PAUSE_SPEAKER"; null for a msgtype without one (37, 39, 40, 41 and all others).
const char* SpeakerActionName(int msgtype);

// The video pane's messages (35, 36, 43, 46 to 50, 52): "MMType" number, "MType" name, "RoomID",
// "UserID", "UType" (role), "SpeakUrl". "UserID" is the session's own id, except for 43 (a student's
// floor ends), where it is `studentId`, the student who had the floor. Empty for a msgtype without a
// name, and for 43 without a student id.
std::string MakeSpeakerControl(int msgtype, const TRoomSession& session, const std::string& speakUrl,
                               const std::string& studentId = {});

// 37: "MMType" 37, "RoomID", "UserID", "UType", "SpeakUrl" = the session's own address on
// streaming host 2 (which the session also keeps).
std::string MakeBeginSilentNotice(TRoomSession& session);

// 42 and 43, giving a student the floor or taking it back, laid out as peers read them: "MMType"
// is the action name as a text and "MType" the sender's role; "UserID" is the student; "SpeakUrl"
// and "SendUrl" are the student's addresses on streaming hosts 2 and 1.
std::string MakeStudentSpeakerStart(const TRoomSession& session, const std::string& studentId);
std::string MakeStudentSpeakerEnd(const TRoomSession& session, const std::string& studentId);

// 39, 40: "MMType", "RoomID" (the session's room), "StudentJid". 41: "StudentJid" "all".
std::string MakeHandRaised(const TRoomSession& session, const std::string& studentId);
std::string MakeHandLowered(const TRoomSession& session, const std::string& studentId);
std::string MakeHandsCleared(const TRoomSession& session);

} // namespace inclass

// "MMType" of a speaker-control text read as an integer; -1 when the text is not a JSON object or
// "MMType" is not a number (a name, an object...); 0 when it is missing.
int GetMMType(const std::string& json);

// The low 8 bits of "MMType" read as an integer; false when the text is not a JSON object or
// "MMType" is not a number.
bool ReadMMType(const std::string& json, unsigned char& mmtype);
