/*
 * Runs HTTP requests over libcurl's easy interface on the caller's thread. Each public operation
 * fills an Exchange that says where the reply goes and hands it to Perform, which sets up one
 * handle, runs the transfer and, for downloads, walks redirects itself, while OnHeader and OnBody
 * fill the Exchange from libcurl's callbacks. The timeouts are process-wide state behind a mutex,
 * copied once per request. RunAndWait runs the same Perform on a thread of its own and passes the
 * outcome to ResultEvent's listeners as a THttpReply.
 */
#include "services/http/myCInternet.h"

#include "runtime/Log.h"

#include "platform/PrivateFile.h"
#include "platform/Thread.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

constexpr const char* kTag = "http";

// Guards s_timeouts; Get and Set copy the whole struct under the lock, so a reader never sees half
// of an update.
std::mutex s_timeoutsMutex;
HttpTimeouts s_timeouts;

// None drops the body, Text appends it to a string, Bytes to the caller's vector, File to a
// descriptor.
enum class BodyMode { None, Text, Bytes, File };

// Lives on the caller's stack for one request; libcurl hands its address back to both callbacks
// through HEADERDATA and WRITEDATA.
struct Exchange {
    BodyMode mode = BodyMode::None;
    std::string headers;
    std::string text;
    // Owned by the caller; set only in BodyMode::Bytes.
    std::vector<std::uint8_t>* bytes = nullptr;
    int fd = -1;                   // BodyMode::File
    std::uint64_t maxBytes = 0;    // downloads: the most body bytes kept; 0: no bound
    std::uint64_t received = 0;    // body bytes kept so far
    bool redirecting = false;      // the reply being read is a redirect: its body is dropped
    // Set by OnBody when the next piece would pass maxBytes, or by Perform when libcurl refuses
    // the announced length.
    bool tooLarge = false;
    bool writeFailed = false;

    bool IsDownload() const { return mode == BodyMode::Bytes || mode == BodyMode::File; }
};

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    // A redirect or an interim reply starts a new block: keep only the final reply's headers.
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        exchange->headers.clear();
        const std::string line(data, length);
        const auto blank = line.find(' ');
        exchange->redirecting = blank != std::string::npos && line.size() > blank + 1 && line[blank + 1] == '3';
    }
    exchange->headers.append(data, length);
    return length;
}

// Returning less than `length` ends the transfer with a write error.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* exchange = static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (exchange->mode == BodyMode::Text) {
        // strnlen keeps each piece only up to its first NUL byte: a piece "ab\0cd" adds "ab".
        exchange->text.append(data, strnlen(data, length));
        return length;
    }
    // Mode None, or the body of a redirect: the bytes are taken and dropped, and returning the
    // full length lets the transfer go on.
    if (!exchange->IsDownload() || exchange->redirecting)
        return length;
    // With maxBytes 100, 90 already kept and a 20-byte piece, 110 > 100: the piece is refused and
    // the transfer ends with a write error.
    if (exchange->maxBytes != 0 && exchange->received + length > exchange->maxBytes) {
        exchange->tooLarge = true;
        return 0;
    }
    exchange->received += length;
    if (exchange->mode == BodyMode::Bytes) {
        exchange->bytes->insert(exchange->bytes->end(), data, data + length);
    } else if (!platform::WriteAll(exchange->fd, data, length)) {
        exchange->writeFailed = true;
        return 0;
    }
    return length;
}

// Each char goes through unsigned char first, since std::tolower is undefined for negative values
// other than EOF.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Where a download's redirect may lead: http or https (https only from https) on the host asked of.
bool RedirectAllowed(const char* location, const std::string& scheme, const std::string& host)
{
    // Parses the target with libcurl's URL API; any parse or lookup failure leaves allowed false.
    // Scheme and host are compared case-insensitively, and the port is not compared.
    CURLU* url = curl_url();
    if (url == nullptr)
        return false;
    bool allowed = false;
    char* targetScheme = nullptr;
    char* targetHost = nullptr;
    if (curl_url_set(url, CURLUPART_URL, location, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_SCHEME, &targetScheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &targetHost, 0) == CURLUE_OK) {
        const std::string to = Lower(targetScheme);
        allowed = (to == "https" || (to == "http" && scheme == "http")) && Lower(targetHost) == Lower(host);
    }
    // curl_free takes a null pointer, so both strings are freed whichever lookup failed.
    curl_free(targetScheme);
    curl_free(targetHost);
    curl_url_cleanup(url);
    return allowed;
}

void EnsureCurlInitialised()
{
    // call_once runs the global setup once, even when the first requests come from several threads
    // at the same time.
    static std::once_flag s_once;
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request; true for a completed exchange with a 2xx status. `status` gets the final reply's
// code (0 when there was none).
bool Perform(const std::string& host, int port, const std::string& body, const std::string& method,
             const std::string& path, const char* const* headers, int headerCount, Exchange& exchange, long& status,
             const std::string& scheme = "http")
{
    // Reset first, so every early return reports 0.
    status = 0;
    EnsureCurlInitialised();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        LOG_ERROR(kTag, "curl_easy_init failed");
        return false;
    }
    // A single copy per request: a SetHttpTimeouts call during the transfer does not change its
    // bounds.
    const HttpTimeouts timeouts = GetHttpTimeouts();
    // Only http and https; an https exchange checks the server's certificate against the system's
    // store (libcurl's default) and is never redirected to plain http.
    if (scheme != "http" && scheme != "https") {
        curl_easy_cleanup(curl);
        LOG_ERROR(kTag, "refused scheme \"%s\"", scheme.c_str());
        return false;
    }
    const std::string url = scheme + "://" + host + ":" + std::to_string(port) + (path.empty() ? "/" : path);

    curl_slist* list = nullptr;
    // A header given with nothing after its colon makes libcurl drop its own default for that
    // header.
    list = curl_slist_append(list, "Accept:");
    list = curl_slist_append(list, "Expect:");
    if (method == "POST")
        list = curl_slist_append(list, "Content-Type:");
    // headerCount counts slots, not set entries; a null slot is skipped.
    for (int i = 0; headers != nullptr && i < headerCount; ++i) {
        if (headers[i] != nullptr)
            list = curl_slist_append(list, headers[i]);
    }

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // A download over http may be redirected to https on its host (see RedirectAllowed).
    const std::string protocols = exchange.IsDownload() && scheme == "http" ? "http,https" : scheme;
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols.c_str());
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, myCInternet::kUserAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // A download's redirects are judged one by one below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, exchange.IsDownload() ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(myCInternet::kMaxRedirects));
    // With 0, libcurl turns a POST into a GET after a 301, 302 or 303 that it follows.
    curl_easy_setopt(curl, CURLOPT_POSTREDIR, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    if (exchange.IsDownload()) {
        // A download may be large: bounded by its progress and its size, not by a total time.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.stall.count()));
        // Lets libcurl refuse a reply up front when its announced length is already too large.
        if (exchange.maxBytes != 0)
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.maxBytes));
    } else {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
    }
    // Keeps libcurl from using signals for its timeouts, which a program with several threads
    // needs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    // GET and HEAD send no body; any other method is sent as a POST with `body`, and a word other
    // than POST (for example "PUT") replaces the request word while keeping the body. The size is
    // set explicitly, so NUL bytes are sent and an empty body goes out with length 0.
    if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        if (method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode code = curl_easy_perform(curl);
    // Read even after a failure; it stays 0 when no reply arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Walks a download's redirects one hop at a time. With kMaxRedirects 5, hops 0 to 4 are
    // followed and a sixth redirect, at hop 5, is refused as too many. A refused hop sets an error
    // code, so Perform returns false.
    for (int hop = 0; exchange.IsDownload() && code == CURLE_OK && status >= 300 && status <= 399; ++hop) {
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr)
            break; // a 3xx without a place to go: judged as the final reply
        if (hop == myCInternet::kMaxRedirects || !RedirectAllowed(location, scheme, host)) {
            LOG_WARN(kTag, "download redirect refused (hop %d): only http(s) on %s is followed", hop + 1,
                     host.c_str());
            code = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // Copied before the handle is reused, since the location pointer belongs to the handle.
        const std::string next = location;
        curl_easy_setopt(curl, CURLOPT_URL, next.c_str());
        code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    }
    // The header list is freed only after the handle that refers to it is gone.
    curl_easy_cleanup(curl);
    curl_slist_free_all(list);

    if (exchange.writeFailed)
        LOG_WARN(kTag, "download %s: the file could not be written", path.substr(0, path.find_first_of("?#")).c_str());
    // Merges libcurl's size refusal with OnBody's own, so callers check one flag.
    exchange.tooLarge = exchange.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
    if (exchange.tooLarge)
        LOG_WARN(kTag, "download %s refused: larger than %llu bytes", path.substr(0, path.find_first_of("?#")).c_str(),
                 static_cast<unsigned long long>(exchange.maxBytes));
    if (code != CURLE_OK) {
        // No status yet means the failure came before any reply; otherwise it came while the reply
        // was being read.
        const char* what = status == 0 ? "HttpSendRequest" : "InternetReadFile";
        std::fprintf(stderr, "%s failed, error = %d (0x%x)\n", what, static_cast<int>(code),
                     static_cast<unsigned>(code));
        // The query may carry ids and tokens: the log gets the path alone.
        const std::string logged = path.substr(0, path.find_first_of("?#"));
        LOG_WARN(kTag, "%s %s: %s", method.c_str(), logged.c_str(), curl_easy_strerror(code));
        return false;
    }
    // A completed exchange can still fail: a 404 returns false.
    return status >= 200 && status <= 299;
}

} // namespace

HttpTimeouts GetHttpTimeouts()
{
    std::lock_guard<std::mutex> lock(s_timeoutsMutex);
    return s_timeouts;
}

void SetHttpTimeouts(HttpTimeouts timeouts)
{
    std::lock_guard<std::mutex> lock(s_timeoutsMutex);
    s_timeouts = timeouts;
}

myCInternet::myCInternet() = default;

myCInternet::~myCInternet()
{
    // Nothing starts Run; a thread started anyway is waited for.
    while (!JoinThread(std::chrono::seconds(1))) {
    }
}

bool myCInternet::SendRequest(const std::string& host, int port, const std::string& body, const std::string& method,
                              const std::string& path, const char* const* headers, int headerCount)
{
    // Mode None: the body is dropped and the headers are collected but never handed back.
    Exchange exchange;
    long status = 0;
    return Perform(host, port, body, method, path, headers, headerCount, exchange, status);
}

bool myCInternet::SendRequestRead(std::string& out, bool readBody, int port, const char* const* headers,
                                  int headerCount, const std::string& host, const std::string& body,
                                  const std::string& method, const std::string& path)
{
    Exchange exchange;
    exchange.mode = readBody ? BodyMode::Text : BodyMode::None;
    long status = 0;
    const bool ok = Perform(host, port, body, method, path, headers, headerCount, exchange, status);
    // The body is appended to `out`, but the header block replaces whatever `out` held.
    if (readBody)
        out += exchange.text;
    else
        out = exchange.headers;
    return ok;
}

bool myCInternet::SendRequestReadAll(std::string& bodyOut, std::string& headersOut, int port,
                                     const char* const* headers, int headerCount, const std::string& host,
                                     const std::string& body, const std::string& method, const std::string& path)
{
    long status = 0;
    Exchange exchange;
    exchange.mode = BodyMode::Text;
    const bool ok = Perform(host, port, body, method, path, headers, headerCount, exchange, status);
    // headersOut is replaced, while bodyOut is appended to.
    headersOut = exchange.headers;
    bodyOut += exchange.text;
    return ok;
}

bool myCInternet::Download(const std::string& host, std::vector<std::uint8_t>& out, int port, const std::string& body,
                           const std::string& method, const std::string& path, const char* const* headers,
                           int headerCount, const std::string& scheme, std::uint64_t maxBytes)
{
    // The body collects in a local vector, so a refused oversize reply leaves `out` untouched; any
    // other outcome, failure included, appends whatever arrived.
    std::vector<std::uint8_t> received;
    Exchange exchange;
    exchange.mode = BodyMode::Bytes;
    exchange.bytes = &received;
    exchange.maxBytes = maxBytes;
    long status = 0;
    const bool ok = Perform(host, port, body, method, path, headers, headerCount, exchange, status, scheme);
    if (!exchange.tooLarge)
        out.insert(out.end(), received.begin(), received.end());
    return ok;
}

bool myCInternet::DownloadToFile(const std::string& host, int port, const std::string& path, int fd,
                                 std::uint64_t maxBytes, const std::string& scheme)
{
    Exchange exchange;
    exchange.mode = BodyMode::File;
    exchange.fd = fd;
    exchange.maxBytes = maxBytes;
    long status = 0;
    // OnBody writes to `fd` as pieces arrive, so nothing is held back on failure.
    return Perform(host, port, "", "GET", path, nullptr, 0, exchange, status, scheme);
}

void myCInternet::RunAndWait(const std::string& text)
{
    if (!text.empty()) {
        // Url "h/x/y" gives Host "h" and Path "/x/y".
        if (const auto slash = Url.find('/'); slash != std::string::npos) {
            Host = Url.substr(0, slash);
            Path = Url.substr(slash);
        }
    }
    if (Host.empty())
        return;

    platform::Thread thread;
    // The lambda reads Host, Port, Method and Path through `this` on the new thread; the join
    // below keeps the object alive and in use until it ends.
    const bool started = thread.Start([this] {
        THttpReply reply;
        Exchange exchange;
        exchange.mode = BodyMode::Text;
        long status = 0;
        const bool ok = Perform(Host, Port, "", Method, Path, nullptr, 0, exchange, status);
        reply.Headers = std::move(exchange.headers);
        reply.Body = std::move(exchange.text);
        // Perform succeeds only on 2xx, so a 404 reply gives Status 404, and a failure before any
        // reply (status 0) gives 500.
        reply.Status = ok ? 200 : (status != 0 ? static_cast<int>(status) : 500);
        // A listener's std::exception is logged here rather than left to escape the thread
        // function.
        try {
            ResultEvent.Fire(&reply);
        } catch (const std::exception& error) {
            LOG_ERROR(kTag, "a reply listener threw: %s", error.what());
        }
    });
    if (!started) {
        LOG_ERROR(kTag, "request thread could not be created");
        return;
    }
    // The request is bounded by HttpTimeouts, so this ends; the thread uses this object until then.
    while (!thread.JoinFor(std::chrono::seconds(1))) {
    }
}

int myCInternet::Run()
{
    // Uses only Url's part before its first "/" as the host; the Host member is not read, while
    // Path is used as it stands.
    std::string host = Url;
    if (const auto slash = host.find('/'); slash != std::string::npos)
        host.resize(slash);
    SendRequest(host, Port, "", Method, Path, nullptr, 0);
    return 0;
}
