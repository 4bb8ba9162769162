#pragma once
// The in-class steps of the XMPP client's room routing, on the receive thread:
//
//   if (inclass::RouteRoomState(body, own, delayed, senderJid, dispatch)) return;   // msgtype 51
//   if (!inclass::AcceptInClassMessage(msgtype, msg, senderJid)) drop;              // before dispatch
//
// Both read the process-wide room session; the sender is the real JID from the room's presence.
#include <functional>
#include <string>

class TRoomSession;

namespace inclass {

// The sender policy against TRoomSession::Instance(); a refused message is logged with its type,
// its sender and the reason.
bool AcceptInClassMessage(unsigned char msgtype, const std::string& msg, const std::string& senderRealJid);

// The body {"msg": text, "msgtype": msgtype} in the body layout.
std::string WrapBody(const std::string& text, unsigned char msgtype);

// True when the body is a room state (51), which then never reaches the handlers itself. Unless it
// is an own echo or history, and when its sender is the lecturer, the messages it holds for the
// local user are dispatched as bodies in order, each checked against the same sender.
bool RouteRoomState(const std::string& body, bool own, bool delayed, const std::string& senderRealJid,
                    const std::function<void(const std::string& body)>& dispatchBody);

} // namespace inclass
