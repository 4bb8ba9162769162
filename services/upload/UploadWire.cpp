#include "services/upload/UploadWire.h"

#include "services/http/UrlEncode.h"

#include "runtime/StringUtil.h"

namespace upload {

namespace {

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

} // namespace

FieldProblem CheckFields(const MultipartFields& fields)
{
    if (HasLineBreak(fields.type) || HasLineBreak(fields.uuid) || HasLineBreak(fields.clientPath))
        return FieldProblem::LineBreak;
    if (fields.type.size() > kMaxTypeBytes || fields.uuid.size() > kMaxUuidBytes ||
        GetFileNameFromPath(fields.clientPath).size() > kMaxFileNameBytes)
        return FieldProblem::TooLong;
    return FieldProblem::None;
}

std::string MultipartHead(const MultipartFields& fields)
{
    return std::string("--") + kBoundary + "\r\n" + "Content-Disposition: form-data; name=\"fileData\"; filename=\"" +
           GetFileNameFromPath(fields.clientPath) + "\"\r\n" + "Content-Type: application/octet-stream\r\n\r\n";
}

std::string MultipartTail(const MultipartFields& fields)
{
    const std::string separator = std::string("\r\n--") + kBoundary + "\r\n";
    return separator + "Content-Disposition: form-data; name=\"category\"\r\n\r\n" + fields.type + separator +
           "Content-Disposition: form-data; name=\"relativeId\"\r\n\r\n" + std::to_string(fields.relateId) +
           separator + "Content-Disposition: form-data; name=\"uuid\"\r\n\r\n" + fields.uuid + separator +
           "Content-Disposition: form-data; name=\"clientFilename\"\r\n\r\n" + fields.clientPath + "\r\n--" +
           kBoundary + "--\r\n";
}

std::uint64_t MultipartLength(const MultipartFields& fields, std::uint64_t fileSize)
{
    return MultipartHead(fields).size() + fileSize + MultipartTail(fields).size();
}

bool IsUploadAccepted(std::string_view body)
{
    return body.find('Y') != std::string_view::npos && body.find('N') == std::string_view::npos;
}

std::string FollowUpPath(FollowUp call, const std::string& type, int relateId, const std::string& uuid)
{
    const char* name = call == FollowUp::Success ? "uploadSuccess" : call == FollowUp::Failed ? "uploadfailed" : "cancelUpload";
    return std::string("/ds/ds/uploading/") + name + ".do?category=" + PercentEncode(type) +
           "&relativeId=" + std::to_string(relateId) + "&uuid=" + PercentEncode(uuid);
}

} // namespace upload
