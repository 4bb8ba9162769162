#pragma once
// Test helper: plays one address through the kernel with an audio device of its own that pulls
// 10 ms of audio every 10 ms, as a sound card does, until the end message or a bound, and reports
// what came out. Registers its own callbacks for the run and removes them afterwards.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av/kernel/PlayerKernel.h"

namespace melno::testing {

struct DevicePlayback {
  bool opened = false;
  bool audioOpened = false;
  bool ended = false;     // message 3 came
  int frames = 0;         // video frames delivered
  double lastClock = 0;   // the highest master clock read while the stream played
};

class KernelTestPlayer {
 public:
  static DevicePlayback Play(const std::string& url, std::chrono::milliseconds bound) {
    {
      std::lock_guard lock(s_mutex);
      s_frames = 0;
      s_ended = false;
      s_context = nullptr;
      s_bytesPer10Ms = 0;
    }
    stream_open_before();
    set_player_data_out_param(&OnFrame, nullptr, &OnAudioOpen, nullptr, &OnAudioClose);
    set_player_msg_notify(&OnMessage);
    DevicePlayback result;
    const KernelHandle handle = stream_open(url.c_str(), kKernelOpenModeDefault);
    result.opened = handle != nullptr;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto tick = std::chrono::steady_clock::now();
    std::vector<unsigned char> buffer;
    while (result.opened && std::chrono::steady_clock::now() < deadline) {
      KernelAudioContext context;
      int bytes;
      {
        std::lock_guard lock(s_mutex);
        if (s_ended) break;
        context = s_context;
        bytes = s_bytesPer10Ms;
      }
      result.lastClock = std::max(result.lastClock, get_master_clock(handle));
      if (context && bytes > 0) {
        result.audioOpened = true;
        buffer.resize(static_cast<std::size_t>(bytes));
        get_audio_data(context, buffer.data(), bytes);
      }
      // The device's own pace: one period every 10 ms.
      tick += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(tick);
    }
    {
      std::lock_guard lock(s_mutex);
      result.ended = s_ended;
      result.frames = s_frames;
    }
    if (result.opened && !result.ended) stream_close(handle, 1);
    stream_close_after();
    set_player_data_out_param(nullptr, nullptr, nullptr, nullptr, nullptr);
    set_player_msg_notify(nullptr);
    return result;
  }

 private:
  static int OnFrame(unsigned char**, int, int, int) {
    std::lock_guard lock(s_mutex);
    ++s_frames;
    return 0;
  }
  static int OnAudioOpen(KernelAudioContext context, int channels, int bits, int rate, int) {
    std::lock_guard lock(s_mutex);
    s_context = context;
    s_bytesPer10Ms = rate / 100 * channels * bits / 8;
    return 0;
  }
  static void OnAudioClose() {
    std::lock_guard lock(s_mutex);
    s_context = nullptr;
  }
  static void OnMessage(int code) {
    std::lock_guard lock(s_mutex);
    if (code == kKernelMessageEnded) s_ended = true;
  }

  static inline std::mutex s_mutex;
  static inline int s_frames = 0;
  static inline bool s_ended = false;
  static inline KernelAudioContext s_context = nullptr;
  static inline int s_bytesPer10Ms = 0;
};

}  // namespace melno::testing
