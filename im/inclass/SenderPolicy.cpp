#include "im/inclass/SenderPolicy.h"

#include "Capture/rtmp/StreamHosts.h"
#include "im/inclass/AnswerCardMessages.h"
#include "im/inclass/InClassJson.h"
#include "im/xmpp/XmppTypes.h"
#include "services/storage/TRoomSession.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace inclass {

namespace {

struct PolicyEntry {
    InClassMsgType msgtype;
    SenderRule rule;
};

// The policy. Types not listed (38 and anything unknown) may come from anyone.
constexpr std::array<PolicyEntry, 20> kPolicy { {
    { InClassMsgType::ChatText, SenderRule::Anyone },
    { InClassMsgType::RoomText, SenderRule::Anyone },
    { InClassMsgType::AnswerCard, SenderRule::AnswerCardByCode },
    { InClassMsgType::Metronome, SenderRule::Lecturer },
    { InClassMsgType::TeacherBeginSpeaker, SenderRule::Lecturer },
    { InClassMsgType::TeacherEndSpeaker, SenderRule::Lecturer },
    // A participant's notice that it falls silent names the participant itself.
    { InClassMsgType::StudentBeginNoPeopleSpeaker, SenderRule::LecturerOrNamedUser },
    { InClassMsgType::StudentHandUp, SenderRule::OwnHand },
    { InClassMsgType::StudentHandDown, SenderRule::OwnHandOrLecturer },
    { InClassMsgType::TeacherClearHands, SenderRule::Lecturer },
    { InClassMsgType::StudentBeginSpeaker, SenderRule::Lecturer },
    { InClassMsgType::StudentEndSpeaker, SenderRule::LecturerOrNamedUser },
    { InClassMsgType::RoomClosed, SenderRule::Lecturer },
    { InClassMsgType::TeacherBeginSpeakerToVip, SenderRule::Lecturer },
    { InClassMsgType::TeacherToSeeStudent, SenderRule::StudentToTeacher },
    { InClassMsgType::VipStudentBeginNoLesson, SenderRule::Lecturer },
    { InClassMsgType::TeacherBeginSpeakerToVipVoiceOnly, SenderRule::Lecturer },
    { InClassMsgType::TeacherToListenStudent, SenderRule::StudentToTeacher },
    { InClassMsgType::RoomState, SenderRule::Lecturer },
    { InClassMsgType::TeacherPauseSpeaker, SenderRule::Lecturer },
} };

// The inner types an outer msgtype carries, as its handlers read them: the speaker-control handler
// takes the action named by "MType" (or by "MMType" when that is a text), the hand-raising handler
// the "MMType" number. Every msgtype listed carries its own number and the action names beside it.
// Msgtypes not listed have no handler that reads an inner type.
struct InnerTypes {
    unsigned char msgtype;
    std::array<const char*, 2> names;
};

constexpr std::array<InnerTypes, 15> kInnerTypes { {
    { 35, { "TEACHER_BEGIN_SPEAKER" } },
    { 36, { "TEACHER_END_SPEAKER" } },
    { 37, {} },
    { 38, {} },
    { 39, {} },
    { 40, {} },
    { 41, {} },
    // A text "MMType" of "42" is read as the student leaving the floor.
    { 42, { "STUDENT_BEGIN_SPEAKER", "STUDENT_BEGIN_NO_PEOPLE_SPEAKER" } },
    { 43, { "STUDENT_END_SPEAKER" } },
    { 46, { "TEACHER_BEGIN_SPEAKER_TO_VIP" } },
    { 47, { "TEACHER_TO_SEE_STUDENT" } },
    { 48, { "VIP_STUDENT_BEGIN_NO_LESSON" } },
    { 49, { "TEACHER_BEGIN_SPEAKER_TO_VIP_TO_DISPLAY_ONLY_VOICE" } },
    { 50, { "TEACHER_TO_LISTEN_STUDENT" } },
    { 52, { "TEACHER_PAUSE_SPEAKER" } },
} };

// Action names the speaker-control handler knows that no msgtype carries.
constexpr std::array<std::string_view, 3> kUncarriedActionNames { "STUDENT_END_NO_PEOPLE_SPEAKER",
                                                                   "STUDENT_BEGIN_HANDLER", "STUDENT_END_HANDLER" };

const InnerTypes* InnerTypesOf(unsigned char msgtype)
{
    for (const InnerTypes& entry : kInnerTypes) {
        if (entry.msgtype == msgtype)
            return &entry;
    }
    return nullptr;
}

bool CarriesName(const InnerTypes& entry, std::string_view text)
{
    return std::any_of(entry.names.begin(), entry.names.end(), [&](const char* name) { return name && text == name; });
}

bool IsActionName(std::string_view text)
{
    return std::find(kUncarriedActionNames.begin(), kUncarriedActionNames.end(), text) != kUncarriedActionNames.end()
        || std::any_of(kInnerTypes.begin(), kInnerTypes.end(), [&](const InnerTypes& entry) { return CarriesName(entry, text); });
}

SenderVerdict Accept() { return { true, {} }; }

SenderVerdict Refuse(std::string reason) { return { false, std::move(reason) }; }

// The payload's text member, "" when missing; nothing when the payload is not a JSON object or the
// member is not a text.
std::optional<std::string> PayloadText(const std::optional<Json::Value>& payload, const char* key)
{
    if (!payload)
        return std::nullopt;
    const Json::Value& value = (*payload)[key];
    if (value.isNull())
        return std::string();
    if (!value.isString())
        return std::nullopt;
    return value.asString();
}

SenderVerdict CheckStreamUrls(const std::optional<Json::Value>& payload, const TRoomSession& session)
{
    for (const char* key : { "SpeakUrl", "SendUrl" }) {
        auto url = PayloadText(payload, key);
        if (!url)
            return Refuse(std::string("\"") + key + "\" is not a text");
        if (!IsAllowedStreamUrl(*url, session))
            return Refuse(std::string("\"") + key + "\" is not on the streaming hosts");
    }
    return Accept();
}

// Whether `url` is the address of `userId`'s own stream in the session's room and course: a
// stream-address-rule address whose stream name is the one MakeStreamName builds for them. The host
// may be either streaming host: a participant publishes to one and is played from the other.
bool IsOwnStreamUrl(const std::string& url, const std::string& userId, const TRoomSession& session)
{
    if (url.empty() || !IsAllowedStreamUrl(url, session))
        return false;
    const StreamName own = MakeStreamName(session.GetRoomID(), userId, session.GetCourseID());
    // The rule's stream names hold no "/": the name is all that follows the last one.
    return own.fault.empty() && std::string_view(url).substr(url.rfind('/') + 1) == own.name;
}

SenderVerdict CheckRule(SenderRule rule, const std::string& msg, const std::optional<Json::Value>& payload,
                        const std::string& sender, const TRoomSession& session, const std::string& domain)
{
    const bool fromLecturer = IsUserOfDomain(sender, session.GetLecturerId(), domain);
    auto named = [&](const char* key) {
        auto value = PayloadText(payload, key);
        return value && IsUserOfDomain(sender, *value, domain);
    };
    switch (rule) {
    case SenderRule::Anyone:
        return Accept();
    case SenderRule::Lecturer:
        if (fromLecturer)
            return Accept();
        return Refuse("only the lecturer sends it");
    case SenderRule::LecturerOrNamedUser:
        if (fromLecturer || named("UserID"))
            return Accept();
        return Refuse("neither the lecturer nor the participant in \"UserID\"");
    case SenderRule::StudentToTeacher:
        if (session.Role != 1)
            return Refuse("only a teacher acts on it");
        if (fromLecturer || !named("UserID"))
            return Refuse("not the student named in \"UserID\"");
        // The teacher opens "SpeakUrl" as this student's picture or voice: it must be the stream
        // of the student who sent it, never another participant's.
        if (!IsOwnStreamUrl(PayloadText(payload, "SpeakUrl").value_or(""), *PayloadText(payload, "UserID"), session))
            return Refuse("\"SpeakUrl\" is not the sender's own stream in this room and course");
        return Accept();
    case SenderRule::OwnHand:
        if (named("StudentJid"))
            return Accept();
        return Refuse("a hand raised for someone else");
    case SenderRule::OwnHandOrLecturer:
        if (fromLecturer || named("StudentJid"))
            return Accept();
        return Refuse("a hand lowered for someone else");
    case SenderRule::AnswerCardByCode: {
        std::string code;
        int identity = -1;
        AnswerCardParserMessage parser(msg);
        if (parser.Parse(code, identity) != 0)
            return Refuse("not an answer-card message");
        if (IsTeacherAnswerCardCode(code) && !fromLecturer)
            return Refuse("answer-card code " + code + " is the lecturer's");
        return Accept();
    }
    }
    return Refuse("unknown rule");
}

} // namespace

SenderRule SenderRuleFor(unsigned char msgtype)
{
    for (const PolicyEntry& entry : kPolicy) {
        if (ToByte(entry.msgtype) == msgtype)
            return entry.rule;
    }
    return SenderRule::Anyone;
}

SenderVerdict CheckInnerTypes(unsigned char msgtype, const Json::Value& payload)
{
    const InnerTypes* entry = InnerTypesOf(msgtype);
    if (!entry || !payload.isObject())
        return Accept();
    const Json::Value& number = payload["MMType"];
    if (number.isString()) {
        const std::string text = number.asString();
        if (!CarriesName(*entry, text) && text != std::to_string(msgtype))
            return Refuse("its \"MMType\" text is not an action of this msgtype");
    } else if (!number.isNull()) {
        auto value = JsonToInt(number);
        if (!value || *value != msgtype)
            return Refuse("its \"MMType\" is not this msgtype");
    }
    const Json::Value& name = payload["MType"];
    if (name.isString() && IsActionName(name.asString()) && !CarriesName(*entry, name.asString()))
        return Refuse("its \"MType\" " + name.asString() + " is not an action of this msgtype");
    return Accept();
}

SenderVerdict CheckInClassSender(unsigned char msgtype, const std::string& msg, const std::string& senderRealJid,
                                 const TRoomSession& session, const std::string& xmppDomain)
{
    if (msgtype == ToByte(InClassMsgType::ChatText) || msgtype == ToByte(InClassMsgType::RoomText))
        return Accept(); // chat text is not a control payload

    // Payloads that are JSON objects are read once; the answer card is XML and the rules that need
    // a member refuse a payload that is not an object.
    std::optional<Json::Value> payload = ParseJsonObject(msg);
    // The handlers act on the inner type: it must be the msgtype's own, so that the msgtype's rule
    // is the rule of the action taken.
    if (payload) {
        if (SenderVerdict inner = CheckInnerTypes(msgtype, *payload); !inner.accepted)
            return inner;
    }
    SenderRule rule = SenderRuleFor(msgtype);
    if (rule != SenderRule::Anyone && senderRealJid.find('@') == std::string::npos)
        return Refuse("the sender's real JID is unknown");
    if (payload && msgtype != ToByte(InClassMsgType::Metronome) && msgtype != ToByte(InClassMsgType::RoomState)) {
        if (SenderVerdict urls = CheckStreamUrls(payload, session); !urls.accepted)
            return urls;
    }
    return CheckRule(rule, msg, payload, senderRealJid, session, xmppDomain);
}

SenderVerdict CheckInClassRoom(unsigned char msgtype, const std::string& room, const TRoomSession& session)
{
    if (msgtype == ToByte(InClassMsgType::ChatText) || msgtype == ToByte(InClassMsgType::RoomText))
        return Accept();
    if (session.GetRoomID().empty())
        return Refuse("no lesson room is open");
    if (room != session.GetRoomID())
        return Refuse("sent in room \"" + room + "\", not in the lesson's room");
    return Accept();
}

FloorEndRights FloorEndRightsFor(const std::string& namedUser, const std::string& floorStudent,
                                 const ImMessageOrigin& origin, const TRoomSession& session)
{
    FloorEndRights rights;
    rights.closeVoice = origin.lecturer || (!namedUser.empty() && namedUser == floorStudent);
    rights.stopPublishing = !namedUser.empty() && namedUser == session.GetUserID() && (origin.lecturer || origin.own);
    return rights;
}

bool IsAllowedStreamUrl(const std::string& url, const TRoomSession& session)
{
    return url.empty() || ::IsAllowedStreamUrl(url, { session.StreamHost1, session.StreamHost2 });
}

} // namespace inclass
