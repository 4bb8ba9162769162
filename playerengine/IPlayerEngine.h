#pragma once
// The player engine's exported interface: one engine per process plays one recorded lesson at a
// time, draws its video into a window and plays its audio; events reach registered handlers on the
// kernel's threads.
#include <cstdint>

#include "ui/core/WinDefs.h"

// Event ids handed to IPLEventHandler::OnEvent.
enum PlayerEngineEvent {
  kEventProgress = 2,     // data: int32 position in milliseconds
  kEventMessage = 3,      // data: int32 kernel message code (3 ended, 5 buffering, 6 buffering done)
  kEventFrameParam3 = 4,  // data: FrameParamRecord3
  kEventFrameParam9 = 5,  // data: FrameParamRecord9
  kEventFrameParam6 = 6,  // data: FrameParamRecord6
};

struct FrameParamRecord3 {
  std::int32_t kind;  // 0
  std::int32_t values[3];
};
struct FrameParamRecord9 {
  std::int32_t kind;       // 1
  std::int32_t values[9];  // values 1, 2, 6, 7, 8, 9, 3, 4, 5 of the call, in that order
};
struct FrameParamRecord6 {
  std::int32_t kind;  // 2
  std::int32_t values[6];
};

class IPLEventHandler {
 public:
  // Kernel threads. `data` is valid only during the call; the last three are always 0.
  virtual void OnEvent(std::int32_t id, void* data, std::int32_t, std::int32_t, std::int32_t) = 0;

 protected:
  ~IPLEventHandler() = default;
};

class IPLLogger {
 public:
  // Any thread: one finished log line with its line end.
  virtual void OnEngineLog(const char* line) = 0;

 protected:
  ~IPLLogger() = default;
};

class IPlayerEngine {
 public:
  virtual bool Init() = 0;
  virtual bool Uninit() = 0;
  virtual void AddEventHandler(IPLEventHandler* handler) = 0;
  virtual void RemoveEventHandler(IPLEventHandler* handler) = 0;
  virtual void RemoveAllEventHandlers() = 0;
  virtual std::int32_t Reserved1(std::int32_t) = 0;
  virtual std::int32_t SetRenderTarget(HWND window, const RECT* rectangle) = 0;
  virtual std::int32_t SetVolume(std::int32_t volume) = 0;
  virtual std::int32_t GetVolume(std::int32_t* volume) = 0;
  virtual std::int32_t UpdateRenderRect(const RECT* rectangle) = 0;
  virtual std::int32_t GetRenderRect(RECT* rectangle) = 0;
  virtual std::int32_t SetOpenMode(std::int32_t mode) = 0;
  virtual std::int32_t Open(const char* url) = 0;
  virtual std::int32_t Close() = 0;
  virtual std::int32_t Pause(bool pause) = 0;
  virtual std::int32_t Seek(std::uint32_t milliseconds) = 0;
  virtual std::int32_t GetDuration(std::int32_t* milliseconds) = 0;
  virtual std::int32_t GetMediaInfo(std::int32_t* info) = 0;
  virtual std::int32_t GetPosition(std::uint32_t* milliseconds) = 0;
  virtual std::int32_t GetBufferedPosition(std::int32_t* milliseconds) = 0;
  virtual bool SetLogger(IPLLogger* logger, std::int32_t fileLog) = 0;
  virtual bool Reserved2(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) = 0;

 protected:
  ~IPlayerEngine() = default;
};

// The process's engine, made on the first call; later calls return the same one.
extern "C" IPlayerEngine* CreatePlayerEngine();
// Destroys the engine when it is the process's engine; the next CreatePlayerEngine makes a new one.
extern "C" void DestroyPlayerEngine(IPlayerEngine* engine);
