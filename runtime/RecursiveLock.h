#pragma once
// The recursive lock that guards queues, routing tables, registries and the thread pool.
// The recursion is counted here, not in the underlying mutex: the owner enters the mutex once.
#include <atomic>
#include <cstdint>
#include <mutex>

class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    // Enters the lock (blocking) unless the calling thread owns it already; counts the entry.
    void Acquire();
    // Undoes one Acquire of the calling thread; leaves the lock at the last one. A release from a
    // thread that does not own the lock changes nothing.
    void Release();

    bool IsHeldByCurrentThread() const;
    // Thread id of the owner, 0 when free.
    std::uint32_t Owner() const { return m_owner.load(std::memory_order_relaxed); }
    // Entries of the owner; read it only on the owning thread (tests).
    std::int32_t Count() const { return m_count; }

private:
    std::mutex m_mutex;
    std::atomic<std::uint32_t> m_owner { 0 };
    std::int32_t m_count = 0; // written only by the owner, inside the mutex
};

// Scope guard: acquires on construction (when the pointer is not null), releases once on
// destruction or at an earlier Release().
class RecursiveLockGuard {
public:
    explicit RecursiveLockGuard(RecursiveLock* lock);
    explicit RecursiveLockGuard(RecursiveLock& lock)
        : RecursiveLockGuard(&lock)
    {
    }
    ~RecursiveLockGuard();
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

    // Releases the guarded lock now (once; later calls and the destructor do nothing).
    void Release();

private:
    RecursiveLock* m_lock;
    bool m_held;
};
