#pragma once
// The bytes of an upload: the multipart body around the file, the test of the server's answer and
// the paths of the follow-up calls. Pure functions, shared by the single-file and the slice uploads.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace upload {

inline constexpr const char* kBoundary = "-----------------------------67491722032265";
inline constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:22.0) Gecko/20100101 Firefox/22.0";
inline constexpr const char* kUploadPath = "/ds/ds/uploading/upload.do";
inline constexpr const char* kSlicePath = "/ds/ds/uploading/uploadm3u8.do";
inline constexpr std::size_t kTransferBuffer = 1048576;

// Limits on the values, in bytes (the sizes of the fields' fixed buffers).
inline constexpr std::size_t kMaxTypeBytes = 76;
inline constexpr std::size_t kMaxUuidBytes = 80;
inline constexpr std::size_t kMaxFileNameBytes = 961;

// The four request headers, in the order they are sent; the first names the body's boundary.
std::vector<std::string> RequestHeaders(std::string_view boundary = kBoundary);

// A boundary of the pinned one's shape (29 dashes, 14 digits) with random digits, for a file that
// holds the pinned one.
std::string FreshBoundary();

struct MultipartFields {
    std::string type;       // "category"
    int relateId = 0;       // "relativeId"
    std::string uuid;       // "uuid"
    std::string clientPath; // "clientFilename", and the file name of "fileData"
};

// Why fields cannot go into a body: a CR or LF could forge a part; a value longer than its limit.
enum class FieldProblem { None, LineBreak, TooLong };
FieldProblem CheckFields(const MultipartFields& fields);

// The file name as it goes between the quotes of the part header: '"' becomes "%22", as browsers
// write it (line breaks are refused before). Names without a quote are unchanged.
std::string QuotedFileName(std::string_view name);

// Pieces 1 to 3 (before the file's bytes) and 5 to 13 (after them).
std::string MultipartHead(const MultipartFields& fields, std::string_view boundary = kBoundary);
std::string MultipartTail(const MultipartFields& fields, std::string_view boundary = kBoundary);
// The declared body length: both texts and the file.
std::uint64_t MultipartLength(const MultipartFields& fields, std::uint64_t fileSize,
                              std::string_view boundary = kBoundary);

// Watches the file's bytes, piece by piece as they are read for sending, for a line that a
// multipart parser would take for a delimiter of `boundary`: "--" and the boundary right after a
// CR or LF, or at the very start of the file (the head ends in a line break). Such a file cannot go
// out with that boundary. Finds a delimiter split across pieces; costs one memmem per piece.
class DelimiterWatch {
public:
    explicit DelimiterWatch(std::string_view boundary);
    // Feeds the next bytes of the file; true once a delimiter has been seen in all bytes fed.
    bool Feed(const char* data, std::size_t size);
    bool Seen() const { return m_seen; }

private:
    std::string m_needle; // "--" + boundary
    std::string m_carry;  // the last bytes fed (at most the needle's size), or the head's line break
    bool m_seen = false;
};

// True when the body holds "Y" and no "N", anywhere (case-sensitive).
bool IsUploadAccepted(std::string_view body);

enum class FollowUp { Success, Failed, Cancel };
// "/ds/ds/uploading/<call>.do?category=..&relativeId=..&uuid=..", values percent-encoded.
std::string FollowUpPath(FollowUp call, const std::string& type, int relateId, const std::string& uuid);

} // namespace upload
