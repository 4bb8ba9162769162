/*
 * Takes a non-blocking exclusive flock on a file in the program folder and leaves the descriptor
 * open, so the lock is held for as long as the process lives.
 */
#include "platform/InstanceLock.h"

#include "platform/ProgramFolder.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

InstanceLock TakeInstanceLock(const std::string& name)
{
    // Names with a slash, "." or ".." would point outside the program folder or at the folder
    // itself.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return InstanceLock::Unavailable;
    const std::string path = GetProgramFolder() + name;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return InstanceLock::Unavailable;
    int result = -1;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return InstanceLock::Created; // the descriptor stays open: the lock lives with the process
    // errno is read before close, which may change it.
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? InstanceLock::AlreadyHeld : InstanceLock::Unavailable;
}

} // namespace platform
