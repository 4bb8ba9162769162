#include "im/inclass/SenderPolicy.h"

#include "im/inclass/AnswerCardMessages.h"
#include "im/inclass/InClassJson.h"
#include "im/xmpp/XmppTypes.h"
#include "services/storage/TRoomSession.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace inclass {

namespace {

struct PolicyEntry {
    InClassMsgType msgtype;
    SenderRule rule;
};

// The policy. Types not listed (37, 38 and anything unknown) may come from anyone.
constexpr std::array<PolicyEntry, 19> kPolicy { {
    { InClassMsgType::ChatText, SenderRule::Anyone },
    { InClassMsgType::RoomText, SenderRule::Anyone },
    { InClassMsgType::AnswerCard, SenderRule::AnswerCardByCode },
    { InClassMsgType::Metronome, SenderRule::Lecturer },
    { InClassMsgType::TeacherBeginSpeaker, SenderRule::Lecturer },
    { InClassMsgType::TeacherEndSpeaker, SenderRule::Lecturer },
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

bool SameUser(const std::string& a, const std::string& b)
{
    return !a.empty() && a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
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

SenderVerdict CheckRule(SenderRule rule, const std::string& msg, const std::optional<Json::Value>& payload,
                        const std::string& sender, const TRoomSession& session)
{
    const bool fromLecturer = SameUser(sender, session.GetLecturerId());
    auto named = [&](const char* key) {
        auto value = PayloadText(payload, key);
        return value && SameUser(sender, *value);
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
        if (!fromLecturer && named("UserID"))
            return Accept();
        return Refuse("not the student named in \"UserID\"");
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

std::string JidUser(const std::string& jid)
{
    std::string bare = jid.substr(0, jid.find('/'));
    auto at = bare.find('@');
    return at == std::string::npos ? bare : bare.substr(0, at);
}

SenderVerdict CheckInClassSender(unsigned char msgtype, const std::string& msg, const std::string& senderRealJid,
                                 const TRoomSession& session)
{
    SenderRule rule = SenderRuleFor(msgtype);
    if (msgtype == ToByte(InClassMsgType::ChatText) || msgtype == ToByte(InClassMsgType::RoomText))
        return Accept(); // chat text is not a control payload
    std::string sender = JidUser(senderRealJid);
    if (rule != SenderRule::Anyone && sender.empty())
        return Refuse("the sender's real JID is unknown");

    // Payloads that are JSON objects are read once; the answer card is XML and the rules that need
    // a member refuse a payload that is not an object.
    std::optional<Json::Value> payload = ParseJsonObject(msg);
    if (payload && msgtype != ToByte(InClassMsgType::Metronome) && msgtype != ToByte(InClassMsgType::RoomState)) {
        if (SenderVerdict urls = CheckStreamUrls(payload, session); !urls.accepted)
            return urls;
    }
    return CheckRule(rule, msg, payload, sender, session);
}

bool IsAllowedStreamUrl(const std::string& url, const TRoomSession& session)
{
    if (url.empty())
        return true;
    static const std::string kScheme = "rtmp://";
    if (url.compare(0, kScheme.size(), kScheme) != 0)
        return false;
    std::string rest = url.substr(kScheme.size());
    auto slash = rest.find('/');
    if (slash == std::string::npos)
        return false;
    std::string authority = rest.substr(0, slash);
    std::string path = rest.substr(slash);
    std::string host = authority.substr(0, authority.find(':'));
    if (auto colon = authority.find(':'); colon != std::string::npos) {
        std::string port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit))
            return false;
    }
    bool knownHost = (!session.StreamHost1.empty() && host == session.StreamHost1)
        || (!session.StreamHost2.empty() && host == session.StreamHost2);
    if (!knownHost)
        return false;
    static const std::string kApp = "/lc/";
    if (path.compare(0, kApp.size(), kApp) != 0)
        return false;
    std::string stream = path.substr(kApp.size());
    return !stream.empty() && TRoomSession::IsStreamId(stream);
}

} // namespace inclass
