/*
 * Logs a room invitation by the bare JIDs of the room and the sender and does nothing more; the
 * reason, body, password and thread are ignored.
 */
#include "im/xmpp/MUCInvita.h"

#include "runtime/Log.h"

MUCInvita::MUCInvita(gloox::ClientBase* parent)
    : gloox::MUCInvitationHandler(parent)
{
}

void MUCInvita::handleMUCInvitation(const gloox::JID& room, const gloox::JID& from, const std::string&,
                                    const std::string&, const std::string&, bool, const std::string&)
{
    LOG_INFO("xmpp", "invitation to %s from %s not taken up", room.bare().c_str(), from.bare().c_str());
}
