/*
 * Builds the bytes of a multipart upload around a file's contents and judges the server's reply.
 * RequestHeaders names the boundary that MultipartHead and MultipartTail write, so all three must
 * be given the same one. FreshBoundary supplies another boundary when DelimiterWatch, fed the file
 * as it is read, finds a line that would end the file part early. Head and tail paste the values
 * in as they are, apart from quotes in the file name, and CheckFields guards against that.
 */
#include "services/upload/UploadWire.h"

#include "services/http/UrlEncode.h"

#include "runtime/StringUtil.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace upload {

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// True when `needle` occurs in `text` at an index of at least `from` whose preceding byte is a line
// break; the byte before index 0 is `before`.
bool HasDelimiter(std::string_view text, std::string_view needle, std::size_t from, char before)
{
    // A hit without a line break before it moves the search one byte past it. Example: in
    // "x--B\n--B" with needle "--B", the hit at 1 follows 'x', so the search resumes at 2, and the
    // hit at 5 follows '\n'.
    while (from + needle.size() <= text.size()) {
        const void* hit = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
        if (hit == nullptr)
            return false;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        if (IsLineBreak(at == 0 ? before : text[at - 1]))
            return true;
        from = at + 1;
    }
    return false;
}

} // namespace

std::vector<std::string> RequestHeaders(std::string_view boundary)
{
    return {"Content-Type: multipart/form-data; boundary=" + std::string(boundary),
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
            "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3", "Accept-Encoding: gzip, deflate"};
}

std::string FreshBoundary()
{
    // Each thread has its own generator, seeded once, so concurrent uploads never share its state.
    static thread_local std::mt19937_64 s_random{std::random_device{}()};
    std::string boundary(29, '-');
    // Keeps the 29 dashes, appends 14 digits, and draws again if the result equals the pinned
    // boundary.
    do {
        boundary.resize(29);
        std::uniform_int_distribution<int> digit(0, 9);
        for (int i = 0; i < 14; ++i)
            boundary += static_cast<char>('0' + digit(s_random));
    } while (boundary == kBoundary);
    return boundary;
}

std::string QuotedFileName(std::string_view name)
{
    std::string quoted;
    quoted.reserve(name.size());
    for (const char c : name) {
        if (c == '"')
            quoted += "%22";
        else
            quoted += c;
    }
    return quoted;
}

DelimiterWatch::DelimiterWatch(std::string_view boundary) : m_needle("--" + std::string(boundary)), m_carry("\n") {}

bool DelimiterWatch::Feed(const char* data, std::size_t size)
{
    if (m_seen || size == 0)
        return m_seen;
    const std::string_view piece(data, size);
    // A delimiter that starts in the carried bytes and ends in this piece; index 0 of the carry is
    // never a start (a delimiter there would have been complete, and found, before).
    std::string seam = m_carry;
    seam.append(piece.substr(0, m_needle.size()));
    // The piece check takes the carry's last byte as the byte before the piece; on the first feed
    // that byte is the head's line break.
    m_seen = HasDelimiter(seam, m_needle, 1, '\0') || HasDelimiter(piece, m_needle, 0, m_carry.back());
    // The carry keeps the last needle-length bytes. For the pinned boundary the needle is 45
    // bytes, so after a first 10-byte piece the carry is 11 bytes, and once it passes 45 bytes it
    // loses its oldest ones.
    if (size >= m_needle.size()) {
        m_carry.assign(piece.substr(size - m_needle.size()));
    } else {
        m_carry.append(piece);
        if (m_carry.size() > m_needle.size())
            m_carry.erase(0, m_carry.size() - m_needle.size());
    }
    return m_seen;
}

FieldProblem CheckFields(const MultipartFields& fields)
{
    // Line breaks are checked first, so a value that is both too long and broken reports
    // LineBreak. The name limit covers only the file name taken from the path.
    if (HasLineBreak(fields.type) || HasLineBreak(fields.uuid) || HasLineBreak(fields.clientPath))
        return FieldProblem::LineBreak;
    if (fields.type.size() > kMaxTypeBytes || fields.uuid.size() > kMaxUuidBytes ||
        GetFileNameFromPath(fields.clientPath).size() > kMaxFileNameBytes)
        return FieldProblem::TooLong;
    return FieldProblem::None;
}

std::string MultipartHead(const MultipartFields& fields, std::string_view boundary)
{
    return "--" + std::string(boundary) + "\r\n" + "Content-Disposition: form-data; name=\"fileData\"; filename=\"" +
           QuotedFileName(GetFileNameFromPath(fields.clientPath)) + "\"\r\n" +
           "Content-Type: application/octet-stream\r\n\r\n";
}

std::string MultipartTail(const MultipartFields& fields, std::string_view boundary)
{
    // The leading CRLF ends the file part, and the final delimiter carries the closing "--".
    const std::string separator = "\r\n--" + std::string(boundary) + "\r\n";
    return separator + "Content-Disposition: form-data; name=\"category\"\r\n\r\n" + fields.type + separator +
           "Content-Disposition: form-data; name=\"relativeId\"\r\n\r\n" + std::to_string(fields.relateId) +
           separator + "Content-Disposition: form-data; name=\"uuid\"\r\n\r\n" + fields.uuid + separator +
           "Content-Disposition: form-data; name=\"clientFilename\"\r\n\r\n" + fields.clientPath + "\r\n--" +
           std::string(boundary) + "--\r\n";
}

std::uint64_t MultipartLength(const MultipartFields& fields, std::uint64_t fileSize, std::string_view boundary)
{
    // Both texts are built only to be measured; the 64-bit sum declares a file over 4 GiB whole.
    return MultipartHead(fields, boundary).size() + fileSize + MultipartTail(fields, boundary).size();
}

bool IsUploadAccepted(std::string_view body)
{
    // "xYz" is accepted; "YN", "" and the lowercase "y" are not.
    return body.find('Y') != std::string_view::npos && body.find('N') == std::string_view::npos;
}

std::string FollowUpPath(FollowUp call, const std::string& type, int relateId, const std::string& uuid)
{
    // Any call other than Success and Failed maps to cancelUpload. Percent-encoding keeps a value
    // such as "a&uuid=b" from adding a key.
    const char* name = call == FollowUp::Success ? "uploadSuccess" : call == FollowUp::Failed ? "uploadfailed" : "cancelUpload";
    return std::string("/ds/ds/uploading/") + name + ".do?category=" + PercentEncode(type) +
           "&relativeId=" + std::to_string(relateId) + "&uuid=" + PercentEncode(uuid);
}

} // namespace upload
