#pragma once
// Audio output of the engine: a render thread pulls 200-millisecond blocks of decoded audio through
// ISoundRenderCallBack::ReadAudio and streams them into a looping sound buffer.
//
// Threads: Open, Close, SetPaused and Volume come from the engine (kernel threads or the UI
// thread); the render thread is the only one that touches the buffer's contents and the only
// caller of ReadAudio.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "av/sound/SoundBuffer.h"
#include "av/sound/SoundDevice.h"

namespace melno::player {

// What the sound renderer calls back.
class ISoundRenderCallBack {
 public:
  // The render thread: fill `bytes` bytes of `buffer` with decoded audio.
  virtual void ReadAudio(void* context, std::uint8_t* buffer, std::int32_t bytes) = 0;
  virtual void WriteLog(const char* prefix, std::int32_t level, const char* format, ...)
      __attribute__((format(printf, 4, 5))) = 0;

 protected:
  ~ISoundRenderCallBack() = default;
};

// A thread base: Start runs Run on a new thread; the wake-up event lets a stop cut waits short.
class UThreadEx {
 public:
  virtual ~UThreadEx();
  virtual void Start();
  virtual void Run() = 0;
  virtual void OnStopping() {}
  bool IsRunning() const { return m_started.load(); }

 protected:
  // Waits for the wake-up event at most `bound`; true when it was signalled (auto-reset).
  bool WaitWake(std::chrono::milliseconds bound);
  // Signals the wake-up event and joins the thread.
  void StopThread();

 private:
  std::thread m_thread;
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeChanged;
  bool m_wake = false;
  std::atomic<bool> m_started{false};
};

class ISoundRenderBase {
 public:
  virtual ~ISoundRenderBase() = default;
  virtual bool Open(void* context, std::int32_t channels, std::int32_t bits, std::int32_t rate, std::int32_t flags,
                    ISoundRenderCallBack* callback) = 0;
  virtual std::int32_t Volume(std::int32_t operation, float values[2]) = 0;
  virtual void SetPaused(bool paused) = 0;
  virtual void Close() = 0;
};

constexpr std::int32_t kVolumeSet = 2;
constexpr std::int32_t kVolumeGet = 1;
constexpr std::int32_t kDefaultVolume = 67;
constexpr const char* kSoundLogPrefix = "Dsound-Render:";

// The format the buffer is created with, from the kernel's audio description.
struct SoundLayout {
  sound::WaveFormat format;
  std::uint32_t bufferBytes = 0;  // whole sample frames
  std::uint32_t blockBytes = 0;   // 200 milliseconds
  bool reorderSixChannels = false;
  std::uint32_t creationFlags = 0;
};
SoundLayout ComputeSoundLayout(std::int32_t channels, std::int32_t bits, std::int32_t rate, std::int32_t flags);

// Hundredths of a decibel for a volume of 0 to 100, and back.
std::int32_t VolumeToDecibels(float volume);
float DecibelsToVolume(std::int32_t hundredths);

// Copies whole six-channel frames, moving source channels 0..5 to positions 0, 1, 4, 5, 2, 3.
void CopyReorderedSixChannels(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes, std::size_t bytesPerSample);

class CSoundRender final : public ISoundRenderBase, public UThreadEx {
 public:
  CSoundRender() = default;
  ~CSoundRender() override;

  bool Open(void* context, std::int32_t channels, std::int32_t bits, std::int32_t rate, std::int32_t flags,
            ISoundRenderCallBack* callback) override;
  std::int32_t Volume(std::int32_t operation, float values[2]) override;
  void SetPaused(bool paused) override;
  void Close() override;
  void Run() override;

  // For tests: the buffer the renderer streams into, null while closed.
  std::shared_ptr<sound::SoundBuffer> BufferForTesting() const { return m_buffer; }

 private:
  void Report(const char* text);
  bool WriteBlock();
  std::uint32_t WritePiece(std::uint32_t offset, std::uint32_t piece, const std::uint8_t* source);

  std::unique_ptr<sound::SoundDevice> m_device;
  std::shared_ptr<sound::SoundBuffer> m_buffer;
  SoundLayout m_layout;
  std::uint32_t m_writeOffset = 0;
  std::int32_t m_channels = 0;
  std::int32_t m_rate = 0;
  std::int32_t m_flags = 0;
  std::vector<std::uint8_t> m_block;
  std::atomic<bool> m_paused{true};
  std::atomic<bool> m_running{false};
  std::int32_t m_volume = kDefaultVolume;
  ISoundRenderCallBack* m_callback = nullptr;
  void* m_context = nullptr;
};

}  // namespace melno::player
