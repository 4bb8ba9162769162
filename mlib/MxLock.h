#pragma once
// A recursive lock (the same thread may take it again) and the base of the locked containers.
#include <mutex>

#include "mlib/MxExport.h"
#include "mlib/MxObject.h"

namespace mlib {

class MLIB_API MxLock : public MxObject {
public:
    MxLock() = default;
    ~MxLock() override = default;
    MxLock(const MxLock&) = delete;
    MxLock& operator=(const MxLock&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a lock for one scope.
class MLIB_API MxAutoLock {
public:
    explicit MxAutoLock(MxLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~MxAutoLock() { m_lock.Unlock(); }
    MxAutoLock(const MxAutoLock&) = delete;
    MxAutoLock& operator=(const MxAutoLock&) = delete;

private:
    MxLock& m_lock;
};

class MLIB_API MxSyncBase {
public:
    MxSyncBase() = default;
    MxSyncBase(const MxSyncBase&) {}  // a copy gets a lock of its own
    MxSyncBase& operator=(const MxSyncBase&) { return *this; }
    virtual ~MxSyncBase() = default;

    // The lock every locked operation holds. Callers take it themselves around the unlocked
    // operations and around the use of pointers handed out by Lookup or FirstPtr.
    MxLock& GetLock() const { return m_lock; }

private:
    mutable MxLock m_lock;
};

}  // namespace mlib
