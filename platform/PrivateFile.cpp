/*
 * Creates and opens the user's files and folders with owner-only modes, writes buffers in full,
 * and opens a named file only when it resolves to a regular file beneath a given folder. Modes are
 * set with fchmod on the opened descriptor, not by path, so the change lands on exactly what was
 * opened. OpenRegularFileBeneath first checks lexically that the path lies under the folder. It
 * then has the kernel enforce that through openat2 from a folder descriptor, and finally checks
 * the type of what was opened.
 */
#include "platform/PrivateFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

int OpenPrivateFile(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, kPrivateFileMode);
    if (fd < 0)
        return -1;
    // The umask only narrows the creation mode, and an existing file keeps its own: set it outright.
    if (::fchmod(fd, kPrivateFileMode) != 0) {
        // close may overwrite errno, so fchmod's error is saved and put back for the caller.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A zero return for a nonzero size counts as failure, so the loop cannot spin forever
        // without progress.
        if (written <= 0)
            return false;
        // A short write advances past what was taken: 10 bytes with 4 written leaves 6 bytes for
        // the next call.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool MakePrivateFolder(const std::string& path)
{
    // EEXIST is accepted so that a folder already there is tightened too; a non-folder in its
    // place fails at the open below.
    if (::mkdir(path.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return false;
    // O_NOFOLLOW makes a symlink in place of the folder fail here, so fchmod never reaches the
    // link's target.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, kPrivateFolderMode) == 0;
    ::close(fd);
    return ok;
}

int OpenRegularFileBeneath(const std::string& folder, const std::string& path)
{
    // A relative path is refused, and so is an embedded NUL, which c_str would silently cut off.
    if (folder.empty() || path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return -1;
    // The part beneath the folder, as the folder is named or as it really is.
    const std::filesystem::path file{path};
    std::error_code error;
    std::filesystem::path relative = file.lexically_relative(folder);
    // With folder "/data/x" linked to "/srv/x" and path "/srv/x/a.db", the lexical result is
    // "../../srv/x/a.db"; retrying against the canonical "/srv/x" gives "a.db".
    if (relative.empty() || *relative.begin() == "..") {
        const auto real = std::filesystem::canonical(folder, error);
        relative = error ? std::filesystem::path() : file.lexically_relative(real);
    }
    // "." means the path names the folder itself, which is no file beneath it.
    if (relative.empty() || *relative.begin() == ".." || relative == ".")
        return -1;

    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return -1;
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // The kernel rejects any resolution step that leaves the folder, including ".." and absolute
    // links.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const int fd = static_cast<int>(::syscall(SYS_openat2, folderFd, relative.c_str(), &how, sizeof how));
    ::close(folderFd);
    if (fd < 0)
        return -1;
    struct stat info {};
    // fstat checks the opened object itself, so no later rename or swap of the path can affect the
    // result.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag is cleared for readers that expect blocking reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace platform
