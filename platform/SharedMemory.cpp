#include "platform/SharedMemory.h"

#include "platform/ProgramFolder.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Users and clean-up. Every user holds a shared open-file-description lock on byte 1 of the block's
// file for as long as it keeps the block open; opening and closing take an exclusive lock on byte 0
// for the few steps in between. A closer that can turn its byte-1 lock exclusive is the last user
// and removes the name; an opener that can do the same finds no live user (a block left by a crashed
// process) and clears it. Open-file-description locks belong to one open() each, so two users in
// one process count as two, and the kernel drops them when a process dies.

namespace platform {
namespace {

std::string MakeSystemName(const std::string& scope, const std::string& name)
{
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a of the scope
    for (unsigned char c : scope) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    std::string result = std::string("/melno.") + hex + ".";
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            result.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            result += escaped;
        }
    }
    return result;
}

bool LockByte(int fd, short type, off_t byte, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

constexpr off_t kGuardByte = 0;
constexpr off_t kUsersByte = 1;

} // namespace

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, std::size_t size, Mode mode)
{
    return OpenScoped(GetProgramFolder(), name, size, mode);
}

std::unique_ptr<SharedMemory> SharedMemory::OpenScoped(const std::string& scope, const std::string& name,
                                                       std::size_t size, Mode mode)
{
    if (size == 0)
        return nullptr;
    const std::string systemName = MakeSystemName(scope, name);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int flags = O_RDWR | O_CLOEXEC | (mode == Mode::OpenOrCreate ? O_CREAT : 0);
        const int fd = ::shm_open(systemName.c_str(), flags, 0600);
        if (fd < 0)
            return nullptr;
        if (!LockByte(fd, F_WRLCK, kGuardByte, true)) {
            ::close(fd);
            return nullptr;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            ::close(fd);
            return nullptr;
        }
        if (info.st_nlink == 0) { // the last user removed this one while we waited: open anew
            ::close(fd);
            continue;
        }
        const bool alone = LockByte(fd, F_WRLCK, kUsersByte, false);
        if (alone && mode == Mode::OpenExisting) {
            ::shm_unlink(systemName.c_str()); // left by a crashed process
            ::close(fd);
            return nullptr;
        }
        bool ok = true;
        if (alone)
            ok = ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        else if (static_cast<std::size_t>(info.st_size) < size)
            ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        void* data = ok ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (data == MAP_FAILED || !LockByte(fd, F_RDLCK, kUsersByte, true)) {
            if (data != MAP_FAILED)
                ::munmap(data, size);
            if (alone)
                ::shm_unlink(systemName.c_str());
            ::close(fd);
            return nullptr;
        }
        LockByte(fd, F_UNLCK, kGuardByte, false);
        std::unique_ptr<SharedMemory> block(new SharedMemory());
        block->m_fd = fd;
        block->m_data = data;
        block->m_size = size;
        block->m_existed = !alone;
        block->m_systemName = systemName;
        return block;
    }
    return nullptr;
}

SharedMemory::~SharedMemory()
{
    if (m_data)
        ::munmap(m_data, m_size);
    if (m_fd < 0)
        return;
    if (LockByte(m_fd, F_WRLCK, kGuardByte, true)) {
        if (LockByte(m_fd, F_WRLCK, kUsersByte, false))
            ::shm_unlink(m_systemName.c_str());
    }
    ::close(m_fd); // drops every lock of this description
}

} // namespace platform
