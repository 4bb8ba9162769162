#pragma once
// Files and folders that hold the user's data (databases, logs, recordings): readable and writable
// by the user alone, whatever the process's umask, also when they existed before with wider rights.
#include <cstddef>
#include <string>

#include <sys/types.h>

namespace platform {

inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// open(2) of `path` with `flags` (O_CLOEXEC is added), creating with mode 0600 when `flags` hold
// O_CREAT; what was opened is then set to 0600. A descriptor, or -1 with errno set.
int OpenPrivateFile(const std::string& path, int flags);

// Writes all `size` bytes to `fd`, resuming after short writes and EINTR; false on an error. Calls
// only write(2), so the crash handler uses it inside its signal handler.
bool WriteAll(int fd, const void* data, std::size_t size);

// Creates the folder (its parent must exist) with mode 0700, or sets 0700 on the folder already
// there. A link in its place is not followed. False, logged by the caller, when `path` is not a
// folder of ours afterwards.
bool MakePrivateFolder(const std::string& path);

// Opens `path` read-only when it is a regular file inside `folder`: the absolute path must lie in
// the folder (as named, or as it really is), and it is opened beneath the folder without following
// any link (openat2 RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) and without waiting (a FIFO planted there
// cannot hang the open), then checked to be a regular file. The descriptor (close-on-exec) is what
// was checked, so a link swapped in afterwards changes nothing for its reader. -1 when refused.
int OpenRegularFileBeneath(const std::string& folder, const std::string& path);

} // namespace platform
