#pragma once
// Who may send which in-class message. Every room message is checked here against its sender's
// real JID (from the room's presence, never a field of the body) before any handler sees it; a
// message replayed from a room state is checked against the sender of that room state.
//
// The whole policy is the table in SenderPolicy.cpp; this is a pure function of its inputs.
#include "im/xmpp/IMMessageEventHandler.h"

#include <json/value.h>

#include <string>

class TRoomSession;

namespace inclass {

enum class SenderRule {
    Anyone,               // no restriction (chat, and types nobody acts on)
    Lecturer,             // the session's lecturer only
    LecturerOrNamedUser,  // the lecturer, or the participant named in "UserID" (37, 43)
    StudentToTeacher,     // received by a teacher, from a participant other than the lecturer who
                          // names himself in "UserID" and whose "SpeakUrl" is his own stream in
                          // this room and course
    OwnHand,              // "StudentJid" is the sender himself
    OwnHandOrLecturer,    // "StudentJid" is the sender himself, or the sender is the lecturer
    AnswerCardByCode,     // teacher codes from the lecturer, a student's answer from anyone
};

SenderRule SenderRuleFor(unsigned char msgtype);

struct SenderVerdict {
    bool accepted = false;
    std::string reason; // why it was refused, for the log line; empty when accepted
};

// Checks one message: its msgtype, its "msg" payload, the sender's real JID ("user@domain" with or
// without a resource) and the local session (lecturer id, role, streaming hosts). A user id names
// the sender only when the JID's domain is `xmppDomain` (the domain the client logged in to) and its
// node is the id, both compared without ASCII case as XMPP does. A payload may carry only the inner
// types its msgtype carries (CheckInnerTypes). Besides the sender, every "SpeakUrl" and "SendUrl"
// must be an address on one of the session's streaming hosts.
SenderVerdict CheckInClassSender(unsigned char msgtype, const std::string& msg, const std::string& senderRealJid,
                                 const TRoomSession& session, const std::string& xmppDomain);

// Where an in-class message may come from: chat text from any room this client is in, everything
// else from the session's lesson room only (its id, exactly as the session holds it). A control
// message sent in another room the client has also joined never acts on the lesson.
SenderVerdict CheckInClassRoom(unsigned char msgtype, const std::string& room, const TRoomSession& session);

// Whether a JSON payload carries only inner types that its msgtype carries: the "MMType" number is
// the msgtype itself, and an action name (in "MType", or in "MMType" as a text) is one of the
// msgtype's own. The reason when it does not. Msgtypes whose handlers read no inner type accept
// any payload.
SenderVerdict CheckInnerTypes(unsigned char msgtype, const Json::Value& payload);

// What a message that ends a student's floor (43, or the lecturer's 42 that leaves nobody speaking)
// may do at this receiver, by its sender (`origin`: the lecturer, or this client's own echo) and the
// user it names ("UserID"). The floor's voice (the receiver's second player) closes on the
// lecturer's message, or on one naming the student who has the floor (`floorStudent`, empty while
// unknown); the receiver stops publishing on a message that names it, from the lecturer or its own.
// Another participant's message, naming himself without having the floor, does neither.
struct FloorEndRights {
    bool closeVoice = false;
    bool stopPublishing = false;
};
FloorEndRights FloorEndRightsFor(const std::string& namedUser, const std::string& floorStudent,
                                 const ImMessageOrigin& origin, const TRoomSession& session);

// The stream-address rule (Capture/rtmp/StreamHosts.h) with the session's two streaming hosts. The empty
// text is allowed (nothing to play).
bool IsAllowedStreamUrl(const std::string& url, const TRoomSession& session);

} // namespace inclass
