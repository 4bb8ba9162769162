/*
 * Writes the JSON texts of the speaker, floor, silent-notice and hand messages from a
 * TRoomSession, and reads the "MMType" number back out of such a text. Speaker controls carry the
 * msgtype as a number in "MMType" and its action name from kActionNames in "MType". The
 * student-floor messages 42 and 43 carry the action name itself in "MMType" and the sender's role
 * in "MType". Hand messages carry the number and a "StudentJid". Every text goes through
 * WriteStyledJson, with "RoomID" from the session's GetRoomID.
 */
#include "im/inclass/SpeakerControl.h"

#include "im/inclass/InClassJson.h"
#include "runtime/Log.h"
#include "services/storage/TRoomSession.h"

#include <array>
#include <utility>

namespace inclass {

namespace {

// The msgtypes that have an action name; a type not listed here, such as 37 or 39, has none.
constexpr std::array<std::pair<int, const char*>, 10> kActionNames { {
    { 35, "TEACHER_BEGIN_SPEAKER" },
    { 36, "TEACHER_END_SPEAKER" },
    { 42, "STUDENT_BEGIN_SPEAKER" },
    { 43, "STUDENT_END_SPEAKER" },
    { 46, "TEACHER_BEGIN_SPEAKER_TO_VIP" },
    { 47, "TEACHER_TO_SEE_STUDENT" },
    { 48, "VIP_STUDENT_BEGIN_NO_LESSON" },
    { 49, "TEACHER_BEGIN_SPEAKER_TO_VIP_TO_DISPLAY_ONLY_VOICE" },
    { 50, "TEACHER_TO_LISTEN_STUDENT" },
    { 52, "TEACHER_PAUSE_SPEAKER" },
} };

std::string RoleText(const TRoomSession& session) { return std::to_string(session.Role); }

// Names the action in "MMType" as text (42 gives "STUDENT_BEGIN_SPEAKER") and writes an address as
// empty text when the session has none for the student.
std::string StudentSpeakerMessage(int msgtype, const TRoomSession& session, const std::string& studentId)
{
    Json::Value root(Json::objectValue);
    root["MMType"] = SpeakerActionName(msgtype);
    root["RoomID"] = session.GetRoomID();
    root["UserID"] = studentId;
    root["UType"] = RoleText(session);
    root["MType"] = RoleText(session);
    root["SpeakUrl"] = session.PeerStreamUrlHost2(studentId).value_or("");
    root["SendUrl"] = session.PeerStreamUrlHost1(studentId).value_or("");
    return WriteStyledJson(root);
}

std::string HandMessage(int msgtype, const TRoomSession& session, const std::string& studentJid)
{
    Json::Value root(Json::objectValue);
    root["MMType"] = msgtype;
    root["RoomID"] = session.GetRoomID();
    root["StudentJid"] = studentJid;
    return WriteStyledJson(root);
}

} // namespace

const char* SpeakerActionName(int msgtype)
{
    for (const auto& [type, name] : kActionNames) {
        if (type == msgtype)
            return name;
    }
    return nullptr;
}

std::string MakeSpeakerControl(int msgtype, const TRoomSession& session, const std::string& speakUrl,
                               const std::string& studentId)
{
    const char* name = SpeakerActionName(msgtype);
    const bool forStudent = msgtype == 43;
    // An empty text means there is nothing to send: a msgtype with no name, or a 43 without the
    // student whose floor ends.
    if (!name || (forStudent && studentId.empty()))
        return {};
    Json::Value root(Json::objectValue);
    root["MMType"] = msgtype;
    root["MType"] = name;
    root["RoomID"] = session.GetRoomID();
    // A 43 names the student; every other type names the sending user.
    root["UserID"] = forStudent ? studentId : session.GetUserID();
    root["UType"] = RoleText(session);
    root["SpeakUrl"] = speakUrl;
    return WriteStyledJson(root);
}

std::string MakeBeginSilentNotice(TRoomSession& session)
{
    Json::Value root(Json::objectValue);
    root["MMType"] = 37;
    root["RoomID"] = session.GetRoomID();
    root["UserID"] = session.GetUserID();
    root["UType"] = RoleText(session);
    root["SpeakUrl"] = session.OwnStreamUrlHost2().value_or("");
    return WriteStyledJson(root);
}

std::string MakeStudentSpeakerStart(const TRoomSession& session, const std::string& studentId)
{
    return StudentSpeakerMessage(42, session, studentId);
}

std::string MakeStudentSpeakerEnd(const TRoomSession& session, const std::string& studentId)
{
    return StudentSpeakerMessage(43, session, studentId);
}

std::string MakeHandRaised(const TRoomSession& session, const std::string& studentId)
{
    return HandMessage(39, session, studentId);
}

std::string MakeHandLowered(const TRoomSession& session, const std::string& studentId)
{
    return HandMessage(40, session, studentId);
}

std::string MakeHandsCleared(const TRoomSession& session) { return HandMessage(41, session, "all"); }

} // namespace inclass

// Returns -1 both for text that is not a JSON object and for an "MMType" that is not a number;
// only the second case is logged.
int GetMMType(const std::string& json)
{
    auto root = inclass::ParseJsonObject(json);
    if (!root)
        return -1;
    auto type = inclass::JsonToInt((*root)["MMType"]);
    if (!type) {
        LOG_WARN(inclass::kTagInClass, "speaker-control text dropped: \"MMType\" is not a number");
        return -1;
    }
    return *type;
}

bool ReadMMType(const std::string& json, unsigned char& mmtype)
{
    int type = GetMMType(json);
    if (type == -1) {
        // -1 is also a legal number; tell it apart from a text we could not read.
        auto root = inclass::ParseJsonObject(json);
        if (!root || !inclass::JsonToInt((*root)["MMType"]))
            return false;
    }
    // Keeps the low byte: 297 becomes 41 and -1 becomes 255.
    mmtype = static_cast<unsigned char>(type & 0xFF);
    return true;
}
