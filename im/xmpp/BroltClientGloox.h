#pragma once
// The program's gloox client: raises an event from the clean-up step after a disconnect and tells
// whether the stream is encrypted (TLS negotiated).
//
// Threads: used only on the XMPP receive thread once that thread runs.
#include "runtime/KBroltEvent.h"

#include <gloox/client.h>

class BroltClientGloox : public gloox::Client {
public:
    BroltClientGloox(const std::string& jid, const std::string& password, int port);

    KBroltEvent& CleanupEvent() { return m_cleanupEvent; }
    bool IsEncrypted() const { return m_encryptionActive; }

private:
    // Replaces gloox's clean-up of its authentication flags: a client serves one login only.
    void cleanup() override;

    KBroltEvent m_cleanupEvent;
};
