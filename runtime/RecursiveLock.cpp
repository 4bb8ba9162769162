#include "runtime/RecursiveLock.h"

#include "platform/Thread.h"

void RecursiveLock::Acquire()
{
    const std::uint32_t self = platform::GetCurrentThreadId();
    // Only this thread can have stored its own id, so a stale read by another thread merely sends
    // that thread into the mutex, where it waits.
    if (m_owner.load(std::memory_order_relaxed) != self) {
        m_mutex.lock();
        m_owner.store(self, std::memory_order_relaxed);
    }
    ++m_count;
}

void RecursiveLock::Release()
{
    if (m_owner.load(std::memory_order_relaxed) != platform::GetCurrentThreadId())
        return;
    if (--m_count == 0) {
        m_owner.store(0, std::memory_order_relaxed);
        m_mutex.unlock();
    }
}

bool RecursiveLock::IsHeldByCurrentThread() const
{
    return m_owner.load(std::memory_order_relaxed) == platform::GetCurrentThreadId();
}

RecursiveLockGuard::RecursiveLockGuard(RecursiveLock* lock)
    : m_lock(lock)
    , m_held(lock != nullptr)
{
    if (m_lock)
        m_lock->Acquire();
}

RecursiveLockGuard::~RecursiveLockGuard() { Release(); }

void RecursiveLockGuard::Release()
{
    if (!m_held)
        return;
    m_held = false;
    m_lock->Release();
}
