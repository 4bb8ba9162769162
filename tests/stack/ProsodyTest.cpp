/*
 * Tests the Prosody XMPP peer in three ways. A raw TCP client opens a stream and expects features
 * that require STARTTLS. A socket already listening on a port makes start.sh fail straight away
 * with prosody's own message. Parameterised logins run a Python client over TLS or plain c2s, and
 * each case must end on the expected last line.
 */
#include "tests/support/Stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

using namespace melno::test;
using testing::HasSubstr;
using namespace std::chrono_literals;

namespace {

// Opens an XMPP client stream over plain TCP and returns what the server sent up to the end of its
// stream features (or whatever came before the bound).
std::string OpenStream(int port, const std::string& domain) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string header = "<?xml version='1.0'?><stream:stream to='" + domain +
                         "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
                         "version='1.0'>";
    // MSG_NOSIGNAL stops a connection the server has already closed from raising SIGPIPE and
    // ending the test process.
    send(fd, header.data(), header.size(), MSG_NOSIGNAL);
    WaitUntil(
        [&] {
          // Polling with a zero timeout never blocks; WaitUntil repeats the check every 5 ms for
          // up to 10 s.
          pollfd entry{fd, POLLIN, 0};
          if (poll(&entry, 1, 0) > 0) {
            char buffer[4096];
            ssize_t count = recv(fd, buffer, sizeof buffer, 0);
            // If recv returns zero because the server closed the connection, or fails, the wait
            // ends and the text gathered so far is returned.
            if (count <= 0) return true;
            received.append(buffer, static_cast<size_t>(count));
          }
          return received.find("</stream:features>") != std::string::npos;
        },
        10s, 5ms);
  }
  // The descriptor is closed even when connect fails; in that case the returned text is empty.
  close(fd);
  return received;
}

CommandResult Login(const Prosody& prosody, const XmppUser& user, const std::string& caFile) {
  // MELNO_SOURCE_DIR has to be set, because the login script is found through it.
  std::string script = std::string(std::getenv("MELNO_SOURCE_DIR")) + "/tests/stack/xmpp_login.py";
  // The last argument is either the CA file path or the word "plain", chosen by each case's
  // useTls.
  return RunCommand({"/usr/bin/python3", script, std::to_string(prosody.Port()), prosody.Domain(),
                     user.name, user.password, caFile},
                    30s);
}

} // namespace

TEST(ProsodyPeer, StartsAnswersAStreamWithStartTlsAndStops) {
  Prosody prosody;
  int pid = prosody.Pid();
  int port = prosody.Port();

  std::string features = OpenStream(port, prosody.Domain());
  EXPECT_THAT(features, HasSubstr("<stream:stream"));
  EXPECT_THAT(features, HasSubstr("from='localhost'"));
  EXPECT_THAT(features,
              HasSubstr("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls>"));
  ASSERT_EQ(prosody.Users().size(), 2u);
  EXPECT_EQ(prosody.MucDomain(), "conference.localhost");
  EXPECT_TRUE(std::filesystem::exists(prosody.CaFile()));

  prosody.Stop();
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_FALSE(PortAcceptsConnections(port));
}

// A port taken by another program between its choice and prosody's bind: prosody logs that it
// cannot open it and runs on without it, so start.sh reads that log rather than wait out its bound
// (given here as ten minutes, beyond the command's own two).
TEST(ProsodyPeer, APortTakenByAnotherProgramIsToldAtOnce) {
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address is zeroed, so port 0 lets the kernel pick a free loopback port, and getsockname
  // reads that port back.
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  TempDir dir("prosody-taken");
  const std::string scripts = std::string(std::getenv("MELNO_SOURCE_DIR")) + "/tools/stack";
  const CommandResult result = RunCommand({"bash", scripts + "/start.sh", "prosody", dir.Path().string(), "--port", port},
                                          120s, {{"MELNO_STACK_TIMEOUT", "600"}});
  // The socket stays open until start.sh returns, so prosody cannot bind the port at any point in
  // the run.
  close(holder);
  EXPECT_NE(result.exitCode, 0) << result.output;
  // An exit code of -1 means the 120 s bound ran out, which would show that start.sh waited
  // instead of reading prosody's log.
  EXPECT_NE(result.exitCode, -1) << "start.sh waited for a port prosody had given up";
  EXPECT_THAT(result.output, HasSubstr("taken by another program"));
  EXPECT_THAT(result.output, HasSubstr("Failed to open server port " + port));
}

struct LoginCase {
  const char* name;
  PlainC2s plain;
  bool useTls;
  const char* expected; // the last line the client prints
};

class ProsodyLogin : public testing::TestWithParam<LoginCase> {};

TEST_P(ProsodyLogin, ReachesTheRoomServiceOrIsRefused) {
  const LoginCase& c = GetParam();
  // Each case has a single user with a known password; only the plain c2s policy varies between
  // cases.
  Prosody prosody({.domain = "melno.test", .users = {{"teacher", "s3cret"}}, .plain = c.plain});
  ASSERT_EQ(prosody.Password("teacher"), "s3cret");
  auto result = Login(prosody, prosody.Users().front(), c.useTls ? prosody.CaFile().string() : "plain");
  EXPECT_THAT(result.output, HasSubstr(c.expected)) << result.output;
}

// TLS checked against the CA file and plain login where it is allowed must both reach the room
// service and print "muc". Plain login under the default policy must fail because PLAIN is not
// offered. Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProsodyLogin,
    testing::Values(LoginCase{"TlsVerifiedByCaFile", PlainC2s::Refused, true, "muc"},
                    LoginCase{"PlainWhenAllowed", PlainC2s::Allowed, false, "muc"},
                    LoginCase{"PlainRefusedByDefault", PlainC2s::Refused, false, "failure: PLAIN not offered"}),
    [](const auto& info) { return std::string(info.param.name); });
