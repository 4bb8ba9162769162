#pragma once
// The capture library's locks and scope guards. A copy of a lock is a new, free lock; guards cannot
// be copied (each unlocks once when destroyed).
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "mediacapture/source/TDXTypes.h"

namespace TDXCapture {

class TDXCAPTURE_API IDXLocker {
 public:
  virtual void Locked() = 0;
  virtual void UnLocked() = 0;

 protected:
  ~IDXLocker() = default;
};

// Re-entrant: the owning thread may lock again and unlocks as often as it locked.
class TDXCAPTURE_API TDXLocker : public IDXLocker {
 public:
  TDXLocker() = default;
  TDXLocker(const TDXLocker&) {}
  TDXLocker& operator=(const TDXLocker&) { return *this; }
  virtual ~TDXLocker() = default;

  void Locked() override { m_mutex.lock(); }
  void UnLocked() override { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

// Locks at construction, unlocks once at destruction; a null locker makes it do nothing.
class TDXCAPTURE_API TDXAutoLocker {
 public:
  TDXAutoLocker() = default;
  explicit TDXAutoLocker(TDXLocker* locker) : m_locker(locker) { Locked(); }
  TDXAutoLocker(const TDXAutoLocker&) = delete;
  TDXAutoLocker& operator=(const TDXAutoLocker&) = delete;
  virtual ~TDXAutoLocker() { UnLocked(); }

  virtual void Locked() {
    if (m_locker) m_locker->Locked();
  }
  virtual void UnLocked() {
    if (m_locker) m_locker->UnLocked();
  }

 private:
  TDXLocker* m_locker = nullptr;
};

// A recursive mutex that knows its owner; Unlocked from another thread is ignored.
class TDXCAPTURE_API TDXMutex {
 public:
  TDXMutex() = default;
  TDXMutex(const TDXMutex&) {}
  TDXMutex& operator=(const TDXMutex&) { return *this; }
  ~TDXMutex() = default;

  void Locked() { RecursiveLocked(); }
  std::int16_t TryLocked() { return RecursiveTryLocked(); }
  void Unlocked() { RecursiveUnlocked(); }

 protected:
  void RecursiveLocked();
  std::int16_t RecursiveTryLocked();
  void RecursiveUnlocked();

 private:
  std::mutex m_section;
  std::thread::id m_owner;  // default id when free
  std::uint32_t m_count = 0;
};

class TDXCAPTURE_API TDXMutexLocker {
 public:
  explicit TDXMutexLocker(TDXMutex* mutex) : m_mutex(mutex) { Locked(); }
  TDXMutexLocker(const TDXMutexLocker&) = delete;
  TDXMutexLocker& operator=(const TDXMutexLocker&) = delete;
  ~TDXMutexLocker() { Unlock(); }

  void Locked() {
    if (m_mutex) m_mutex->Locked();
  }
  void Unlock() {
    if (m_mutex) m_mutex->Unlocked();
  }

 private:
  TDXMutex* m_mutex;
};

struct TDXCAPTURE_API MULTI_READ_SINGLE_WRITE_LOCK {
  std::int32_t ReaderCount = 0;
  bool Writing = false;
  std::mutex Section;
  std::condition_variable Changed;
};

// Many readers or one writer. AddRead waits while a writer holds the lock; EnableWrite (and Locked)
// waits until no reader and no writer holds it.
class TDXCAPTURE_API TDXMReadSWriteLocker : public IDXLocker {
 public:
  TDXMReadSWriteLocker() { Create(); }
  TDXMReadSWriteLocker(const TDXMReadSWriteLocker&) : TDXMReadSWriteLocker() {}
  TDXMReadSWriteLocker& operator=(const TDXMReadSWriteLocker&) { return *this; }
  virtual ~TDXMReadSWriteLocker() { Destroy(); }

  void Create();
  void Destroy();
  void AddRead();
  void DecRead();
  std::int32_t GetRead();
  bool GetWrite();
  void DisableWrite();
  void EnableWrite();
  // Turns the caller's read hold into the write hold.
  void ReadToWrite();

  void Locked() override { EnableWrite(); }
  void UnLocked() override { DisableWrite(); }

 private:
  MULTI_READ_SINGLE_WRITE_LOCK m_lock;
};

}  // namespace TDXCapture
