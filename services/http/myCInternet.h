#pragma once
// The program's blocking HTTP client over libcurl: static request operations that run on the
// caller's thread, and a request object whose request runs on a thread of its own while the caller
// waits, handing the reply to the object's listeners.
//
// Every request: user agent "WinInetGet/0.1", plain HTTP to host:port (a download may ask for https), no cache, no Accept header,
// an empty POST carries "Content-Length: 0" and no Content-Type. Redirects are followed (at most
// kMaxRedirects hops; a download's only on its own host, see Download). Connect and transfer are
// bounded by HttpTimeouts, so no request waits for ever; a failed send writes
// "HttpSendRequest failed, error = %d (0x%x)" to the standard error stream (the number is libcurl's
// code).
//
// A request succeeds only when the reply's status is 2xx (a 404 or 500 is a failure); the threaded
// reply's Status is 200 for a 2xx reply, the reply's own code for any other, and 500 when the
// exchange failed.
#include "runtime/BroltThread.h"
#include "runtime/KBroltEvent.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Bounds of every request. `stall` ends a transfer that moves no byte for that long (uploads and
// downloads use it instead of a total bound); `total` bounds the other calls of this client.
struct HttpTimeouts {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds total{60000};
    std::chrono::seconds stall{120};
};
HttpTimeouts GetHttpTimeouts();
void SetHttpTimeouts(HttpTimeouts timeouts);

// The reply handed to the listeners of a threaded request; it dies when the last listener returns.
struct THttpReply {
    std::string Headers; // raw header block of the final reply: status line and headers, each ending CR LF
    std::string Body;    // the body as text (each received piece up to its first NUL byte)
    int Status = 500;    // 200 for a 2xx reply, the reply's code otherwise, 500 when the exchange failed
};

class myCInternet : public BROLT_COMM::BroltThread {
public:
    static constexpr int kMaxRedirects = 5;
    static constexpr const char* kUserAgent = "WinInetGet/0.1";

    myCInternet();
    ~myCInternet() override;

    // Sends the request and reads nothing but the status. True for a 2xx reply.
    static bool SendRequest(const std::string& host, int port, const std::string& body, const std::string& method,
                            const std::string& path, const char* const* headers, int headerCount);
    // With readBody set, appends the reply body to `out` as text; else stores the raw header block.
    static bool SendRequestRead(std::string& out, bool readBody, int port, const char* const* headers,
                                int headerCount, const std::string& host, const std::string& body,
                                const std::string& method, const std::string& path);
    // Stores the raw header block in `headersOut`, then appends the body as text to `bodyOut`.
    static bool SendRequestReadAll(std::string& bodyOut, std::string& headersOut, int port,
                                   const char* const* headers, int headerCount, const std::string& host,
                                   const std::string& body, const std::string& method, const std::string& path);
    // Appends every byte of the reply body to `out` (binary-safe). `scheme` "https" fetches over TLS
    // with the server's certificate checked against the system's store; any scheme but "http" and
    // "https" is refused. A download follows a redirect only to http or https on the host it was
    // asked of (never from https to http), and fails, keeping nothing of the body, past `maxBytes`.
    static bool Download(const std::string& host, std::vector<std::uint8_t>& out, int port, const std::string& body,
                         const std::string& method, const std::string& path, const char* const* headers,
                         int headerCount, const std::string& scheme = "http",
                         std::uint64_t maxBytes = kDefaultDownloadBytes);
    // A GET download as above, its body written to `fd` as it arrives instead of kept in memory.
    // On failure the file may hold part of the body.
    static bool DownloadToFile(const std::string& host, int port, const std::string& path, int fd,
                               std::uint64_t maxBytes, const std::string& scheme = "http");

    static constexpr std::uint64_t kDefaultDownloadBytes = 32ull << 20;

    // A non-empty `text` first splits Url at its first "/" into Host and Path (a Url without "/"
    // leaves both). Then, when Host is set, runs one request (Method, Host, Port, Path, empty body)
    // on a new thread and waits for it; the listeners of ResultEvent get the THttpReply on that
    // thread. No Host, or no thread: nothing is sent and no listener is called.
    void RunAndWait(const std::string& text);
    // The thread slot of the base: one request with SendRequest, its result dropped.
    int Run() override;

    int Port = 80;
    std::string Url;
    std::string Host;
    std::string Path;
    std::string Method = "POST";
    KBroltEvent ResultEvent;
};
