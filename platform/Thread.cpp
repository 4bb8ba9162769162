#include "platform/Thread.h"

#include "platform/CrashHandler.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

std::uint32_t GetCurrentThreadId()
{
    thread_local std::uint32_t s_id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return s_id;
}

std::uint32_t GetTickCount()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u
        + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void Sleep(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {
std::atomic<int> s_failNextStarts { 0 };
// The state of the platform::Thread running on this thread, if any.
thread_local const void* t_currentState = nullptr;
}

void Thread::FailNextStartsForTest(int count) { s_failNextStarts.store(count); }

// Shared between the Thread object and its running thread; the running thread holds its own
// reference, so it never depends on the Thread object being alive.
struct Thread::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool hasEnded = false;
    std::atomic<std::uint32_t> id { 0 };
    std::thread thread;
};

Thread::Thread() = default;

Thread::~Thread()
{
    if (!m_state)
        return;
    if (IsCurrent() || !JoinFor(std::chrono::milliseconds(0)))
        Detach();
}

bool Thread::Start(std::function<void()> body)
{
    if (m_state)
        return false;
    int failures = s_failNextStarts.load();
    while (failures > 0) {
        if (s_failNextStarts.compare_exchange_weak(failures, failures - 1))
            return false;
    }
    auto state = std::make_shared<State>();
    // Stored before the thread exists, so the new thread may read m_state (IsCurrent) safely.
    m_state = state;
    try {
        state->thread = std::thread([state, body = std::move(body)]() mutable {
            t_currentState = state.get();
            state->id.store(GetCurrentThreadId());
            {
                // The crash handler runs on this even when the body overflows the thread's stack.
                ThreadCrashStack crashStack;
                body();
                body = nullptr; // destroyed on this thread, before the end is reported
            }
            std::lock_guard<std::mutex> lock(state->mutex);
            state->hasEnded = true;
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        m_state.reset();
        return false;
    }
    return true;
}

bool Thread::JoinFor(std::chrono::milliseconds timeout)
{
    if (!m_state)
        return true;
    if (IsCurrent())
        return false;
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (!m_state->ended.wait_for(lock, timeout, [&] { return m_state->hasEnded; }))
            return false;
    }
    // The body has returned; what remains of the thread is its exit, so this join is short.
    m_state->thread.join();
    m_state.reset();
    return true;
}

void Thread::Detach()
{
    if (!m_state)
        return;
    if (m_state->thread.joinable())
        m_state->thread.detach();
    m_state.reset();
}

bool Thread::HasThread() const { return m_state != nullptr; }

bool Thread::HasEnded() const
{
    if (!m_state)
        return true;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->hasEnded;
}

bool Thread::IsCurrent() const
{
    return m_state && m_state.get() == t_currentState;
}

std::uint32_t Thread::Id() const { return m_state ? m_state->id.load() : 0; }

} // namespace platform
