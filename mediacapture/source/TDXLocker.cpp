/*
 * Implements the owner-tracking recursive mutex and the many-readers, one-writer lock. The latter
 * keeps its reader count and writer flag under one mutex and uses one condition variable, which
 * DecRead and DisableWrite notify.
 */
#include "mediacapture/source/TDXLocker.h"

namespace TDXCapture {

void TDXMutex::RecursiveLocked() {
  // Only a thread's first lock takes the mutex; later ones just count, so three Locked calls need
  // three Unlocked calls before another thread can enter.
  if (m_owner != std::this_thread::get_id()) {
    m_section.lock();
    m_owner = std::this_thread::get_id();
  }
  ++m_count;
}

std::int16_t TDXMutex::RecursiveTryLocked() {
  if (m_owner == std::this_thread::get_id()) {
    ++m_count;
    return 1;
  }
  if (!m_section.try_lock()) return 0;
  m_owner = std::this_thread::get_id();
  ++m_count;
  return 1;
}

void TDXMutex::RecursiveUnlocked() {
  if (m_owner != std::this_thread::get_id()) return;
  if (--m_count == 0) {
    // At count 0 the owner goes back to the default id, marking the mutex free.
    m_owner = std::thread::id();
    m_section.unlock();
  }
}

void TDXMReadSWriteLocker::Create() {
  std::lock_guard lock(m_lock.Section);
  m_lock.ReaderCount = 0;
  m_lock.Writing = false;
}

void TDXMReadSWriteLocker::Destroy() { std::lock_guard lock(m_lock.Section); }

void TDXMReadSWriteLocker::AddRead() {
  std::unique_lock lock(m_lock.Section);
  m_lock.Changed.wait(lock, [&] { return !m_lock.Writing; });
  ++m_lock.ReaderCount;
}

void TDXMReadSWriteLocker::DecRead() {
  std::lock_guard lock(m_lock.Section);
  if (m_lock.ReaderCount > 0) --m_lock.ReaderCount;
  m_lock.Changed.notify_all();
}

std::int32_t TDXMReadSWriteLocker::GetRead() {
  std::lock_guard lock(m_lock.Section);
  return m_lock.ReaderCount;
}

bool TDXMReadSWriteLocker::GetWrite() {
  std::lock_guard lock(m_lock.Section);
  return m_lock.Writing;
}

void TDXMReadSWriteLocker::DisableWrite() {
  std::lock_guard lock(m_lock.Section);
  m_lock.Writing = false;
  m_lock.Changed.notify_all();
}

void TDXMReadSWriteLocker::EnableWrite() {
  std::unique_lock lock(m_lock.Section);
  m_lock.Changed.wait(lock, [&] { return !m_lock.Writing && m_lock.ReaderCount == 0; });
  m_lock.Writing = true;
}

void TDXMReadSWriteLocker::ReadToWrite() {
  std::unique_lock lock(m_lock.Section);
  // The caller's own read hold is dropped first; otherwise the wait below would wait on that hold
  // forever.
  if (m_lock.ReaderCount > 0) --m_lock.ReaderCount;
  m_lock.Changed.wait(lock, [&] { return !m_lock.Writing && m_lock.ReaderCount == 0; });
  m_lock.Writing = true;
}

}  // namespace TDXCapture
