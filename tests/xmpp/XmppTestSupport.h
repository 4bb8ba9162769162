#pragma once
// What the XMPP peer tests share: one prosody for the binary, clients pointed at it, and waits.
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/testing/RecordingPoster.h"
#include "tests/support/Stack.h"

#include <memory>
#include <string>

namespace xmpptest {

using namespace std::chrono_literals;
using melno::test::WaitUntil;

constexpr auto kBound = 10s;

// The binary's prosody (users alice, bob, carol, dave, erin, frank, grace, ivan, mallory), started
// on first use; its program folder (MELNO_HOME) with the "DB" folder.
melno::test::Prosody& Server();
std::filesystem::path ProgramFolder();

// Settings that reach `server` on loopback with its CA.
XmppSettings SettingsFor(const melno::test::Prosody& server);

// A client with its own notify window, pointed at the server.
struct TestClient {
    explicit TestClient(std::uintptr_t windowId, const melno::test::Prosody& server = Server());
    // Login with the server's password for `user`; true once the session is up.
    bool LoginAndWait(const std::string& user);

    CXMPPClient client;
    HWND window;
    const melno::test::Prosody& server;
};

} // namespace xmpptest
