/*
 * Per-thread completion queues: Post and Wake may come from any thread and hold the mutex only
 * briefly, while the owning thread drains its own queue in WaitAlertable. WaitAlertable runs
 * routines outside the lock; when none are queued it sleeps on the condition variable until a
 * routine arrives, the wake count changes or the deadline passes. Queues are held through
 * shared_ptr, so one taken by another thread outlives its owner, but nothing ever runs its
 * routines then.
 */
#include "platform/CompletionQueue.h"

namespace platform {

std::shared_ptr<CompletionQueue> CompletionQueue::Current() {
    // thread_local gives each thread one queue, made on its first call; copies handed to other
    // threads keep it alive.
    thread_local const std::shared_ptr<CompletionQueue> queue = std::make_shared<CompletionQueue>();
    return queue;
}

void CompletionQueue::Post(Routine routine) {
    {
        std::lock_guard lock(m_mutex);
        m_routines.push_back(std::move(routine));
    }
    m_wake.notify_all();
}

void CompletionQueue::Wake() {
    {
        std::lock_guard lock(m_mutex);
        ++m_wakeCount;
    }
    m_wake.notify_all();
}

std::size_t CompletionQueue::PendingCount() const {
    std::lock_guard lock(m_mutex);
    return m_routines.size();
}

// Runs the routines outside the lock, so that they may post again or wait alertably themselves.
bool CompletionQueue::RunPending() {
    bool ran = false;
    // One routine is taken per pass, so routines queued by a routine that just ran are found by a
    // later pass of the same call.
    for (;;) {
        Routine routine;
        {
            std::lock_guard lock(m_mutex);
            if (m_routines.empty()) return ran;
            routine = std::move(m_routines.front());
            m_routines.pop_front();
        }
        routine();
        ran = true;
    }
}

AlertableResult CompletionQueue::WaitAlertable(const std::function<bool()>& signalled,
                                               std::optional<std::chrono::milliseconds> timeout) {
    const std::shared_ptr<CompletionQueue> queue = Current();
    const bool bounded = timeout.has_value();
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        if (queue->RunPending()) return AlertableResult::Completion;
        if (signalled && signalled()) return AlertableResult::Signalled;
        std::unique_lock lock(queue->m_mutex);
        const unsigned long wakes = queue->m_wakeCount;
        auto ready = [&] { return !queue->m_routines.empty() || queue->m_wakeCount != wakes; };
        if (bounded) {
            if (!queue->m_wake.wait_until(lock, deadline, ready)) return AlertableResult::TimedOut;
        } else {
            queue->m_wake.wait(lock, ready);
        }
    }
}

AlertableResult CompletionQueue::SleepAlertable(std::optional<std::chrono::milliseconds> timeout) {
    return WaitAlertable(nullptr, timeout);
}

}  // namespace platform
