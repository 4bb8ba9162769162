#pragma once
// The worker-thread base of the capture devices. Run is the derived class's loop: it returns once
// Finished() reads true, and calls WaitForStop between frames so that Stop is prompt and Suspend
// parks the worker there, never while it holds a lock.
//
// Client thread: Start, Stop, Suspend, Resume. Worker thread: Entry, Run.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "mediacapture/source/TDXLocker.h"

namespace TDXCapture {

class TDXCAPTURE_API TDXThread {
 public:
  // How long Stop and Suspend wait for the worker.
  static constexpr std::chrono::milliseconds kWaitBound{5000};

  TDXThread() = default;
  // A copy is a new, idle thread object with the same name.
  TDXThread(const TDXThread& other);
  TDXThread& operator=(const TDXThread& other);
  // Derived classes stop the thread in their own destructor, while Run can still be called. Stops
  // a worker still running; one that does not end within kWaitBound ends the process.
  virtual ~TDXThread();

  // False while a worker runs, or when no thread could be made.
  virtual bool Start();
  // Asks the worker to finish and waits for it; false when it did not end within kWaitBound.
  virtual bool Stop();

  void Entry();
  // Parks the worker at its next WaitForStop and waits (bounded) until it is parked.
  bool Suspend();
  bool Resume();
  bool Suspended() const;
  bool Finished() const;
  // Waits (bounded) for the worker to end and releases it.
  void Waitfor();
  // Asks the worker to finish without waiting for it.
  void Terminate();
  void USleep(std::uint32_t milliseconds);
  std::thread::native_handle_type GetThread();
  std::uint32_t GetThreadID() const;
  void SetTheadName(std::string name);
  std::string GetThreadName() const;

 protected:
  // True on the worker thread itself.
  bool IsWorkerThread() const { return m_thread.get_id() == std::this_thread::get_id(); }
  virtual bool Run() = 0;
  // Worker side: waits until `deadline`, returning early when Stop or Suspend is asked; parks while
  // suspended. Returns Finished().
  bool WaitForStop(std::chrono::steady_clock::time_point deadline);

 private:
  bool CreateTaskThread();
  bool WaitForEnd();

  std::thread m_thread;
  std::uint32_t m_threadId = 0;
  TDXLocker m_locker;
  std::string m_name;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_suspended = false;   // asked by the client
  bool m_parked = false;      // the worker is waiting in WaitForStop while suspended
  bool m_finished = true;     // no worker, or the worker is asked to end
  bool m_began = false;
  bool m_ended = true;        // the worker has left Entry
};

}  // namespace TDXCapture
