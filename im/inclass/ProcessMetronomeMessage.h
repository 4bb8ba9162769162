#pragma once
// The metronome handler (msgtype 34) that the live-room tool bar embeds and registers: students'
// clients hand each metronome payload to the tool bar; a teacher's client ignores them, its own
// echo included.
#include "im/xmpp/IMMessageEventHandler.h"

#include <string>

// The tool bar's side. Called on the XMPP receive thread while the client holds its handler lock:
// it must only queue the text for its own thread (post), never start or wait for the metronome
// program there.
class IMetronomeMessageOwner {
public:
    virtual ~IMetronomeMessageOwner() = default;
    virtual void OnMetronomeMessage(const char* msg) = 0;
};

class ProcessMessageBase {
public:
    explicit ProcessMessageBase(IMetronomeMessageOwner* owner)
        : m_owner(owner)
    {
    }
    virtual ~ProcessMessageBase() = default;

protected:
    IMetronomeMessageOwner* m_owner;
};

class ProcessMetronomeMessage : public ProcessMessageBase, public IMMessageEventHandler {
public:
    using ProcessMessageBase::ProcessMessageBase;
    // Receive thread: hands msg to the owner when there is one and the local user is not the
    // teacher (role 1). The sender was checked before dispatch.
    void OnMessage(std::string msg, const ImMessageOrigin& origin = {}) override;
};
