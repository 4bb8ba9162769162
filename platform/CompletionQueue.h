#pragma once
// A per-thread queue of completion routines, standing in for Win32 user APCs: any thread may post
// a routine to a thread's queue, and the routines run on that thread only, inside one of its
// alertable waits. A routine posted to a thread that has ended is dropped.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

// Results of an alertable wait, with the Win32 values.
enum class AlertableResult : unsigned int {
    Signalled = 0,     // the condition became true before any routine was queued
    Completion = 192,  // one or more completion routines ran
    TimedOut = 258,
};

class CompletionQueue {
public:
    using Routine = std::function<void()>;

    // The calling thread's queue, made on first use and kept until the thread ends.
    static std::shared_ptr<CompletionQueue> Current();

    // Any thread. The routine runs later on the queue's thread, inside an alertable wait.
    void Post(Routine routine);
    // Any thread. Makes a waiting owner re-check its condition.
    void Wake();

    // The calling thread's alertable wait: runs every queued routine (and those they queue) and
    // returns Completion when there were any; otherwise waits until a routine arrives, until
    // signalled() is true after a Wake, or until the timeout (none: no limit).
    static AlertableResult WaitAlertable(const std::function<bool()>& signalled,
                                         std::optional<std::chrono::milliseconds> timeout);
    // An alertable sleep: Completion when routines ran, TimedOut when the time passed.
    static AlertableResult SleepAlertable(std::optional<std::chrono::milliseconds> timeout);

    // Routines waiting to run (for tests and diagnostics).
    std::size_t PendingCount() const;

private:
    bool RunPending();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Routine> m_routines;
    unsigned long m_wakeCount = 0;
};

}  // namespace platform
