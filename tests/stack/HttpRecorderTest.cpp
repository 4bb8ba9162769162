/*
 * Checks HttpRecorder, a test HTTP peer that runs as its own process. curl sends requests to it,
 * and the test compares the recorded raw bytes and the parsed fields with what was sent. It also
 * covers canned responses per path, files served from Root() and the 404 fallback. Stop() must end
 * both the process and the port, and start.sh --owner must end the peer once its owner process
 * dies.
 */
#include "tests/support/Stack.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace melno::test;
using testing::HasSubstr;

TEST(HttpRecorderPeer, RecordsARequestByteForByteAndStops) {
  TempDir scratch;
  std::string body;
  // The body holds every byte value 0..255, NUL and CR LF included, so the byte-for-byte
  // comparison of raw catches any truncation or text-mode translation.
  for (int byte = 0; byte < 256; ++byte) body += static_cast<char>(byte);
  std::ofstream(scratch.Path() / "body", std::ios::binary) << body;

  HttpRecorder http;
  // Pid and port are read before Stop() so they can still be checked after it.
  int pid = http.Pid();
  int port = http.Port();
  auto sent = RunCommand({"curl", "-s", "--http1.1", "-A", "melno-probe", "-H", "X-First: 1",
                          "-H", "Content-Type: application/octet-stream", "-H", "X-Second:  two",
                          "--data-binary", "@" + (scratch.Path() / "body").string(),
                          http.Url() + "/api/v1/items?x=1&y=%20z"},
                         10s);
  ASSERT_EQ(sent.exitCode, 0) << sent.output;
  // No response is set for this path, so the recorder answers with its "not found\n" fallback.
  EXPECT_EQ(sent.output, "not found\n");

  auto requests = http.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpRequest& request = requests.front();
  std::string host = "127.0.0.1:" + std::to_string(port);
  // Headers stay in the order curl sent them, with curl's own Host and Accept among them.
  // Content-Length is 256, the body's size, and the two spaces of "X-Second:  two" stay in raw.
  EXPECT_EQ(request.raw, "POST /api/v1/items?x=1&y=%20z HTTP/1.1\r\n"
                         "Host: " + host + "\r\n"
                         "User-Agent: melno-probe\r\n"
                         "Accept: */*\r\n"
                         "X-First: 1\r\n"
                         "Content-Type: application/octet-stream\r\n"
                         "X-Second:  two\r\n"
                         "Content-Length: 256\r\n"
                         "\r\n" + body);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/v1/items");
  // The query is split off at '?' and kept percent-encoded, so %20 is not decoded.
  EXPECT_EQ(request.query, "x=1&y=%20z");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.body, body);
  // Header() finds "X-Second" under the lower-case name and returns the value without its leading
  // spaces.
  EXPECT_EQ(request.Header("x-second"), "two");
  // The 7 headers are Host, User-Agent, Accept, X-First, Content-Type, X-Second and
  // Content-Length.
  ASSERT_EQ(request.headers.size(), 7u);
  EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"Host", host}));

  http.Stop();
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_FALSE(PortAcceptsConnections(port));
}

TEST(HttpRecorderPeer, AnswersWithCannedResponsesAndStaticFiles) {
  HttpRecorder http;
  http.SetResponse("/login", 201, "{\"ok\":true}", "application/json");
  std::ofstream(http.Root() / "page.html") << "<p>lesson</p>";

  struct Case {
    std::vector<std::string> curlOptions;
    std::string path;
    std::string expected; // body, then the status code
  };
  // "/login?from=test" still gets the "/login" response, so the query takes no part in matching a
  // path.
  const Case cases[] = {
      {{"-X", "POST", "-d", "a=1"}, "/login?from=test", "{\"ok\":true}201"},
      {{}, "/page.html", "<p>lesson</p>200"},
      {{}, "/missing", "not found\n404"},
      // Chunked request body: recorded decoded.
      {{"-H", "Transfer-Encoding: chunked", "-d", "abc"}, "/login", "{\"ok\":true}201"},
  };
  for (const Case& c : cases) {
    // -w writes the status code after the body, so each expected string is the body followed by
    // the code, e.g. {"ok":true}201.
    std::vector<std::string> argv{"curl", "-s", "-w", "%{http_code}"};
    argv.insert(argv.end(), c.curlOptions.begin(), c.curlOptions.end());
    argv.push_back(http.Url() + c.path);
    auto result = RunCommand(argv, 10s);
    EXPECT_EQ(result.output, c.expected) << c.path;
  }

  // A response set again replaces the old one, and setting another path leaves it alone.
  http.SetResponse("/login", 503, "busy");
  http.SetResponse("/other", 200, "other");
  EXPECT_EQ(RunCommand({"curl", "-s", "-w", "%{http_code}", http.Url() + "/login"}, 10s).output, "busy503");

  auto requests = http.Requests();
  // There are five requests: the four cases plus the later "/login".
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].body, "a=1");
  EXPECT_EQ(requests[3].Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(requests[3].body, "abc");
  // raw keeps the chunked framing (a chunk of size 3, "abc", then the 0 chunk), while body holds
  // the decoded "abc".
  EXPECT_THAT(requests[3].raw, HasSubstr("\r\n\r\n3\r\nabc\r\n0\r\n\r\n"));
}

// A test process that dies without stopping its peers takes them along (start.sh --owner).
TEST(HttpRecorderPeer, EndsWithItsOwner) {
  TempDir dir;
  Process owner({"sleep", "60"});
  auto started = RunCommand({"bash", std::string(std::getenv("MELNO_SOURCE_DIR")) + "/tools/stack/start.sh",
                             "http", dir.Path().string(), "--owner", std::to_string(owner.Pid())},
                            60s);
  ASSERT_EQ(started.exitCode, 0) << started.output;
  auto pidAt = started.output.find("PID=");
  ASSERT_NE(pidAt, std::string::npos);
  // std::stoi reads the digits after "PID=" and stops at the first character that is not a digit.
  int pid = std::stoi(started.output.substr(pidAt + 4));
  ASSERT_TRUE(ProcessAlive(pid));

  // Only the owner is killed and the peer is never stopped here. WaitUntil polls for up to 10 s
  // for the peer to go.
  owner.Kill();
  EXPECT_TRUE(WaitUntil([&] { return !ProcessAlive(pid); }, 10s));
}
