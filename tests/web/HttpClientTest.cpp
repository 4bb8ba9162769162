// The blocking HTTP client against an in-process server: success only for 2xx, the threaded reply's
// status, redirects, bounded waits, text and binary bodies.
#include "services/http/myCInternet.h"

#include "runtime/Log.h"
#include "tests/support/Stack.h"
#include "tests/web/LoopbackServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>

using melno::test::LoopbackServer;
using melno::test::ReceivedRequest;
using melno::test::Reply;

namespace {

// Tests myCInternet's blocking calls and its threaded RunAndWait against in-process loopback
// servers. ReplyCollector is registered on ResultEvent and copies each THttpReply the event passes
// through its void pointer, so a test can count and inspect the replies of one run. DeadPort hands
// out the port of a server that is already gone, which gives a refused connection. The cases cover
// logging, status handling, URL splitting, NUL-cut text, TLS, redirects, size bounds, redirect
// targets and timeouts.
struct ReplyCollector {
    std::vector<THttpReply> replies;
    void OnReply(void* argument) { replies.push_back(*static_cast<THttpReply*>(argument)); }
};

// A port where nothing listens: bound, never listening, closed at the end.
int DeadPort()
{
    LoopbackServer server([](const ReceivedRequest&) { return Reply{}; });
    return server.Port(); // closed when the server goes; a connect there is refused
}

} // namespace

TEST(HttpClient, AFailedRequestIsLoggedWithoutItsQuery)
{
    melno::test::TempDir folder("melno_http_log");
    // The log is opened in a temporary folder so that the failed request's line can be read back
    // from log1.txt there.
    ASSERT_TRUE(OpenLogIn(folder.Path().string() + "/", (folder.Path() / "client").string()));
    const int port = DeadPort();
    EXPECT_FALSE(myCInternet::SendRequest("127.0.0.1", port, "", "POST", "/ds/journal.do?userId=7&token=s3cret#frag",
                                          nullptr, 0));
    CloseLog();
    const std::string log = melno::test::ReadLogFile(folder.Path() / "log1.txt");
    // The logged target is cut at the question mark: method and path, then a colon. Neither the
    // query's keys nor its values appear anywhere in the file.
    EXPECT_NE(log.find("POST /ds/journal.do: "), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_EQ(log.find("userId"), std::string::npos) << log;
}

TEST(HttpClient, OnlyTwoHundredsSucceedAndTheThreadedReplyCarriesTheCode)
{
    struct Case {
        int status;
        bool ok;
        int threadedStatus;
    };
    // Any 2xx succeeds; the threaded reply reports 200 for a 204 but keeps 404 and 500 as sent.
    for (const Case& c : {Case{200, true, 200}, Case{204, true, 200}, Case{404, false, 404}, Case{500, false, 500}}) {
        LoopbackServer server([&](const ReceivedRequest&) { return Reply{c.status, {}, "body"}; });
        std::string body;
        EXPECT_EQ(myCInternet::SendRequestRead(body, true, server.Port(), nullptr, 0, "127.0.0.1", "", "POST", "/x"), c.ok)
            << c.status;

        myCInternet request;
        ReplyCollector collector;
        request.ResultEvent.Add(&collector, &ReplyCollector::OnReply);
        request.Host = "127.0.0.1";
        request.Port = server.Port();
        request.Path = "/y";
        // An empty text skips URL splitting, so the Host, Port and Path set above are used as they
        // are.
        request.RunAndWait("");
        ASSERT_EQ(collector.replies.size(), 1u);
        EXPECT_EQ(collector.replies[0].Status, c.threadedStatus);
        // Headers holds the raw block, starting with the status line and ending with the blank
        // line that closes it.
        EXPECT_EQ(collector.replies[0].Headers.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u);
        EXPECT_EQ(collector.replies[0].Headers.substr(collector.replies[0].Headers.size() - 4), "\r\n\r\n");
    }
}

TEST(HttpClient, UnreachableHostFailsAndTheThreadedReplyIs500WithNoBody)
{
    const int port = DeadPort();
    EXPECT_FALSE(myCInternet::SendRequest("127.0.0.1", port, "", "POST", "/x", nullptr, 0));
    myCInternet request;
    ReplyCollector collector;
    request.ResultEvent.Add(&collector, &ReplyCollector::OnReply);
    request.Host = "127.0.0.1";
    request.Port = port;
    request.RunAndWait("");
    ASSERT_EQ(collector.replies.size(), 1u);
    // Even with nothing answering, the threaded reply is delivered once, as status 500 with an
    // empty body.
    EXPECT_EQ(collector.replies[0].Status, 500);
    EXPECT_EQ(collector.replies[0].Body, "");
}

TEST(HttpClient, RunAndWaitSplitsTheUrlOnlyForANonEmptyText)
{
    LoopbackServer server([](const ReceivedRequest&) { return Reply{200, {}, "ok"}; });
    myCInternet request;
    ReplyCollector collector;
    request.ResultEvent.Add(&collector, &ReplyCollector::OnReply);
    request.Port = server.Port();

    request.RunAndWait(""); // no host: no thread, no listener
    EXPECT_TRUE(collector.replies.empty());
    EXPECT_TRUE(server.Requests().empty());

    request.Url = "127.0.0.1/a/b";
    // A non-empty text splits Url at its first slash: the host comes before it, and the path
    // starts at it with the slash kept.
    request.RunAndWait("any");
    EXPECT_EQ(request.Host, "127.0.0.1");
    EXPECT_EQ(request.Path, "/a/b");
    // A Url with no slash leaves Host and Path as they were, so this run requests /a/b again; that
    // gives two requests and two replies.
    request.Url = "noslash";
    request.RunAndWait("any");
    EXPECT_EQ(request.Host, "127.0.0.1");
    EXPECT_EQ(request.Path, "/a/b");
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[0].target, "/a/b");
    EXPECT_EQ(collector.replies.size(), 2u);
}

TEST(HttpClient, TextBodiesStopAtNulAndDownloadsKeepEveryByte)
{
    // Five bytes with a NUL in the middle: the text reply stops at the NUL, giving ab, while
    // Download keeps all five.
    const std::string bytes("ab\0cd", 5);
    LoopbackServer server([&](const ReceivedRequest&) { return Reply{200, {}, bytes}; });
    std::string text;
    ASSERT_TRUE(myCInternet::SendRequestRead(text, true, server.Port(), nullptr, 0, "127.0.0.1", "", "GET", "/t"));
    EXPECT_EQ(text, "ab");
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(myCInternet::Download("127.0.0.1", out, server.Port(), "", "GET", "/score.png", nullptr, 0));
    EXPECT_EQ(std::string(out.begin(), out.end()), bytes);
}

TEST(HttpClient, AnHttpsDownloadSpeaksTlsAndOtherSchemesAreRefused)
{
    LoopbackServer server([](const ReceivedRequest&) { return Reply{200, {}, "plain"}; });
    std::vector<std::uint8_t> out;
    // A plain HTTP server never sees a request from an https download: the exchange is TLS or nothing.
    EXPECT_FALSE(myCInternet::Download("127.0.0.1", out, server.Port(), "", "GET", "/p.png", nullptr, 0, "https"));
    // Schemes other than http and https are refused.
    EXPECT_FALSE(myCInternet::Download("127.0.0.1", out, server.Port(), "", "GET", "/p.png", nullptr, 0, "file"));
    // The same out is reused below, so its staying empty shows that neither failure wrote partial
    // data.
    EXPECT_TRUE(out.empty());
    for (const ReceivedRequest& request : server.Requests())
        EXPECT_NE(request.method, "GET");
    ASSERT_TRUE(myCInternet::Download("127.0.0.1", out, server.Port(), "", "GET", "/p.png", nullptr, 0, "http"));
    EXPECT_EQ(std::string(out.begin(), out.end()), "plain");
}

TEST(HttpClient, LongHeaderBlocksAndRedirectsAreRead)
{
    const std::string big(5000, 'h');
    LoopbackServer server([&](const ReceivedRequest& request) {
        if (request.path == "/old")
            return Reply{302, {{"Location", "/new"}}, "moved"};
        return Reply{200, {{"X-Big", big}}, "final"};
    });
    std::string body, headers;
    // /old answers 302 to /new, which the client follows, and the 5000-byte X-Big header must come
    // back whole.
    ASSERT_TRUE(myCInternet::SendRequestReadAll(body, headers, server.Port(), nullptr, 0, "127.0.0.1", "", "GET", "/old"));
    EXPECT_EQ(body, "final");
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u); // the final reply's block only
    EXPECT_NE(headers.find("X-Big: " + big + "\r\n"), std::string::npos);

    // A redirect loop ends after a few hops.
    LoopbackServer loop([](const ReceivedRequest&) { return Reply{302, {{"Location", "/again"}}, ""}; });
    EXPECT_FALSE(myCInternet::SendRequest("127.0.0.1", loop.Port(), "", "GET", "/again", nullptr, 0));
    // The server sees the first request plus kMaxRedirects followed hops; with kMaxRedirects at 5,
    // that would be 6 requests before the call gives up.
    EXPECT_EQ(loop.Requests().size(), static_cast<std::size_t>(myCInternet::kMaxRedirects + 1));
}

TEST(HttpClient, DownloadsStopAtTheirSizeBoundAndKeepNothingOfALargerBody)
{
    constexpr std::uint64_t kBound = 64 * 1024;
    LoopbackServer server([&](const ReceivedRequest& request) {
        Reply reply{200, {}, {}};
        reply.undeclaredLength = request.path.find("undeclared") != std::string::npos;
        const bool fits = request.path.find("fits") != std::string::npos;
        // Sizes by path: /default-over is one byte over kDefaultDownloadBytes, a path containing
        // fits is exactly 65536 bytes, and anything else is 65537. Paths containing undeclared set
        // undeclaredLength.
        const std::uint64_t size = request.path == "/default-over" ? myCInternet::kDefaultDownloadBytes + 1
                                   : fits                         ? kBound
                                                                  : kBound + 1;
        reply.body.assign(size, 'p');
        return reply;
    });
    melno::test::TempDir folder("melno_http_download");
    struct Case {
        const char* path;
        bool fits;
    };
    for (const Case& c : {Case{"/fits", true}, Case{"/fits-undeclared", true}, Case{"/over", false},
                          Case{"/over-undeclared", false}}) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(myCInternet::Download("127.0.0.1", out, server.Port(), "", "GET", c.path, nullptr, 0, "http", kBound),
                  c.fits)
            << c.path;
        // The bound is inclusive: 65536 bytes succeed, while 65537 fail and leave the vector empty
        // rather than holding the first 65536.
        EXPECT_EQ(out.size(), c.fits ? kBound : 0u) << c.path;

        const std::filesystem::path file = folder.Path() / "page";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // The file is truncated each round; whatever it holds afterwards, it never exceeds the
        // bound.
        EXPECT_EQ(myCInternet::DownloadToFile("127.0.0.1", server.Port(), c.path, fd, kBound), c.fits) << c.path;
        ::close(fd);
        EXPECT_LE(std::filesystem::file_size(file), kBound) << c.path;
    }
    // The bound a caller gets without naming one.
    std::vector<std::uint8_t> out;
    // With no bound argument, kDefaultDownloadBytes applies, so one byte more fails.
    EXPECT_FALSE(myCInternet::Download("127.0.0.1", out, server.Port(), "", "GET", "/default-over", nullptr, 0));
    EXPECT_TRUE(out.empty());
}

TEST(HttpClient, ADownloadIsRedirectedOnlyToHttpOnItsOwnHost)
{
    LoopbackServer elsewhere([](const ReceivedRequest&) { return Reply{200, {}, "elsewhere"}; });
    // This server is named localhost rather than the address the download uses, so a redirect
    // there counts as another host.
    const std::string other = "http://localhost:" + std::to_string(elsewhere.Port());
    LoopbackServer server([&](const ReceivedRequest& request) {
        if (request.path == "/page")
            return Reply{200, {}, "page"};
        const std::map<std::string, std::string> moves = {
            {"/same-host", "/page"},
            {"/other-host", other + "/page"},
            {"/file", "file:///etc/passwd"},
            {"/ftp", "ftp://127.0.0.1/page"},
        };
        // at() throws for an unlisted path; only the listed paths and /page are ever requested.
        return Reply{302, {{"Location", moves.at(request.path)}}, "moved"};
    });
    struct Case {
        const char* path;
        bool followed;
    };
    for (const Case& c : {Case{"/same-host", true}, Case{"/other-host", false}, Case{"/file", false},
                          Case{"/ftp", false}}) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(myCInternet::Download("127.0.0.1", out, server.Port(), "", "GET", c.path, nullptr, 0), c.followed)
            << c.path;
        // A refused redirect fails the whole download and keeps nothing; only the same-host http
        // move yields page.
        EXPECT_EQ(std::string(out.begin(), out.end()), c.followed ? "page" : "") << c.path;
    }
    // The cross-host target is never contacted at all.
    EXPECT_TRUE(elsewhere.Requests().empty());
}

TEST(HttpClient, AServerThatNeverAnswersEndsTheRequestAtItsBound)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    LoopbackServer server([&](const ReceivedRequest&) {
        std::unique_lock<std::mutex> lock(mutex);
        // The handler holds the request for up to 20 seconds, far longer than the short timeouts
        // set below.
        released.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        return Reply{200, {}, "late"};
    });
    const HttpTimeouts saved = GetHttpTimeouts();
    SetHttpTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(300), std::chrono::seconds(1)});
    EXPECT_FALSE(myCInternet::SendRequest("127.0.0.1", server.Port(), "", "POST", "/hang", nullptr, 0));
    // The saved timeouts are restored right away so that later tests run with the usual values.
    SetHttpTimeouts(saved);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    // Releasing the handler lets it return before server, declared first, is destroyed at the end
    // of the test, instead of waiting out its 20 seconds.
    released.notify_all();
}
