#pragma once
// One multipart POST over libcurl: HTTP/1.0, the upload user agent, the four request headers in
// order, the declared Content-Length and the body streamed from the program's own read loop (1 MiB
// pieces of the file, progress after each piece). A compressed reply is decoded before it is judged.
// Runs on the calling (worker) thread and blocks it for the whole transfer; a set CancelToken ends
// it within about a second.
#include "services/http/ApiHost.h"
#include "services/upload/CancelToken.h"
#include "services/upload/UploadWire.h"

#include <cstdint>
#include <functional>
#include <string>

namespace upload {

enum class TransferOutcome {
    Answered,      // the reply was read: see status and body
    ConnectFailed, // the connection or the request could not be opened or started
    WriteFailed,   // sending the body failed (connection lost, file shrank or unreadable)
    ReadFailed,    // the reply could not be read
    Cancelled,     // the token was set
};

struct TransferResult {
    TransferOutcome outcome = TransferOutcome::ConnectFailed;
    long status = 0;  // the reply's HTTP status; 0 when none was received
    std::string body; // the reply body as text, each received piece up to its first NUL
    int error = 0;    // libcurl's code
};

// Called after each piece of the file has been handed to the connection: bytes of the file sent so
// far and the file's size.
using PieceProgress = std::function<void(std::uint64_t sent, std::uint64_t total)>;

// Sends head, `fileSize` bytes read from `fd` (from its current position), and tail. The pinned
// boundary is used unless the file turns out, while it is read, to hold a delimiter line of it: the
// request is then ended before that piece is sent and the file goes again, from its start position
// (progress starts over), with a fresh boundary it does not hold. WriteFailed when no boundary
// worked or the position cannot be restored.
TransferResult PostMultipart(const ApiEndpoint& endpoint, const char* path, const MultipartFields& fields, int fd,
                             std::uint64_t fileSize, const PieceProgress& onPiece, CancelToken* cancel);

} // namespace upload
