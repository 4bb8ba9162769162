#include "classroom/courseware/CoursewareDownload.h"

#include "platform/PrivateFile.h"
#include "runtime/Log.h"
#include "services/http/ApiHost.h"
#include "services/http/myCInternet.h"
#include "services/storage/StoragePaths.h"

#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kTag = "Courseware";
constexpr std::size_t kMaxNameBytes = 255;

bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name.size() <= kMaxNameBytes && name != "." && IsSafeFileNamePart(name);
}

} // namespace

std::optional<CoursewareAddress> ParseCoursewareAddress(const std::string& address)
{
    static const std::string kScheme = "http://";
    if (address.compare(0, kScheme.size(), kScheme) != 0)
        return std::nullopt;
    const std::size_t slash = address.find('/', kScheme.size());
    if (slash == std::string::npos)
        return std::nullopt;
    const std::string authority = address.substr(kScheme.size(), slash - kScheme.size());
    const std::optional<ApiEndpoint> endpoint = ParseApiEndpoint(authority);
    if (!endpoint)
        return std::nullopt;
    CoursewareAddress result;
    result.host = endpoint->host;
    result.port = endpoint->port;
    result.path = address.substr(slash);
    result.fileName = address.substr(address.rfind('/') + 1);
    if (!IsPlainFileName(result.fileName))
        return std::nullopt;
    return result;
}

std::optional<fs::path> DownloadCourseware(const CoursewareAddress& address, const fs::path& folder,
                                           std::uint64_t maxBytes)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error) || !platform::MakePrivateFolder(folder.string())) {
        LOG_WARN(kTag, "cannot make the courseware folder");
        return std::nullopt;
    }
    std::string temporary = (folder / ".download-XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // mode 0600
    if (fd < 0) {
        LOG_WARN(kTag, "cannot write the courseware");
        return std::nullopt;
    }
    const bool fetched = myCInternet::DownloadToFile(address.host, address.port, address.path, fd, maxBytes);
    const bool closed = ::close(fd) == 0;
    if (!fetched) {
        ::unlink(temporary.c_str());
        LOG_WARN(kTag, "courseware download failed");
        return std::nullopt;
    }
    const fs::path target = folder / address.fileName;
    // rename replaces a link at the target, never what it points at.
    if (!closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        LOG_WARN(kTag, "cannot write the courseware");
        return std::nullopt;
    }
    return target;
}
