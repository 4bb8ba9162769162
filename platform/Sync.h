#pragma once
// Events and semaphores of the Win32 kernel (unnamed, within one process). Every wait is bounded by
// a time-out given by the caller.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

enum class Reset { Manual, Auto };
enum class InitialState { Clear, Set };

class Event {
public:
    explicit Event(Reset reset = Reset::Manual, InitialState initial = InitialState::Clear);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void ResetEvent();
    bool IsSet() const;
    // True when the event was (or became) set within the time-out; an auto-reset event is
    // cleared by the wait that sees it.
    bool WaitFor(std::chrono::milliseconds timeout);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set;
    const Reset m_reset;
};

class Semaphore {
public:
    static constexpr std::int32_t kMaximum = 0x7FFFFFFF;
    explicit Semaphore(std::int32_t initial = 0, std::int32_t maximum = kMaximum);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds `count`; false (and no change) when the count would pass the maximum.
    bool Release(std::int32_t count = 1);
    // Takes one unit when one is available within the time-out.
    bool WaitFor(std::chrono::milliseconds timeout);
    std::int32_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::int32_t m_count;
    const std::int32_t m_maximum;
};

} // namespace platform
