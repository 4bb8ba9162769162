#pragma once
// The crash handler: on SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT it writes "crash.dmp" in the
// program folder, then lets the signal end the process as it would have without us (default action,
// the signal raised again, so a core dump and the exit status stay what they were).
//
// The dump is text and holds no memory contents (thread stacks may hold passwords): the signal, its
// code, the fault address, the instruction pointer, the process and the crashing thread (and the
// sender for a signal sent by another process), a backtrace and the program's mappings, from which
// the backtrace's addresses can be resolved later. An older dump is unlinked first; the new one is
// created with O_EXCL, O_NOFOLLOW and mode 0600. When it cannot be created nothing else changes.
//
// The handler runs on an alternate signal stack where the thread has one, so a stack overflow is
// caught too: InstallCrashHandler gives the calling thread one, platform::Thread gives one to every
// thread it starts. Threads started otherwise (std::thread, libraries) have none: a stack overflow
// there ends the process without a dump, any other crash there is still written.
#include <cstddef>

namespace platform {

// Installs the handler for the whole process and gives the calling thread an alternate stack. The
// dump's path is the program folder as it is now; the backtrace machinery is loaded here, so that
// the handler itself never allocates. Calling it again changes nothing.
void InstallCrashHandler();

// True once InstallCrashHandler has run.
bool CrashHandlerInstalled();

// An alternate signal stack for the calling thread, removed again by the destructor, which runs on
// the same thread. Nothing happens when the thread already has one.
class ThreadCrashStack {
public:
    ThreadCrashStack();
    ~ThreadCrashStack();
    ThreadCrashStack(const ThreadCrashStack&) = delete;
    ThreadCrashStack& operator=(const ThreadCrashStack&) = delete;

private:
    void* m_mapping = nullptr;
    std::size_t m_mappingSize = 0;
};

} // namespace platform
