#pragma once
// Live RTMP playback by handle: each handle reads one "rtmp://" stream with libavformat's own RTMP
// client (only the rtmp and tcp protocols, the flv demuxer forced), draws its pictures on a worker
// surface over a window's client area and plays its sound on the default sound device.
//
// Threads: CreatePlayHandle, openLiveHandle, PlayFFmpegByHandleInThread and closeFFmpegHandleUtilEnd
// run on the UI thread of the render window (any one thread without a window); SetVolume on any
// thread. A playing handle runs one thread of its own that connects, reads, decodes and presents;
// the log and state callbacks run on it. closeFFmpegHandleUtilEnd interrupts a blocked connect or
// read, joins that thread within a bound, and no callback of the handle runs after it returns.
#include "ui/core/WinDefs.h"

#include <chrono>
#include <functional>

namespace melno::liveplay {

// State reasons handed to the state callback.
enum Reason : int {
  kReasonNone = 0,           // nothing to act on
  kReasonPlaying = 1,        // the first picture or sound of the stream played
  kReasonConnectFailed = 2,  // the address could not be opened or probed within the bound
  kReasonReadFailed = 3,     // reading failed, or nothing arrived within the bound
  kReasonEnded = 4,          // the server ended the stream (its publisher stopped)
};

// Log callback: (user, level, text). Levels: 0 error, 2 information. `text` is UTF-8, NUL-terminated.
using LogCallback = void (*)(void* user, int level, const char* text);
// State callback: (handle, reason, user); its result is not used.
using StateCallback = int (*)(int handle, int reason, void* user);

// What tests may change for handles opened afterwards.
struct Tuning {
  // Replaces the stall bound given to openLiveHandle when not zero.
  std::chrono::milliseconds stallBound{0};
  // A failure is reported no sooner than this after its openLiveHandle.
  std::chrono::milliseconds minimumFailureDelay{2000};
  // The clock the bound and the delay are measured with.
  std::function<std::chrono::steady_clock::time_point()> now;
};
void SetTuningForTesting(const Tuning& tuning);
// Handles that are open (created and not closed).
int OpenHandleCount();

} // namespace melno::liveplay

// Starts the library for the process; returns 1. Idempotent.
int initffmpeg();
// Closes every handle still open.
void closeffmepg();

// A new handle drawing into `window` (null: sound only); -1 when none can be made.
int CreatePlayHandle(HWND window);
void setFFmpegHandleLogCallBack(int handle, melno::liveplay::LogCallback callback, void* user);
// Prepares the handle to play `url` at `width` x `height` pixels (0 x 0: sound only); `seconds`
// bounds a connect and a silent stall. 0 for an unknown handle or an address that is not "rtmp://";
// 1 otherwise (`mode` is not used).
int openLiveHandle(int handle, const char* url, int width, int height, int mode,
                   melno::liveplay::StateCallback callback, void* user, int seconds);
// Volume as a factor from 0.0 to 1.0 (clamped).
void SetVolume(int handle, double volume);
// Starts the handle's thread.
void PlayFFmpegByHandleInThread(int handle);
// Stops and forgets the handle; it is dead afterwards.
void closeFFmpegHandleUtilEnd(int handle);
