#pragma once
// Cameras: V4L2 devices (through libv4l2, which converts any native format) and synthetic test
// cameras that draw a moving pattern. Both deliver the same frames:
//   B, G, R per pixel, rows of exactly 3 x width bytes, bottom row first.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "av/devices/DeviceTypes.h"

namespace melno::devices {

struct VideoFrame {
  const std::uint8_t* data = nullptr;  // valid only during the callback
  std::size_t size = 0;                // 3 x width x height
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double timeSeconds = 0;              // since Start
};

// Called on the camera's streaming thread.
using VideoFrameCallback = std::function<void(const VideoFrame&)>;

class Camera {
 public:
  virtual ~Camera() = default;

  virtual const DeviceIdentity& Identity() const = 0;
  // Every (pixel format, size) the device offers; frameRate is the highest it offers for it.
  virtual std::vector<VideoFormat> Formats() const = 0;
  // Sets the capture format; refused unless one of Formats() has that pixel format and size exactly.
  virtual DeviceError SetFormat(const VideoFormat& format) = 0;
  virtual VideoFormat CurrentFormat() const = 0;
  // Starts streaming; frames reach `onFrame` on the streaming thread until Stop. Starting a paused
  // camera resumes it.
  virtual DeviceError Start(VideoFrameCallback onFrame) = 0;
  // Holds frames back until the next Start.
  virtual DeviceError Pause() = 0;
  // Bounded. After it returns no callback runs and none will. Called from a callback, it only asks
  // the stream to end after that callback.
  virtual void Stop() = 0;
};

// Lists V4L2 capture devices, then the synthetic cameras, in that order.
std::vector<DeviceIdentity> ListCameras();
// Opens by stable id (DeviceIdentity::id).
std::unique_ptr<Camera> OpenCamera(const std::string& id, DeviceError* error = nullptr);

// Synthetic cameras for tests and the demo. Each is listed under its name with the id
// "synthetic:<position>". The environment variable MELNO_SYNTHETIC_CAMERA=<name> installs one at
// the first listing when none was installed by code.
struct SyntheticCameraFaults {
  bool failOpen = false;        // OpenCamera fails with OpenFailed
  bool refuseFormats = false;   // every SetFormat is refused
  bool failStart = false;       // Start fails with StartFailed
  bool failPause = false;       // Pause fails with PauseFailed
  bool noFrames = false;        // streams, but never delivers a frame
};

struct SyntheticCameraConfig {
  std::string name = "Melno Test Camera";
  // Offered formats; empty means 320x240, 640x480 and 1280x720 in I420, YUY2 and RGB24 at 30 fps.
  std::vector<VideoFormat> formats;
  SyntheticCameraFaults faults;
};

// A camera of the default formats with the given name and faults.
SyntheticCameraConfig SyntheticCameraNamed(std::string name, SyntheticCameraFaults faults = {});
void InstallSyntheticCameras(std::vector<SyntheticCameraConfig> cameras);
// Changes the faults of an installed camera; open cameras see the change at their next operation.
void SetSyntheticCameraFaults(const std::string& id, const SyntheticCameraFaults& faults);
void RemoveSyntheticCameras();

// The synthetic pattern: eight vertical colour bars (white, yellow, cyan, green, magenta, red, blue,
// black) that move 4 pixels to the right per frame. Returns the colour at (x, y) of frame `frame`,
// y counted from the top, as 0x00RRGGBB.
std::uint32_t SyntheticPatternColour(std::uint32_t x, std::uint32_t width, std::uint64_t frame);

}  // namespace melno::devices
