/*
 * Joins the sender policy to logging and to the body layout on the receive thread. Both Accept
 * functions run a policy check and pass its verdict through Accepted, which logs only refusals.
 * ReplayRoomState reads a room state for the local user and checks each replayed message against
 * the room state's own sender. It re-wraps each message that passes with WrapBody, so the
 * dispatcher receives it in the same layout as a live body.
 */
#include "im/inclass/InClassRouting.h"

#include "im/inclass/InClassJson.h"
#include "im/inclass/RoomState.h"
#include "im/inclass/SenderPolicy.h"
#include "runtime/Log.h"
#include "services/storage/TRoomSession.h"

namespace inclass {

namespace {

// The verdict, a refusal logged with the message's type, its sender and the reason.
bool Accepted(const SenderVerdict& verdict, unsigned char msgtype, const std::string& senderRealJid)
{
    if (!verdict.accepted) {
        LOG_WARN(kTagInClass, "message of type %d from \"%s\" dropped: %s", msgtype, senderRealJid.c_str(),
                 verdict.reason.c_str());
    }
    // The verdict itself is returned; logging never changes it.
    return verdict.accepted;
}

} // namespace

bool AcceptInClassMessage(unsigned char msgtype, const std::string& msg, const std::string& senderRealJid,
                          const TRoomSession& session, const std::string& xmppDomain)
{
    return Accepted(CheckInClassSender(msgtype, msg, senderRealJid, session, xmppDomain), msgtype, senderRealJid);
}

bool AcceptInClassRoom(unsigned char msgtype, const std::string& room, const std::string& senderRealJid,
                       const TRoomSession& session)
{
    return Accepted(CheckInClassRoom(msgtype, room, session), msgtype, senderRealJid);
}

std::string WrapBody(const std::string& text, unsigned char msgtype)
{
    Json::Value body(Json::objectValue);
    body["msg"] = text;
    body["msgtype"] = msgtype;
    return WriteStyledJson(body);
}

void ReplayRoomState(const std::string& msg, const std::string& senderRealJid, const TRoomSession& session,
                     const std::string& xmppDomain, const std::function<void(const std::string& body)>& dispatchBody)
{
    // ReadRoomState already drops a state named for another user, so only the local user's entries
    // reach the policy.
    for (const ReplayedMessage& message : ReadRoomState(msg, session.GetUserID())) {
        if (AcceptInClassMessage(message.msgtype, message.msg, senderRealJid, session, xmppDomain))
            dispatchBody(WrapBody(message.msg, message.msgtype));
    }
}

} // namespace inclass
