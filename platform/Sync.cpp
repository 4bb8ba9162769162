/*
 * Implements Event and Semaphore as a flag or counter guarded by a mutex, with a condition
 * variable to wake waiters. Each change is made under the lock before notifying, and each wait
 * rechecks the state through a predicate.
 */
#include "platform/Sync.h"

namespace platform {

Event::Event(Reset reset, InitialState initial)
    : m_set(initial == InitialState::Set)
    , m_reset(reset)
{
}

void Event::Set()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    // A manual event stays set, so every waiter may pass; an auto event is cleared by the first
    // waiter that sees it, so waking one is enough.
    if (m_reset == Reset::Manual)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void Event::ResetEvent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

bool Event::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [&] { return m_set; }))
        return false;
    if (m_reset == Reset::Auto)
        m_set = false;
    return true;
}

Semaphore::Semaphore(std::int32_t initial, std::int32_t maximum)
    : m_count(initial)
    , m_maximum(maximum)
{
}

bool Semaphore::Release(std::int32_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Comparing with the room left avoids overflowing m_count: with maximum 2 and count 2,
    // Release(1) tests 1 > 0 and fails.
    if (count <= 0 || count > m_maximum - m_count)
        return false;
    m_count += count;
    if (count == 1)
        m_changed.notify_one();
    else
        m_changed.notify_all();
    return true;
}

bool Semaphore::WaitFor(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [&] { return m_count > 0; }))
        return false;
    --m_count;
    return true;
}

std::int32_t Semaphore::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

} // namespace platform
