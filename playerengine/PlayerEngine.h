#pragma once
// The player engine: plays one stream of the kernel at a time, draws its frames through the video
// renderer, lets the kernel open the sound renderer, and forwards the kernel's notifications to the
// registered event handlers.
//
// Threads: the UI thread calls IPlayerEngine; the kernel's threads call the callbacks; the sound
// renderer's thread calls ReadAudio. Locks, in the order they may nest: stream lock; renderer lock
// then last-frame lock; sound lock; handler-set lock (held while events are delivered). No kernel
// callback takes the stream lock, which Close holds while the kernel joins its threads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "playerengine/GdiSampleRenderer.h"
#include "playerengine/IPlayerEngine.h"
#include "playerengine/KernelApi.h"
#include "playerengine/KitFrameTarget.h"
#include "playerengine/SoundRender.h"

namespace melno::player {

class CPlayerEngine final : public IPlayerEngine, public ISoundRenderCallBack {
 public:
  // Becomes the process's callback target; one engine at a time.
  explicit CPlayerEngine(const KernelApi& kernel = RealKernel());
  ~CPlayerEngine();

  bool Init() override;
  bool Uninit() override;
  void AddEventHandler(IPLEventHandler* handler) override;
  void RemoveEventHandler(IPLEventHandler* handler) override;
  void RemoveAllEventHandlers() override;
  std::int32_t Reserved1(std::int32_t) override { return 0; }
  std::int32_t SetRenderTarget(HWND window, const RECT* rectangle) override;
  std::int32_t SetVolume(std::int32_t volume) override;
  std::int32_t GetVolume(std::int32_t* volume) override;
  std::int32_t UpdateRenderRect(const RECT* rectangle) override;
  std::int32_t GetRenderRect(RECT* rectangle) override;
  std::int32_t SetOpenMode(std::int32_t mode) override;
  std::int32_t Open(const char* url) override;
  std::int32_t Close() override;
  std::int32_t Pause(bool pause) override;
  std::int32_t Seek(std::uint32_t milliseconds) override;
  std::int32_t GetDuration(std::int32_t* milliseconds) override;
  std::int32_t GetMediaInfo(std::int32_t* info) override;
  std::int32_t GetPosition(std::uint32_t* milliseconds) override;
  std::int32_t GetBufferedPosition(std::int32_t* milliseconds) override;
  bool SetLogger(IPLLogger* logger, std::int32_t fileLog) override;
  bool Reserved2(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return true;
  }

  void ReadAudio(void* context, std::uint8_t* buffer, std::int32_t bytes) override;
  void WriteLog(const char* prefix, std::int32_t level, const char* format, ...) override
      __attribute__((format(printf, 4, 5)));

  // Kernel callbacks, reached through the process's callback pointer.
  int OnVideoFrame(unsigned char** frame, int format, int width, int height);
  int OnAudioOpen(KernelAudioContext context, int channels, int bits, int rate, int flags);
  void OnAudioPause(int paused);
  void OnAudioClose();
  void OnProgress();
  void OnFrameParams3(int a, int b, int c);
  void OnFrameParams6(int a, int b, int c, int d, int e, int f);
  void OnFrameParams9(int a, int b, int c, int d, int e, int f, int g, int h, int i);
  void OnMessage(int code);
  void OnKernelLog(const char* prefix, int level, const char* format, va_list args);

  // For tests: the open state (0 closed, 1 opened with mode 1, 2 opened with another mode).
  std::int32_t OpenState() const { return m_openState.load(); }
  std::string Url() const;

 private:
  void Fire(std::int32_t id, void* data);
  void DestroyVideoRendererLocked();
  bool PrepareTargetLocked(HWND window, const RECT& rectangle);
  void DropKitTargetLocked();
  void DrawLastFrameLocked();
  void FreeLastFrame();
  bool StreamState(KernelStreamState* state) const;
  void RegisterCallbacks(bool on);

  const KernelApi& m_kernel;
  std::atomic<std::int32_t> m_openMode{0};
  std::atomic<std::int32_t> m_openState{0};
  std::atomic<bool> m_paused{false};
  std::atomic<KernelHandle> m_stream{nullptr};

  mutable std::mutex m_urlMutex;
  std::string m_url;  // kept whole, however long

  std::recursive_mutex m_streamLock;

  std::recursive_mutex m_rendererLock;
  HWND m_window = nullptr;
  RECT m_rectangle{};
  std::unique_ptr<CGDISampleRenderer> m_videoRenderer;
  // The surface the engine made on a kit window; registered as that window's frame target.
  std::shared_ptr<KitFrameTarget> m_kitTarget;

  std::recursive_mutex m_lastFrameLock;
  std::vector<std::uint8_t> m_lastFrame;
  std::int32_t m_lastFrameWidth = 0, m_lastFrameHeight = 0;

  std::recursive_mutex m_soundLock;
  std::atomic<CSoundRender*> m_soundRenderer{nullptr};
  std::int32_t m_volume = kDefaultVolume;  // the last volume set: survives every audio reopen

  std::recursive_mutex m_handlerLock;
  std::set<IPLEventHandler*> m_handlers;
};

}  // namespace melno::player
