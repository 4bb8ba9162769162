#pragma once
// The interface lock and its scope guard. TLock is recursive: a thread that locks it
// twice must unlock it twice.
#include <mutex>

class ILock {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual ~ILock() = default;
};

class TLock : public ILock {
public:
    TLock() = default;
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;
    void Lock() override { m_mutex.lock(); }
    void Unlock() override { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Locks on construction, unlocks on destruction; never creates or deletes the lock.
class TAutoLock {
public:
    explicit TAutoLock(ILock& lock)
        : m_lock(lock)
    {
        m_lock.Lock();
    }
    explicit TAutoLock(ILock* lock)
        : TAutoLock(*lock)
    {
    }
    virtual ~TAutoLock() { m_lock.Unlock(); }
    TAutoLock(const TAutoLock&) = delete;
    TAutoLock& operator=(const TAutoLock&) = delete;

private:
    ILock& m_lock;
};

// The process-wide TLock that guards the first use of singletons built on demand.
// It is never destroyed, so exit-time code may still take it.
TLock& ProcessSingletonLock();
