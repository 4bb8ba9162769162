#pragma once
// Child programs, started without a shell: the stand-in for CreateProcess and its process handle.
//
// A started program inherits our standard input, output and error and nothing else (every other
// descriptor is closed in the child). The object holds the child through a process descriptor, so a
// signal reaches only the program it started, never a process that later got the same id; once the
// child has been reaped nothing is signalled any more. Every wait is bounded by the caller.
//
// One thread at a time per object. Destroying a Process whose program still runs detaches it.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform {

struct ProcessOptions {
    // The child leads its own session and process group (it survives our terminal and its group
    // can be ended as a whole by Kill).
    bool newSession = false;
};

class Process {
public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Runs the program at `path` (no PATH search, no shell) with `arguments` after argv[0] (which
    // is `path`) and our environment. False, with nothing started, when a program is still held or
    // the program cannot be started (missing, not executable).
    bool Start(const std::string& path, const std::vector<std::string>& arguments = {},
               ProcessOptions options = {});

    // True while a started program is held (running or ended but not waited for).
    bool IsStarted() const { return m_pidfd >= 0; }
    // The child's process id while held, -1 otherwise. Only for logs and for identifying windows:
    // signal through Kill.
    pid_t Id() const { return m_pidfd >= 0 ? m_pid : -1; }

    // Waits up to `timeout` for the program to end and reaps it. True when it has ended; then the
    // exit code is known and the object holds nothing.
    bool WaitFor(std::chrono::milliseconds timeout);

    // Ends the program with SIGKILL (its whole process group when it leads its own session) and
    // reaps it. True when it has ended; false when nothing is held.
    bool Kill();

    // Lets the program run on; it is reaped in the background when it ends. The object holds
    // nothing afterwards.
    void Detach();

    // The exit status once ended: the exit code, or 128 + the signal number for a program ended by
    // a signal. Empty while running or when nothing was started.
    std::optional<int> ExitCode() const { return m_exitCode; }

private:
    bool Reap(int waitOptions);
    void Release();

    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_ownGroup = false;
    std::optional<int> m_exitCode;
};

} // namespace platform
