/*
 * Runs a derived class's Run on one std::thread, with all flags under one mutex and signalled
 * through one condition variable. Start launches Entry, which sets m_began, runs Run, then sets
 * m_finished and m_ended. Stop and Terminate raise m_finished; Suspend and Resume flip
 * m_suspended, which the worker obeys only inside WaitForStop, so Run must call it between units
 * of work. Waits by other threads are bounded by kWaitBound.
 */
#include "mediacapture/source/TDXThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace TDXCapture {

// Only the name is copied; the copy has no worker of its own.
TDXThread::TDXThread(const TDXThread& other) : m_name(other.GetThreadName()) {}

TDXThread& TDXThread::operator=(const TDXThread& other) {
  if (this != &other) SetTheadName(other.GetThreadName());
  return *this;
}

TDXThread::~TDXThread() {
  // Stop waits kWaitBound for the worker. A worker still running after that would go on using this
  // destroyed object if let go, and waiting on would hang the caller for good: the process ends
  // with a message naming the thread instead.
  if (!Stop()) {
    std::fprintf(stderr, "capture thread \"%s\" did not end within %lld ms of its stop; ending the program\n",
                 GetThreadName().c_str(), static_cast<long long>(kWaitBound.count()));
    std::abort();
  }
}

bool TDXThread::Start() {
  {
    std::unique_lock lock(m_mutex);
    // Both flags must be set: m_finished alone means a stop was asked but Run has not yet
    // returned.
    if (!m_finished || !m_ended) return false;
  }
  if (m_thread.joinable()) m_thread.join();  // a worker that ended by itself
  {
    std::lock_guard lock(m_mutex);
    // Set here, before the worker exists, so that a Stop right after Start is never lost.
    m_finished = false;
    m_ended = false;
    m_began = false;
    m_suspended = false;
    m_parked = false;
  }
  if (!CreateTaskThread()) {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_ended = true;
    return false;
  }
  std::unique_lock lock(m_mutex);
  // Returns true even when the bound passes before the worker begins.
  m_changed.wait_for(lock, kWaitBound, [&] { return m_began; });
  return true;
}

bool TDXThread::CreateTaskThread() {
  try {
    m_thread = std::thread([this] { Entry(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TDXThread::Entry() {
  {
    std::lock_guard lock(m_mutex);
    // The kernel's id for this thread, read through gettid.
    m_threadId = std::uint32_t(::syscall(SYS_gettid));
    m_began = true;
  }
  m_changed.notify_all();
  try {
    Run();
  } catch (...) {
    // Nothing leaves the worker; the loop is over either way.
  }
  {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_ended = true;
  }
  m_changed.notify_all();
}

bool TDXThread::WaitForEnd() {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, kWaitBound, [&] { return m_ended; });
}

bool TDXThread::Stop() {
  {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_suspended = false;
  }
  m_changed.notify_all();
  if (!m_thread.joinable()) return true;
  if (m_thread.get_id() == std::this_thread::get_id()) return true;  // Run asked for its own end
  // False when the worker outlives the bound; the thread is then left unjoined and Start stays
  // refused until Run returns.
  if (!WaitForEnd()) return false;
  m_thread.join();
  return true;
}

// Waits for an end without asking for one.
void TDXThread::Waitfor() {
  if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
  if (WaitForEnd()) m_thread.join();
}

// Asks for the end without waiting or joining.
void TDXThread::Terminate() {
  {
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_suspended = false;
  }
  m_changed.notify_all();
}

bool TDXThread::Suspend() {
  std::unique_lock lock(m_mutex);
  if (m_suspended || m_finished) return true;
  m_suspended = true;
  m_changed.notify_all();
  // From another thread, waits (bounded) until the worker has parked in WaitForStop, so on return
  // no frame is in progress; from the worker itself it only sets the flag.
  if (m_thread.get_id() != std::this_thread::get_id()) {
    m_changed.wait_for(lock, kWaitBound, [&] { return m_parked || m_ended || !m_suspended; });
  }
  return true;
}

bool TDXThread::Resume() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_suspended) return true;
    m_suspended = false;
  }
  m_changed.notify_all();
  return true;
}

bool TDXThread::Suspended() const {
  std::lock_guard lock(m_mutex);
  return m_suspended;
}

bool TDXThread::Finished() const {
  std::lock_guard lock(m_mutex);
  return m_finished;
}

bool TDXThread::WaitForStop(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(m_mutex);
  // A pause or a stop cuts the frame wait short; after a Resume the old deadline is not waited out
  // again, so the next frame starts at once.
  m_changed.wait_until(lock, deadline, [&] { return m_finished || m_suspended; });
  while (m_suspended && !m_finished) {
    m_parked = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_finished || !m_suspended; });
  }
  m_parked = false;
  return m_finished;
}

void TDXThread::USleep(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::thread::native_handle_type TDXThread::GetThread() {
  return m_thread.joinable() ? m_thread.native_handle() : std::thread::native_handle_type{};
}

std::uint32_t TDXThread::GetThreadID() const {
  std::lock_guard lock(m_mutex);
  return m_threadId;
}

void TDXThread::SetTheadName(std::string name) {
  std::lock_guard lock(m_mutex);
  m_name = std::move(name);
}

std::string TDXThread::GetThreadName() const {
  std::lock_guard lock(m_mutex);
  return m_name;
}

}  // namespace TDXCapture
