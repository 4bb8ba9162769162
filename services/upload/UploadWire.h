#pragma once
// The bytes of an upload: the multipart body around the file, the test of the server's answer and
// the paths of the follow-up calls. Pure functions, shared by the single-file and the slice uploads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The four request headers, in the order they are sent.
inline constexpr const char* kRequestHeaders[] = {
    "Content-Type: multipart/form-data; boundary=-----------------------------67491722032265",
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
    "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3",
    "Accept-Encoding: gzip, deflate",
};

struct MultipartFields {
    std::string type;       // "category"
    int relateId = 0;       // "relativeId"
    std::string uuid;       // "uuid"
    std::string clientPath; // "clientFilename", and the file name of "fileData"
};

// Why fields cannot go into a body: a CR or LF could forge a part; a value longer than its limit.
enum class FieldProblem { None, LineBreak, TooLong };
FieldProblem CheckFields(const MultipartFields& fields);

// Pieces 1 to 3 (before the file's bytes) and 5 to 13 (after them).
std::string MultipartHead(const MultipartFields& fields);
std::string MultipartTail(const MultipartFields& fields);
// The declared body length: both texts and the file.
std::uint64_t MultipartLength(const MultipartFields& fields, std::uint64_t fileSize);

// True when the body holds "Y" and no "N", anywhere (case-sensitive).
bool IsUploadAccepted(std::string_view body);

enum class FollowUp { Success, Failed, Cancel };
// "/ds/ds/uploading/<call>.do?category=..&relativeId=..&uuid=..", values percent-encoded.
std::string FollowUpPath(FollowUp call, const std::string& type, int relateId, const std::string& uuid);

} // namespace upload
