#pragma once
// Thread services of the Win32 kernel, backed by Linux: thread ids, the 32-bit millisecond tick
// count, sleeping, and a thread object whose join is bounded.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Id of the calling thread (the kernel's thread id, never 0). Stands in for GetCurrentThreadId.
std::uint32_t GetCurrentThreadId();

// Milliseconds since an arbitrary start, wrapping every 49.7 days like GetTickCount.
std::uint32_t GetTickCount();

// Blocks the calling thread for the given milliseconds. Prefer waiting on a stop event.
void Sleep(std::uint32_t milliseconds);

// One OS thread with a bounded join. The body runs on the new thread and is destroyed there once
// it returns; the thread never touches the Thread object itself, so a Thread may be destroyed while
// its thread still runs (it is then detached, and the body must not use anything freed).
class Thread {
public:
    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread. False when a thread is still held (join it first) or when the system
    // cannot create one; then nothing runs.
    bool Start(std::function<void()> body);

    // Waits up to `timeout` for the thread to end and joins it. True when no thread is held
    // afterwards. Called from the thread itself it returns false at once.
    bool JoinFor(std::chrono::milliseconds timeout);

    // Lets a thread that did not end run on its own; no thread is held afterwards.
    void Detach();

    // A thread is held (started and not yet joined or detached).
    bool HasThread() const;
    // The held thread has returned from its body (or no thread is held).
    bool HasEnded() const;
    // The calling thread is the held thread.
    bool IsCurrent() const;
    // Id of the held thread (0 when none or before it has begun running).
    std::uint32_t Id() const;

    // Test hook: the next `count` thread creations in this process fail as if the system refused.
    static void FailNextStartsForTest(int count);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace platform
