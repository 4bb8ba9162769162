// The kernel's entry points: a registry of open streams by id, and a janitor thread that frees the
// streams that ended by themselves.
#include "av/kernel/PlayerKernel.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "av/kernel/KernelCallbacks.h"
#include "av/kernel/KernelLog.h"
#include "av/kernel/KernelStream.h"

namespace melno::kernel {

// One process-wide table of user callbacks: the set_* functions at the end of this file store into
// it with plain assignments, and the kernel's threads read it.
Callbacks& GetCallbacks() {
  static auto* callbacks = new Callbacks;  // outlives every kernel thread
  return *callbacks;
}

namespace {

// Keeps open streams by id under m_mutex, and runs the janitor under a second mutex, so queuing an
// ended id never waits on the stream map.
class Registry {
 public:
  // Ids start at 1 and only grow, so no handle is null (null means a failed open) and a stale
  // handle never matches a newer stream.
  std::uint64_t NextId() {
    std::lock_guard lock(m_mutex);
    return m_nextId++;
  }

  void Add(std::uint64_t id, std::shared_ptr<KernelStream> stream) {
    std::lock_guard lock(m_mutex);
    m_streams[id] = std::move(stream);
  }

  // Returns a shared copy, so the stream stays alive through the caller's call even if another
  // thread takes it out meanwhile.
  std::shared_ptr<KernelStream> Find(std::uint64_t id) {
    std::lock_guard lock(m_mutex);
    const auto it = m_streams.find(id);
    return it == m_streams.end() ? nullptr : it->second;
  }

  // Whoever takes a stream out of the registry stops and frees it.
  std::shared_ptr<KernelStream> Take(std::uint64_t id) {
    // Removal happens under the lock, so for one id exactly one caller gets the stream and Stop
    // runs once, even when stream_close and the janitor race.
    std::lock_guard lock(m_mutex);
    const auto it = m_streams.find(id);
    if (it == m_streams.end()) return nullptr;
    auto stream = std::move(it->second);
    m_streams.erase(it);
    return stream;
  }

  // A copy of the ids, so callers can Take and Stop each stream without holding m_mutex.
  std::vector<std::uint64_t> Ids() {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint64_t> ids;
    for (const auto& [id, stream] : m_streams) ids.push_back(id);
    return ids;
  }

  // The janitor: started with the first stream, stopped by StopJanitor.
  void QueueEnded(std::uint64_t id) {
    {
      // Called through onEnded on the stream's own read thread, which cannot Stop itself since
      // Stop joins that thread; the id is handed to the janitor instead.
      std::lock_guard lock(m_janitorMutex);
      m_ended.push_back(id);
    }
    m_janitorWake.notify_all();
  }

  // Does nothing while a janitor runs; after StopJanitor has moved the thread out, the next
  // stream_open starts a fresh one with the stop flag cleared.
  void EnsureJanitor() {
    std::lock_guard lock(m_janitorMutex);
    if (m_janitor.joinable()) return;
    m_janitorStop = false;
    m_janitor = std::thread([this] { RunJanitor(); });
  }

  void StopJanitor() {
    {
      std::lock_guard lock(m_janitorMutex);
      m_janitorStop = true;
    }
    m_janitorWake.notify_all();
    // The thread is moved out under the lock but joined outside it, because the janitor needs
    // m_janitorMutex to see the flag and return.
    std::thread janitor;
    {
      std::lock_guard lock(m_janitorMutex);
      janitor = std::move(m_janitor);
    }
    if (janitor.joinable()) janitor.join();
  }

 private:
  // The lock is released around Take and Stop, so other read threads can queue ids meanwhile; Take
  // yields null when stream_close already took the id, and that id is skipped.
  void RunJanitor() {
    std::unique_lock lock(m_janitorMutex);
    while (true) {
      m_janitorWake.wait(lock, [&] { return m_janitorStop || !m_ended.empty(); });
      while (!m_ended.empty()) {
        const auto id = m_ended.front();
        m_ended.pop_front();
        lock.unlock();
        if (auto stream = Take(id)) stream->Stop();
        lock.lock();
      }
      // Checked only after the queue is empty, so ids queued before StopJanitor are still stopped.
      if (m_janitorStop) return;
    }
  }

  std::mutex m_mutex;
  std::map<std::uint64_t, std::shared_ptr<KernelStream>> m_streams;
  std::uint64_t m_nextId = 1;

  std::mutex m_janitorMutex;
  std::condition_variable m_janitorWake;
  std::deque<std::uint64_t> m_ended;
  std::thread m_janitor;
  bool m_janitorStop = false;
};

Registry& GetRegistry() {
  static auto* registry = new Registry;  // may still hold a running janitor at exit
  return *registry;
}

// A handle is the id itself cast to a pointer, not the stream's address, so a stale handle can
// only miss in the registry.
std::uint64_t IdOf(const void* handle) { return reinterpret_cast<std::uintptr_t>(handle); }
KernelHandle HandleOf(std::uint64_t id) { return reinterpret_cast<KernelHandle>(static_cast<std::uintptr_t>(id)); }

}  // namespace
}  // namespace melno::kernel

using namespace melno::kernel;

void stream_open_before() { InstallFfmpegLog(); }

// Stops every open stream first and then the janitor, so no kernel thread is left running when
// this returns.
void stream_close_after() {
  auto& registry = GetRegistry();
  for (const auto id : registry.Ids())
    if (auto stream = registry.Take(id)) stream->Stop();
  registry.StopJanitor();
}

// The mode is ignored. The stream is added and the janitor started before Start, so a stream that
// ends at once is found in the registry when its queued id is taken.
KernelHandle stream_open(const char* url, int) {
  if (!url || !*url) return nullptr;
  InstallFfmpegLog();
  auto& registry = GetRegistry();
  const auto id = registry.NextId();
  std::shared_ptr<KernelStream> stream = KernelStream::Open(id, url);
  if (!stream) return nullptr;
  registry.Add(id, stream);
  registry.EnsureJanitor();
  stream->Start([](std::uint64_t ended) { GetRegistry().QueueEnded(ended); });
  return HandleOf(id);
}

void stream_toggle_pause(KernelHandle handle) {
  if (auto stream = GetRegistry().Find(IdOf(handle))) stream->TogglePause();
}

void stream_seek(KernelHandle handle, std::int64_t positionMicroseconds, int, int, int) {
  if (auto stream = GetRegistry().Find(IdOf(handle))) stream->Seek(positionMicroseconds);
}

// The wait argument is ignored: Stop always joins the stream's threads.
void stream_close(KernelHandle handle, int) {
  if (auto stream = GetRegistry().Take(IdOf(handle))) stream->Stop();
}

double get_master_clock(KernelHandle handle) {
  auto stream = GetRegistry().Find(IdOf(handle));
  return stream ? stream->MasterClock() : 0.0;
}

// An unknown handle gets all 17 integers zeroed.
void get_media_info(KernelHandle handle, int info[kInfoCount]) {
  if (!info) return;
  if (auto stream = GetRegistry().Find(IdOf(handle))) {
    stream->MediaInfo(info);
  } else {
    std::fill(info, info + kInfoCount, 0);
  }
}

// The audio context is the stream's id in pointer form, looked up like a handle.
void get_audio_data(KernelAudioContext context, unsigned char* buffer, int count) {
  if (!buffer || count <= 0) return;
  if (auto stream = GetRegistry().Find(IdOf(context))) {
    stream->ReadAudio(buffer, count);
  } else {
    std::fill(buffer, buffer + count, 0);
  }
}

// A null state answers false without a lookup.
bool get_stream_state(KernelHandle handle, KernelStreamState* state) {
  auto stream = state ? GetRegistry().Find(IdOf(handle)) : nullptr;
  if (!stream) return false;
  stream->State(state);
  return true;
}

// The hook argument is accepted and dropped.
void set_player_data_out_param(PlayerVideoFrameFn videoFrame, PlayerHookFn, PlayerAudioOpenFn audioOpen,
                               PlayerAudioPauseFn audioPause, PlayerAudioCloseFn audioClose) {
  auto& callbacks = GetCallbacks();
  callbacks.videoFrame = videoFrame;
  callbacks.audioOpen = audioOpen;
  callbacks.audioPause = audioPause;
  callbacks.audioClose = audioClose;
}

void set_player_process_param(PlayerProgressFn progress, PlayerHookFn) { GetCallbacks().progress = progress; }

void set_frame_param_param(PlayerFrameParam6Fn six, PlayerFrameParam9Fn nine, PlayerFrameParam3Fn three) {
  auto& callbacks = GetCallbacks();
  callbacks.six = six;
  callbacks.nine = nine;
  callbacks.three = three;
}

void set_player_msg_notify(PlayerMessageFn message) { GetCallbacks().message = message; }
void set_log_print(PlayerLogFn log) { GetCallbacks().log = log; }
void set_address_filter(PlayerAddressFilterFn filter) { GetCallbacks().filter = filter; }
void set_file_opener(PlayerFileOpenFn opener) { GetCallbacks().fileOpener = opener; }
