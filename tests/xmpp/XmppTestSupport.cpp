/*
 * Shares one temporary program folder and one lazily started Prosody server across the XMPP peer
 * tests, and builds clients aimed at that server. Home() sets MELNO_HOME and creates its DB folder
 * once per process. Server() and the TestClient constructor call Home() first, so both exist
 * before either object is built.
 */
#include "tests/xmpp/XmppTestSupport.h"

#include <cstdlib>

namespace xmpptest {

namespace {

melno::test::TempDir& Home()
{
    // Set before anything asks for the program folder: it is read once per process.
    static melno::test::TempDir home("melno-xmpp");
    // The static initialiser runs only on the first call, so later calls never set the variable
    // again.
    static const bool set = [] {
        ::setenv("MELNO_HOME", home.Path().c_str(), 1);
        std::filesystem::create_directories(home.Path() / "DB");
        return true;
    }();
    (void)set;
    return home;
}

} // namespace

std::filesystem::path ProgramFolder() { return Home().Path(); }

melno::test::Prosody& Server()
{
    Home();
    static melno::test::Prosody server(melno::test::ProsodyOptions {
        .domain = "localhost",
        .users = { { "alice", "alice-pw" }, { "bob", "bob-pw" }, { "carol", "carol-pw" }, { "dave", "dave-pw" },
                   { "erin", "erin-pw" }, { "frank", "frank-pw" }, { "grace", "grace-pw" }, { "ivan", "ivan-pw" },
                   { "mallory", "mallory-pw" } },
    });
    return server;
}

XmppSettings SettingsFor(const melno::test::Prosody& server)
{
    XmppSettings settings;
    settings.server = server.Host();
    settings.port = server.Port();
    settings.caFile = server.CaFile().string();
    settings.allowPlain = 0;
    return settings;
}

TestClient::TestClient(std::uintptr_t windowId, const melno::test::Prosody& prosody)
    : window(FakeWindow(windowId))
    , server(prosody)
{
    Home();
    client.SetSettings(SettingsFor(server));
    client.SetNotifyWindow(window);
}

bool TestClient::LoginAndWait(const std::string& user)
{
    if (!client.Login(5222, user, server.Password(user), server.Domain()))
        return false;
    // Gives up after kBound if State() never reaches 2.
    return WaitUntil([&] { return client.State() == 2; }, kBound);
}

} // namespace xmpptest
