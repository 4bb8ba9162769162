/*
 * Builds the gloox client from a JID string and raises the clean-up event for subscribers.
 */
#include "im/xmpp/BroltClientGloox.h"

BroltClientGloox::BroltClientGloox(const std::string& jid, const std::string& password, int port)
    : gloox::Client(gloox::JID(jid), password, port)
{
}

// The event's argument is this client.
void BroltClientGloox::cleanup() { m_cleanupEvent.Fire(this); }
