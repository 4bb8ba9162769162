// A stand-in for the outside updater ("Update" in the program folder), which every start of the
// program runs. It updates nothing: it records its run as one line
//   run pid P args N fds D...
// (its process id, how many arguments it got after its name, and the descriptors it found open) to
// standard output and, when MELNO_UPDATE_LOG names a file, appended to that file. When
// MELNO_UPDATE_STAY_MS is set it then stays up to that many milliseconds (at most 60000), ending
// early on SIGTERM or SIGINT, as a long download would.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::string OpenDescriptors()
{
    std::string list;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return list;
    const int own = dirfd(folder);
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        if (std::atoi(entry->d_name) == own)
            continue;
        list += list.empty() ? "" : ",";
        list += entry->d_name;
    }
    closedir(folder);
    return list;
}

} // namespace

int main(int argc, char**)
{
    // The run is recorded only after its line is complete, so a reader never sees half of it.
    const std::string line = "run pid " + std::to_string(getpid()) + " args " + std::to_string(argc - 1) + " fds "
        + OpenDescriptors() + "\n";
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    if (const char* path = std::getenv("MELNO_UPDATE_LOG")) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                std::fprintf(stderr, "Update: cannot record the run in %s\n", path);
            close(fd);
        }
    }
    if (const char* stay = std::getenv("MELNO_UPDATE_STAY_MS")) {
        long ms = std::strtol(stay, nullptr, 10);
        ms = ms < 0 ? 0 : (ms > 60000 ? 60000 : ms);
        timespec timeout { ms / 1000, (ms % 1000) * 1000000L };
        while (sigtimedwait(&stopSignals, nullptr, &timeout) < 0 && errno == EINTR) {
        }
    }
    return 0;
}
