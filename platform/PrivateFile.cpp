#include "platform/PrivateFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenPrivateFile(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return -1;
    // The umask only narrows the creation mode, and an existing file keeps its own: set it outright.
    if (::fchmod(fd, kPrivateFileMode) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool MakePrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, kPrivateFolderMode) == 0;
    ::close(fd);
    return ok;
}

} // namespace platform
