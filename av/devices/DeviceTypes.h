#pragma once
// Plain value types of the capture device layer: who a device is, what it can deliver, and why an
// operation failed. Shared by the screen, microphone and camera backends.
#include <cstdint>
#include <string>

namespace melno::devices {

// One listed device. `index` is the device's position in the list it came from (no gaps); `id` is
// stable while the device stays plugged in and is what Open takes; `name` is for people.
struct DeviceIdentity {
  std::uint32_t index = 0;
  std::string id;
  std::string name;
  // A recording source that carries what an output device plays (a sound server's monitor of its
  // speakers), not a microphone. Only microphones have them.
  bool monitor = false;
};

// The format a camera captures in. Frames are always delivered as BGR24 (see Camera.h); this is the
// format the device itself is set to.
enum class PixelFormat { Rgb24, Rgb32, I420, Yuy2, Yv12 };

struct VideoFormat {
  std::uint32_t width = 640;
  std::uint32_t height = 480;
  std::uint32_t frameRate = 20;
  PixelFormat pixelFormat = PixelFormat::Rgb24;
};

// Interleaved little-endian PCM (8-bit unsigned, 16, 24 or 32-bit signed).
struct AudioFormat {
  std::uint32_t sampleRate = 44100;
  std::uint32_t bitsPerSample = 16;
  std::uint32_t channels = 2;

  std::uint32_t BytesPerFrame() const { return bitsPerSample / 8 * channels; }
  std::uint32_t BytesPerSecond() const { return BytesPerFrame() * sampleRate; }
};

// Row order of delivered pictures. Pixels are always B, G, R and rows are exactly 3 x width bytes.
enum class RowOrder { BottomUp, TopDown };

enum class DeviceError {
  Ok,
  NotFound,         // no device with that id, or nothing to list
  Unavailable,      // the display or sound server cannot be reached
  OpenFailed,       // the device exists but refused to open
  FormatRefused,    // the device does not offer the asked format
  StartFailed,      // streaming did not start
  PauseFailed,
  GrabFailed,       // one picture could not be taken
  InvalidArgument,
  TimedOut,
};

const char* Describe(DeviceError error);

}  // namespace melno::devices
