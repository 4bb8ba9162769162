/*
 * Streams a multipart POST body through libcurl's read callback. OnRead hands out the head, then
 * the file in pieces of up to kTransferBuffer bytes refilled by NextPiece, then the tail. OnReply
 * collects the reply and OnProgress polls the cancel token. Each piece goes through a
 * DelimiterWatch before it is sent. If the file holds a delimiter, PostOnce aborts and
 * PostMultipart rewinds the descriptor and retries with a fresh boundary, up to kBoundaryTries
 * requests. Body is the state shared by one request's callbacks; it lives on PostOnce's stack for
 * the length of curl_easy_perform.
 */
#include "services/upload/UploadTransfer.h"

#include "services/http/myCInternet.h"

#include "runtime/Log.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace upload {

namespace {

constexpr const char* kTag = "upload";

// head and tail are sent through headUsed and tailUsed. buffer holds one piece, of which
// bufferFilled bytes are valid and bufferUsed have been handed out. fileSent counts file bytes
// taken into pieces so far.
struct Body {
    std::string head;
    std::string tail;
    int fd = -1;
    std::uint64_t fileSize = 0;
    std::uint64_t fileSent = 0;
    std::unique_ptr<char[]> buffer;
    std::size_t bufferFilled = 0;
    std::size_t bufferUsed = 0;
    std::size_t headUsed = 0;
    std::size_t tailUsed = 0;
    const PieceProgress* onPiece = nullptr;
    CancelToken* cancel = nullptr;
    DelimiterWatch* watch = nullptr;
    bool fileFailed = false;
    bool boundaryInFile = false;
    std::string reply;
};

// Example: a 10-byte text with used 4 and room 100 copies 6 bytes and sets used to 10; later calls
// copy 0.
std::size_t CopyOut(const std::string& text, std::size_t& used, char* out, std::size_t room)
{
    const std::size_t count = std::min(room, text.size() - used);
    std::memcpy(out, text.data() + used, count);
    used += count;
    return count;
}

// Refills the piece buffer from the file; false when the file gave less than it declared.
bool NextPiece(Body& body)
{
    // A piece's progress is reported only when it is fully handed out and the next refill starts.
    // The last piece is therefore reported by the call that finds fileSent equal to fileSize.
    if (body.bufferFilled > 0 && body.onPiece && *body.onPiece)
        (*body.onPiece)(body.fileSent, body.fileSize);
    body.bufferFilled = body.bufferUsed = 0;
    if (body.fileSent == body.fileSize)
        return true;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kTransferBuffer, body.fileSize - body.fileSent));
    std::size_t got = 0;
    // Reads until the piece is full, the file ends or a read fails. A short piece is kept, and the
    // next refill then returns false.
    while (got < want) {
        const ssize_t n = ::read(body.fd, body.buffer.get() + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // No byte at all means the file gave less than fileSize declared. The request is aborted
    // rather than sent short of its declared length.
    if (got == 0)
        return false;
    // Checked before any byte of the piece leaves: a delimiter never reaches the server.
    if (body.watch->Feed(body.buffer.get(), got)) {
        body.boundaryInFile = true;
        return false;
    }
    body.bufferFilled = got;
    body.fileSent += got;
    return true;
}

std::size_t OnRead(char* out, std::size_t size, std::size_t count, void* user)
{
    auto& body = *static_cast<Body*>(user);
    const std::size_t room = size * count;
    // Cancellation is checked on every call, so it also stops the body between pieces.
    if (body.cancel && body.cancel->IsCancelled())
        return CURL_READFUNC_ABORT;
    if (body.headUsed < body.head.size())
        return CopyOut(body.head, body.headUsed, out, room);
    // Refill when the current piece is used up and either file bytes remain or the last piece
    // still needs its progress report.
    if (body.bufferUsed == body.bufferFilled && (body.fileSent < body.fileSize || body.bufferFilled > 0)) {
        if (!NextPiece(body)) {
            // A delimiter hit is not a file failure; PostMultipart handles that case on its own.
            body.fileFailed = !body.boundaryInFile;
            return CURL_READFUNC_ABORT;
        }
    }
    if (body.bufferUsed < body.bufferFilled) {
        const std::size_t n = std::min(room, body.bufferFilled - body.bufferUsed);
        std::memcpy(out, body.buffer.get() + body.bufferUsed, n);
        body.bufferUsed += n;
        return n;
    }
    return CopyOut(body.tail, body.tailUsed, out, room);
}

std::size_t OnReply(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& body = *static_cast<Body*>(user);
    const std::size_t length = size * count;
    // strnlen stops at the first NUL of this received chunk; the full length is still returned so
    // libcurl does not treat the write as failed.
    body.reply.append(data, strnlen(data, length));
    return length;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& body = *static_cast<Body*>(user);
    // Any nonzero return makes libcurl abort the transfer.
    return body.cancel && body.cancel->IsCancelled() ? 1 : 0;
}

bool IsConnectError(CURLcode code)
{
    // These codes mean the request never got going, as opposed to failing while the body or reply
    // was in transit.
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT || code == CURLE_URL_MALFORMAT ||
           code == CURLE_FAILED_INIT || code == CURLE_OUT_OF_MEMORY;
}

// One request with `boundary`. `boundaryInFile` is set when the file turned out to hold a delimiter
// of it: the request was then ended before that piece was sent.
TransferResult PostOnce(const ApiEndpoint& endpoint, const char* path, const MultipartFields& fields, int fd,
                        std::uint64_t fileSize, const PieceProgress& onPiece, CancelToken* cancel,
                        const std::string& boundary, bool& boundaryInFile)
{
    TransferResult result;
    DelimiterWatch watch(boundary);
    Body body;
    body.head = MultipartHead(fields, boundary);
    body.tail = MultipartTail(fields, boundary);
    body.fd = fd;
    body.fileSize = fileSize;
    body.onPiece = &onPiece;
    body.cancel = cancel;
    body.watch = &watch;
    body.buffer.reset(new (std::nothrow) char[kTransferBuffer]);
    // The handle is only created when the buffer was allocated. The default result is
    // ConnectFailed, which is what either failure returns.
    CURL* curl = body.buffer ? curl_easy_init() : nullptr;
    if (curl == nullptr) {
        LOG_ERROR(kTag, "no transfer buffer or connection handle");
        return result;
    }

    curl_slist* headers = nullptr;
    for (const std::string& line : RequestHeaders(boundary))
        headers = curl_slist_append(headers, line.c_str());
    // An empty "Expect:" line keeps libcurl from adding its own Expect header.
    headers = curl_slist_append(headers, "Expect:");

    const std::string url = "http://" + endpoint.host + ":" + std::to_string(endpoint.port) + path;
    const HttpTimeouts timeouts = GetHttpTimeouts();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Our own "Accept-Encoding" line stays in its place; this only switches decoding on.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // Example: a 300-byte head, a 1000000-byte file and a 50-byte tail declare 1000350 bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(body.head.size() + fileSize + body.tail.size()));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &body);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 1048576L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &body);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    // A transfer averaging under 1 byte per second for the stall time is aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.stall.count()));
    // Keeps libcurl from using signals for its timeouts, which matters when it runs on a worker
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    const CURLcode code = curl_easy_perform(curl);
    // The status stays 0 when no reply line arrived.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    result.error = static_cast<int>(code);
    result.body = std::move(body.reply);
    // Cancellation is checked before the error kinds because an abort code alone does not tell why
    // the transfer stopped. A failed file read or an unsent tail means the body did not go out.
    // Otherwise the body went out and the reply failed.
    if (code == CURLE_OK)
        result.outcome = TransferOutcome::Answered;
    else if (cancel && cancel->IsCancelled())
        result.outcome = TransferOutcome::Cancelled;
    else if (IsConnectError(code))
        result.outcome = TransferOutcome::ConnectFailed;
    else if (body.fileFailed || body.tailUsed < body.tail.size())
        result.outcome = TransferOutcome::WriteFailed;
    else
        result.outcome = TransferOutcome::ReadFailed;
    boundaryInFile = body.boundaryInFile;
    // A delimiter hit is not logged as a warning here; the retry below logs it instead.
    if (code != CURLE_OK && !boundaryInFile)
        LOG_WARN(kTag, "%s: %s", path, curl_easy_strerror(code));
    return result;
}

// A file holding the pinned boundary goes again with a fresh one; a fresh boundary is found in a
// file only by chance, so a few tries are plenty.
constexpr int kBoundaryTries = 4;

} // namespace

TransferResult PostMultipart(const ApiEndpoint& endpoint, const char* path, const MultipartFields& fields, int fd,
                             std::uint64_t fileSize, const PieceProgress& onPiece, CancelToken* cancel)
{
    static std::once_flag s_once;
    // call_once makes the global libcurl set-up happen a single time even when several workers
    // start uploads at once.
    std::call_once(s_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // The start position is kept for a rewind. On a descriptor that cannot seek, start is negative
    // and no retry happens.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    std::string boundary = kBoundary;
    for (int tries = 1;; ++tries) {
        bool boundaryInFile = false;
        TransferResult result = PostOnce(endpoint, path, fields, fd, fileSize, onPiece, cancel, boundary, boundaryInFile);
        if (!boundaryInFile)
            return result;
        // tries counts requests made, so the fourth request that hits a delimiter gives up.
        if (tries == kBoundaryTries || start < 0 || ::lseek(fd, start, SEEK_SET) != start) {
            LOG_ERROR(kTag, "%s: the file holds every multipart boundary tried; not sent", path);
            result.outcome = TransferOutcome::WriteFailed;
            return result;
        }
        LOG_INFO(kTag, "%s: the file holds the multipart boundary; sending it again with another one", path);
        // The retry reads the file from start again, so PieceProgress counts from zero.
        boundary = FreshBoundary();
    }
}

} // namespace upload
