#pragma once
// A playback clock in seconds of stream time: `base` at the steady instant `at`, running at the
// wall clock's pace from there and never past `limit` (the end of the sound handed out, say).
#include <algorithm>
#include <chrono>

namespace melno::kernel {

struct MediaClock {
  bool valid = false;
  double base = 0;  // seconds at `at`
  std::chrono::steady_clock::time_point at{};
  double limit = 1e300;  // the clock never runs past this

  double At(std::chrono::steady_clock::time_point now, bool limited = true) const {
    const double value = base + std::chrono::duration<double>(now - at).count();
    return limited ? std::min(value, limit) : value;
  }
};

}  // namespace melno::kernel
