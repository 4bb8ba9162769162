#pragma once
// Wires the in-class layer into an XMPP client: the sender policy before every room dispatch, the
// room state of late joiners, and the client the in-class senders use.
//
//   inclass::InstallInClassRouting(CXMPPClient::Instance());   // once, at start-up
#include <memory>

class CXMPPClient;

namespace inclass {

// Holds the installation; destroying it uninstalls everything.
class XmppInClassWiring {
public:
    virtual ~XmppInClassWiring() = default;
};

// Installs the policy (against TRoomSession::Instance()), the room-state service and the sender
// client on `client`. The returned object must outlive the client's use of it; destroying it
// uninstalls everything.
std::unique_ptr<XmppInClassWiring> InstallInClassRouting(CXMPPClient& client);

} // namespace inclass
