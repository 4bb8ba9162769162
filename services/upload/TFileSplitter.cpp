/*
 * Splits a source file into numbered part files. SplitFileIntoParts checks the path and opens it
 * without following links or blocking, then SplitOpenFile takes a non-blocking shared lock. It
 * reads chunks no larger than the buffer or the room left in the current part, and appends each
 * chunk through AppendToFile. The part number advances whenever the current part reaches partSize.
 * The output folder is made only after bytes were read, so an empty source leaves no folder.
 */
#include "services/upload/TFileSplitter.h"

#include "runtime/StringUtil.h"

#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// Closes the wrapped descriptor on every return path; copying is deleted so that it is closed only
// once.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// "lesson.mp4" gives "mp4", "noext" gives "" and "a.tar.gz" gives "gz". The file name is taken
// first, so a dot in a folder name is ignored.
std::string ExtensionOf(const std::string& path)
{
    const std::string name = GetFileNameFromPath(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

} // namespace

// One buffer of kBufferSize bytes (8 MiB) per splitter, reused for every chunk.
TFileSplitter::TFileSplitter()
    : m_buffer(new std::uint8_t[kBufferSize])
{
}

bool AppendToFile(const std::string& path, const std::uint8_t* bytes, std::size_t count)
{
    // O_APPEND makes an existing part grow rather than be overwritten, so a second run into the
    // same folder adds to old parts.
    FileDescriptor fd(platform::OpenPrivateFile(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW));
    if (fd.Get() < 0)
        return false;
    return platform::WriteAll(fd.Get(), bytes, count);
}

bool TFileSplitter::SplitFileIntoParts(const std::string& sourcePath)
{
    struct stat info {};
    // stat follows links, so a link to a regular file passes this check. A folder is reported as
    // missing, not as unreadable.
    if (::stat(sourcePath.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        status = kSourceMissing;
        return false;
    }
    // O_NOFOLLOW refuses the link that stat let through, and O_NONBLOCK keeps a FIFO from waiting
    // for a writer. fstat then checks the file actually opened.
    FileDescriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (source.Get() < 0 || ::fstat(source.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        status = kSourceUnreadable;
        return false;
    }
    return SplitOpenFile(source.Get(), sourcePath);
}

bool TFileSplitter::SplitOpenFile(int source, const std::string& sourceName)
{
    // LOCK_NB makes a held exclusive lock fail at once instead of waiting for the writer.
    if (::flock(source, LOCK_SH | LOCK_NB) != 0) {
        status = kSourceUnreadable; // the recorder still writes it
        return false;
    }
    const std::string extension = ExtensionOf(sourceName);
    const std::size_t readSize = std::min<std::size_t>(partSize, kBufferSize);
    std::uint64_t partNumber = 1;
    std::uint64_t partBytes = 0;
    for (;;) {
        // A short read never lets a part grow past its size.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(readSize, partSize - partBytes));
        const ssize_t got = ::read(source, m_buffer.get(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            status = kSourceUnreadable;
            return false;
        }
        if (got == 0) {
            status = kDone;
            return true;
        }
        // Trailing slashes are stripped before making the folder, keeping a lone "/". A folder
        // that cannot be made shows up as a failed append below.
        std::string created = folder;
        while (created.size() > 1 && created.back() == '/')
            created.pop_back();
        platform::MakePrivateFolder(created);
        // Example: folder "out/", partNumber 3 and extension "mp4" give "out/3.mp4".
        const std::string part = folder + std::to_string(partNumber) + "." + extension;
        if (!AppendToFile(part, m_buffer.get(), static_cast<std::size_t>(got))) {
            status = kPartWriteFailed;
            return false;
        }
        partBytes += static_cast<std::uint64_t>(got);
        // Example: 10485763 bytes with 5242880-byte parts fill part 1 and part 2, then put the
        // last 3 bytes into part 3.
        if (partBytes >= partSize) {
            ++partNumber;
            partBytes = 0;
        }
    }
}
