// Login, loss and TLS against prosody (with TLS and without), and against a scripted server that
// offers no TLS.
#include "tests/xmpp/XmppTestSupport.h"

#include "runtime/Registry.h"

#include <gloox/gloox.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace xmpptest;
// Cast once so that Count and LParams, which take plain int codes like 6029 and 6030, can be given
// the Disconnected code throughout the file.
constexpr int kDisconnected = static_cast<int>(XmppNotifyCode::Disconnected);

TEST(XmppConnection, LoginReachesTheSessionAndTellsTheChatPanel)
{
    ScopedRecordingPoster poster;
    const HWND panel = FakeWindow(900);
    // The panel is registered only for the first login, so the connected posts summed below can
    // only come from that login.
    WindowRegistry::Instance().Register(panel, kChatPanelWindowName);
    TestClient alice(1);
    ASSERT_TRUE(alice.LoginAndWait("alice"));
    EXPECT_TRUE(alice.client.IsLoggedIn());
    EXPECT_EQ(alice.client.GetOwnJid(), "alice");
    EXPECT_TRUE(WaitUntil([&] { return poster->Count(alice.window, 6030) >= 1; }, kBound));
    WindowRegistry::Instance().Unregister(kChatPanelWindowName);

    // Each matching post adds its bool as 0 or 1, so a second connected post to the panel for the
    // one login would make this 2.
    int connectedPosts = 0;
    for (const PostedMessage& post : poster->Posts())
        connectedPosts += post.window == panel && post.message == WM_XMPP_CONNECTED;
    EXPECT_EQ(connectedPosts, 1);
    EXPECT_EQ(poster->Count(alice.window, 6029), 1) << "the roster arrived once";

    // Logging in again closes the first connection without reporting it as lost.
    ASSERT_TRUE(alice.LoginAndWait("alice"));
    // Neither the replaced connection nor this explicit Logout may post Disconnected; either one
    // would raise the count above zero.
    alice.client.Logout();
    EXPECT_FALSE(alice.client.IsLoggedIn());
    EXPECT_EQ(poster->Count(alice.window, kDisconnected), 0);
}

// A wrong password used to leave the client "logged in" for good; it now ends like a lost
// connection, once, and the next login goes ahead.
TEST(XmppConnection, WrongPasswordReportsOnceThenACorrectLoginWorks)
{
    ScopedRecordingPoster poster;
    TestClient dave(2);
    // Login returns true because it only starts the attempt; the rejected password arrives later
    // as a Disconnected post.
    ASSERT_TRUE(dave.client.Login(5222, "dave", "not-the-password", Server().Domain()));
    ASSERT_TRUE(WaitUntil([&] { return poster->Count(dave.window, kDisconnected) == 1; }, kBound));
    // LParams(...)[0] is the lparam of the first Disconnected post, and it holds gloox's
    // ConnectionError for why the session ended.
    EXPECT_EQ(poster->LParams(dave.window, kDisconnected)[0], gloox::ConnAuthenticationFailed);
    EXPECT_FALSE(dave.client.IsLoggedIn());

    ASSERT_TRUE(dave.LoginAndWait("dave"));
    // The count stays at 1, so a successful login after a failure posts no second Disconnected.
    EXPECT_EQ(poster->Count(dave.window, kDisconnected), 1);
}

TEST(XmppConnection, SameUserLoggingInElsewhereEndsTheFirstSessionOnce)
{
    ScopedRecordingPoster poster;
    TestClient first(3), second(4);
    ASSERT_TRUE(first.LoginAndWait("erin"));
    ASSERT_TRUE(second.LoginAndWait("erin"));
    ASSERT_TRUE(WaitUntil([&] { return poster->Count(first.window, kDisconnected) == 1; }, kBound));
    // The displaced client ends in state 0, the same state a refused login ends in below. The
    // second client holds 2, the state awaited after every successful Login here.
    EXPECT_EQ(first.client.State(), 0);
    EXPECT_EQ(second.client.State(), 2);
    EXPECT_EQ(poster->Count(second.window, kDisconnected), 0);
}

TEST(XmppConnection, ServerLossIsReportedAndALaterLoginWorks)
{
    ScopedRecordingPoster poster;
    // A private server, held by pointer so that it can be stopped and a fresh one put in its
    // place, without stopping the Server() the other tests share.
    auto server = std::make_unique<melno::test::Prosody>(
        melno::test::ProsodyOptions { .users = { { "ivan", "ivan-pw" } } });
    TestClient ivan(5, *server);
    ASSERT_TRUE(ivan.LoginAndWait("ivan"));
    // A room is joined before the loss so that the test can show the record outlives the lost
    // connection and goes only at the next login.
    ivan.client.JoinRoom("kept");
    server->Stop();
    ASSERT_TRUE(WaitUntil([&] { return poster->Count(ivan.window, kDisconnected) == 1; }, kBound));
    EXPECT_FALSE(ivan.client.IsLoggedIn());
    EXPECT_TRUE(ivan.client.HasRoom("kept")) << "rooms stay until the next login";

    server = std::make_unique<melno::test::Prosody>(melno::test::ProsodyOptions { .users = { { "ivan", "ivan-pw" } } });
    // The settings the client had came from the stopped instance, so they are read again from the
    // new one before logging in.
    ivan.client.SetSettings(SettingsFor(*server));
    ASSERT_TRUE(ivan.client.Login(5222, "ivan", "ivan-pw", server->Domain()));
    ASSERT_TRUE(WaitUntil([&] { return ivan.client.State() == 2; }, kBound));
    EXPECT_FALSE(ivan.client.HasRoom("kept"));
    // The later login adds no Disconnected, so the single post is the one for the server loss.
    EXPECT_EQ(poster->Count(ivan.window, kDisconnected), 1);
}

TEST(XmppConnection, CertificateIsCheckedAgainstTheConfiguredCa)
{
    ScopedRecordingPoster poster;
    TestClient ivan(6);
    // Only the CA file differs from the working settings, so the failure can come from the
    // certificate check alone.
    XmppSettings settings = SettingsFor(Server());
    settings.caFile = kSystemCaBundle; // the test CA is not in the system store
    ivan.client.SetSettings(settings);
    ASSERT_TRUE(ivan.client.Login(5222, "ivan", "ivan-pw", Server().Domain()));
    ASSERT_TRUE(WaitUntil([&] { return poster->Count(ivan.window, kDisconnected) == 1; }, kBound));
    EXPECT_EQ(poster->LParams(ivan.window, kDisconnected)[0], gloox::ConnTlsFailed);
    EXPECT_FALSE(ivan.client.IsLoggedIn());
}

// A server that offers no STARTTLS and only PLAIN authentication; records what the client sends.
class PlainOnlyServer {
public:
    PlainOnlyServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves sin_port at 0, so bind takes any free loopback port;
        // getsockname below reads back which one.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The thread starts last, once m_listen is listening and m_port is set, because Serve
        // polls the socket at once.
        m_thread = std::thread([this] { Serve(); });
    }
    ~PlainOnlyServer()
    {
        // Serve may still be polling m_listen, so it is joined before the socket is closed.
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    // What the client sent, once it closed the connection (or after the bound).
    std::string Received()
    {
        // Joining first means Serve has stopped writing m_received. The join returns once the
        // client closes, a read fails, or ten seconds pass with no data.
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    void Serve()
    {
        pollfd entry { m_listen, POLLIN, 0 };
        // With no client within ten seconds, Serve returns and m_received stays empty.
        if (::poll(&entry, 1, 10000) != 1)
            return;
        const int fd = ::accept(m_listen, nullptr, nullptr);
        bool answered = false;
        for (;;) {
            pollfd peer { fd, POLLIN, 0 };
            if (::poll(&peer, 1, 10000) != 1)
                break;
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            m_received.append(buffer, static_cast<std::size_t>(got));
            // The reply waits for the whole opening tag: the '>' is searched for from
            // "<stream:stream", so the '>' of the XML declaration before it does not count. A
            // first read ending in "<stream:stream to='localhost'" waits for the next read.
            if (!answered && m_received.find("<stream:stream") != std::string::npos
                && m_received.find('>', m_received.find("<stream:stream")) != std::string::npos) {
                // The features list only the PLAIN SASL mechanism and no starttls element, which
                // is what drives the two outcomes tested below.
                const std::string reply =
                    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='localhost' version='1.0'>"
                    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                    "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
                [[maybe_unused]] const ssize_t sent = ::write(fd, reply.data(), reply.size());
                // Set so that a later read, which still contains the stream tag, does not send the
                // features a second time.
                answered = true;
            }
        }
        ::close(fd);
    }

    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::string m_received;
};

TEST(XmppConnection, ServerWithoutTlsIsRefusedAndPlainIsNeverSentInTheClear)
{
    struct Case {
        int allowPlain;
        gloox::ConnectionError expected;
    };
    // The binary's prosody (the clients' CA) is up before the scripted server waits for the client:
    // started in that wait, as in a run of this case alone, it could take all of it on a busy machine.
    const XmppSettings prosodySettings = SettingsFor(Server());
    // With allowPlain 0 the missing TLS refuses the login. With 1 the client still finds no
    // mechanism it will use in the clear. In both cases no credentials may be sent.
    for (const Case c : { Case { 0, gloox::ConnTlsNotAvailable }, Case { 1, gloox::ConnNoSupportedAuth } }) {
        SCOPED_TRACE(c.allowPlain);
        ScopedRecordingPoster poster;
        PlainOnlyServer server;
        TestClient ivan(7);
        XmppSettings settings = prosodySettings;
        settings.port = server.Port();
        settings.allowPlain = c.allowPlain;
        ivan.client.SetSettings(settings);
        ASSERT_TRUE(ivan.client.Login(5222, "ivan", "secret-password", "localhost"));
        // EXPECT rather than ASSERT, so the check that no auth element was sent still runs if the
        // post never comes; the guard below keeps LParams from being indexed when it is empty.
        EXPECT_TRUE(WaitUntil([&] { return poster->Count(ivan.window, kDisconnected) == 1; }, kBound));
        if (poster->Count(ivan.window, kDisconnected) == 1) {
            EXPECT_EQ(poster->LParams(ivan.window, kDisconnected)[0], c.expected);
        }
        // Logout closes whatever connection remains, so Serve stops reading and Received returns
        // everything the client sent.
        ivan.client.Logout();
        const std::string received = server.Received();
        // "<auth" would open the SASL auth element that carries the PLAIN credentials.
        EXPECT_EQ(received.find("<auth"), std::string::npos) << received;
    }
}

// The same two outcomes against prosody offering no TLS at all: refused by default, and with
// allowPlain a full session over the plain stream.
TEST(XmppConnection, ProsodyWithoutTlsIsRefusedByDefaultAndAllowPlainLogsIn)
{
    melno::test::Prosody server(
        melno::test::ProsodyOptions { .users = { { "ivan", "ivan-pw" } }, .plain = melno::test::PlainC2s::Only });
    struct Case {
        int allowPlain;
        bool loggedIn;
    };
    for (const Case c : { Case { 0, false }, Case { 1, true } }) {
        SCOPED_TRACE(c.allowPlain);
        ScopedRecordingPoster poster;
        TestClient ivan(8, server);
        XmppSettings settings = SettingsFor(server);
        settings.allowPlain = c.allowPlain;
        ivan.client.SetSettings(settings);
        ASSERT_TRUE(ivan.client.Login(5222, "ivan", "ivan-pw", server.Domain()));
        // The test waits for any state other than 1, so both cases, refused and logged in, end the
        // wait.
        ASSERT_TRUE(WaitUntil([&] { return ivan.client.State() != 1; }, kBound));
        EXPECT_EQ(ivan.client.IsLoggedIn(), c.loggedIn);
        if (c.loggedIn) {
            EXPECT_EQ(ivan.client.State(), 2);
            EXPECT_EQ(poster->Count(ivan.window, kDisconnected), 0);
            ivan.client.Logout();
        } else {
            EXPECT_EQ(ivan.client.State(), 0);
            // State 0 can be reached before the Disconnected post arrives, so the post is waited
            // for separately.
            ASSERT_TRUE(WaitUntil([&] { return poster->Count(ivan.window, kDisconnected) == 1; }, kBound));
            EXPECT_EQ(poster->LParams(ivan.window, kDisconnected)[0], gloox::ConnTlsNotAvailable);
        }
    }
}

} // namespace
