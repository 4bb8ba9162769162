#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// This C library's header declares the process-descriptor calls without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace platform {

namespace {

constexpr std::chrono::milliseconds kKillWait { 5000 };

} // namespace

Process::~Process()
{
    Detach();
}

Process::Process(Process&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_pidfd(std::exchange(other.m_pidfd, -1))
    , m_ownGroup(other.m_ownGroup)
    , m_exitCode(std::exchange(other.m_exitCode, std::nullopt))
{
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        Detach();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::exchange(other.m_pidfd, -1);
        m_ownGroup = other.m_ownGroup;
        m_exitCode = std::exchange(other.m_exitCode, std::nullopt);
    }
    return *this;
}

bool Process::Start(const std::string& path, const std::vector<std::string>& arguments, ProcessOptions options)
{
    if (m_pidfd >= 0)
        return false;
    std::vector<std::string> words;
    words.reserve(arguments.size() + 1);
    words.push_back(path);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling and no blocked signals, whatever ours are.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);

    pid_t pid = -1;
    int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;

    // Until we reap it the child's id cannot be reused, so the descriptor names our child.
    int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return false;
    }
    m_pid = pid;
    m_pidfd = pidfd;
    m_ownGroup = options.newSession;
    m_exitCode.reset();
    return true;
}

bool Process::Reap(int waitOptions)
{
    siginfo_t info {};
    int result;
    do {
        result = waitid(P_PIDFD, static_cast<id_t>(m_pidfd), &info, WEXITED | waitOptions);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        // Someone else reaped our child: it has ended, with an unknown status.
        if (errno == ECHILD) {
            m_exitCode = -1;
            Release();
            return true;
        }
        return false;
    }
    if (info.si_pid == 0)
        return false; // still running
    m_exitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    Release();
    return true;
}

void Process::Release()
{
    if (m_pidfd >= 0)
        close(m_pidfd);
    m_pidfd = -1;
    m_pid = -1;
}

bool Process::WaitFor(std::chrono::milliseconds timeout)
{
    if (m_pidfd < 0)
        return m_exitCode.has_value();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (Reap(WNOHANG))
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The descriptor becomes readable when the child ends.
        pollfd entry { m_pidfd, POLLIN, 0 };
        poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 1000 * 60)));
    }
}

bool Process::Kill()
{
    if (m_pidfd < 0)
        return false;
    // Still ours (running, or ended and not yet reaped)? Then neither its id nor its group's id
    // can have been reused, and signalling them is safe.
    siginfo_t info {};
    if (waitid(P_PIDFD, static_cast<id_t>(m_pidfd), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD)
        return Reap(WNOHANG);
    if (m_ownGroup)
        kill(-m_pid, SIGKILL);
    pidfd_send_signal(m_pidfd, SIGKILL, nullptr, 0);
    return WaitFor(kKillWait);
}

void Process::Detach()
{
    if (m_pidfd < 0)
        return;
    if (Reap(WNOHANG))
        return;
    int pidfd = std::exchange(m_pidfd, -1);
    m_pid = -1;
    std::thread([pidfd] {
        siginfo_t info {};
        while (waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) < 0 && errno == EINTR) {
        }
        close(pidfd);
    }).detach();
}

} // namespace platform
