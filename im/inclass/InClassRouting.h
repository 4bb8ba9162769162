#pragma once
// The in-class steps of the XMPP client's room routing, on the receive thread:
//
//   TRoomSession& session = TRoomSession::Instance();
//   if (inclass::RouteRoomState(body, own, delayed, senderJid, session, dispatch)) return; // 51
//   if (!inclass::AcceptInClassMessage(msgtype, msg, senderJid, session)) drop;          // before dispatch
//
// The sender is the real JID from the room's presence, never a field of the body.
#include <functional>
#include <string>

class TRoomSession;

namespace inclass {

// The sender policy against the local session; a refused message is logged with its type, its
// sender and the reason.
bool AcceptInClassMessage(unsigned char msgtype, const std::string& msg, const std::string& senderRealJid,
                          const TRoomSession& session);

// The body {"msg": text, "msgtype": msgtype} in the body layout.
std::string WrapBody(const std::string& text, unsigned char msgtype);

// True when the body is a room state (51), which then never reaches the handlers itself. Unless it
// is an own echo or history, and when its sender is the lecturer, the messages it holds for the
// local user are dispatched as bodies in order, each checked against the same sender.
bool RouteRoomState(const std::string& body, bool own, bool delayed, const std::string& senderRealJid,
                    const TRoomSession& session, const std::function<void(const std::string& body)>& dispatchBody);

} // namespace inclass
