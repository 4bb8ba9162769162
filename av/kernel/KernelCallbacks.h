/*
 * Keeps each registered callback as an atomic function pointer, so any thread can load one without
 * a lock; a null entry means nothing is registered. The helpers below let every address through
 * when no filter is registered, and drop a message when no message callback is registered.
 */
#pragma once
// The callbacks registered with the kernel, readable from any thread.
#include <atomic>

#include "av/kernel/PlayerKernel.h"

namespace melno::kernel {

struct Callbacks {
  std::atomic<PlayerVideoFrameFn> videoFrame{nullptr};
  std::atomic<PlayerAudioOpenFn> audioOpen{nullptr};
  std::atomic<PlayerAudioPauseFn> audioPause{nullptr};
  std::atomic<PlayerAudioCloseFn> audioClose{nullptr};
  std::atomic<PlayerProgressFn> progress{nullptr};
  std::atomic<PlayerFrameParam3Fn> three{nullptr};
  std::atomic<PlayerFrameParam6Fn> six{nullptr};
  std::atomic<PlayerFrameParam9Fn> nine{nullptr};
  std::atomic<PlayerMessageFn> message{nullptr};
  std::atomic<PlayerLogFn> log{nullptr};
  std::atomic<PlayerAddressFilterFn> filter{nullptr};
  std::atomic<PlayerFileOpenFn> fileOpener{nullptr};
};

Callbacks& GetCallbacks();

// A registered filter admits an address by returning nonzero.
inline bool AddressAllowed(const char* url) {
  const auto filter = GetCallbacks().filter.load();
  return !filter || filter(url) != 0;
}

inline void SendMessage(int code) {
  if (const auto fn = GetCallbacks().message.load()) fn(code);
}

}  // namespace melno::kernel
