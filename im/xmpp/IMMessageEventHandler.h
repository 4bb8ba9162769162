#pragma once
// What the in-class message handlers registered with CXMPPClient::RegisterHandler receive.
#include <string>

// Where a dispatched body came from. Filled from the room's presence list, which shows real JIDs:
// `realJid` is who really sent it, never a field of the body.
struct ImMessageOrigin {
    std::string room;          // room name; empty for a body dispatched by the program itself
    std::string jid;           // user part of the sender's real JID; empty when the sender is not present
    std::string nick;          // the sender's nickname in the room
    bool own = false;          // the echo of this client's own message
    bool delayed = false;      // replayed room history
    std::string realJid;       // the sender's real bare JID "node@domain"; empty when not known
    bool lecturer = false;     // realJid is the session's lecturer on the login's domain
    unsigned char msgtype = 0; // the dispatched body's msgtype (set by the dispatch)
};

class IMMessageEventHandler {
public:
    // Receive thread, with the client's registry lock held: parse, post, return. Never wait for the
    // UI thread (no SendMessage), or UnregisterHandler on the UI thread waits for this call.
    virtual void OnMessage(std::string msg, const ImMessageOrigin& origin) = 0;
    virtual ~IMMessageEventHandler() = default;
};
