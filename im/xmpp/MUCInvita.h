#pragma once
// Room invitations from other users: logged, never acted on (the room is not joined).
//
// Threads: the receive thread.
#include <gloox/mucinvitationhandler.h>

class MUCInvita : public gloox::MUCInvitationHandler {
public:
    explicit MUCInvita(gloox::ClientBase* parent);

    void handleMUCInvitation(const gloox::JID& room, const gloox::JID& from, const std::string& reason,
                             const std::string& body, const std::string& password, bool cont,
                             const std::string& thread) override;
};
