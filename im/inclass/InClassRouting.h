#pragma once
// The in-class steps of the XMPP client's room routing, on the receive thread (XmppInClass wires
// them in): the sender policy before every dispatch, and the replay of a room state.
//
// The sender is the real JID from the room's presence (or its user part), never a field of the body.
#include <functional>
#include <string>

class TRoomSession;

namespace inclass {

// The sender policy against the local session and the XMPP domain of the login; a refused message
// is logged with its type, its sender and the reason.
bool AcceptInClassMessage(unsigned char msgtype, const std::string& msg, const std::string& senderRealJid,
                          const TRoomSession& session, const std::string& xmppDomain);

// The room rule (CheckInClassRoom) against the local session; a refused message is logged with its
// type, its sender and the reason.
bool AcceptInClassRoom(unsigned char msgtype, const std::string& room, const std::string& senderRealJid,
                       const TRoomSession& session);

// The body {"msg": text, "msgtype": msgtype} in the body layout.
std::string WrapBody(const std::string& text, unsigned char msgtype);

// Replays a live room-state payload (the "msg" of a 51 that passed the policy): the messages it holds
// for the local user are dispatched as bodies in order, each checked against the room state's sender.
void ReplayRoomState(const std::string& msg, const std::string& senderRealJid, const TRoomSession& session,
                     const std::string& xmppDomain, const std::function<void(const std::string& body)>& dispatchBody);

} // namespace inclass
