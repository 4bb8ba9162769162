/*
 * A process-wide registry of fake cameras, filled by InstallSyntheticCameras or, on first use,
 * from the MELNO_SYNTHETIC_CAMERA environment variable, backs cameras whose ids are "synthetic:"
 * followed by a registry position. ListSyntheticCameras hands out those ids, and
 * OpenSyntheticCamera looks the position up and builds a SyntheticCamera from a copy of that
 * entry. Each camera operation re-reads the entry's faults through Lookup, so
 * SetSyntheticCameraFaults also changes cameras already open. Start runs one streaming thread that
 * draws moving colour bars and passes each frame to the callback under the camera's mutex; Stop
 * ends and joins that thread.
 */
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "av/devices/Camera.h"
#include "av/devices/CameraBackends.h"

namespace melno::devices {
namespace {

// Every id is this prefix followed by a decimal position in Registry::cameras, e.g. "synthetic:0"
// for the first entry.
constexpr const char* kSyntheticPrefix = "synthetic:";

// `installed` records that the list has been set, either from the environment or by an explicit
// install. Once it is set, the environment is never read again.
struct Registry {
  std::mutex mutex;
  bool installed = false;
  std::vector<SyntheticCameraConfig> cameras;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The caller must hold registry.mutex. The variable is read at most once per process. When it is
// unset or empty, the list stays empty. The camera it adds has no formats, so Lookup gives it
// DefaultFormats.
void InstallFromEnvironmentLocked(Registry& registry) {
  if (registry.installed) return;
  registry.installed = true;
  if (const char* name = std::getenv("MELNO_SYNTHETIC_CAMERA"); name && *name) {
    SyntheticCameraConfig config;
    config.name = name;
    registry.cameras.push_back(config);
  }
}

// Nine formats: each of three pixel formats at 320x240, 640x480 and 1280x720, all at 30 frames per
// second.
std::vector<VideoFormat> DefaultFormats() {
  std::vector<VideoFormat> formats;
  for (PixelFormat pixel : {PixelFormat::I420, PixelFormat::Yuy2, PixelFormat::Rgb24}) {
    for (auto [w, h] : {std::pair{320u, 240u}, {640u, 480u}, {1280u, 720u}}) {
      formats.push_back(VideoFormat{w, h, 30, pixel});
    }
  }
  return formats;
}

// The digits after the prefix pick the registry entry. stoul throws on a suffix with no digits,
// which gives false. Characters after the digits are ignored, so "synthetic:1x" finds entry 1. The
// entry is copied out under the lock, so later changes to the registry do not reach `out`.
bool Lookup(const std::string& id, SyntheticCameraConfig& out) {
  if (id.rfind(kSyntheticPrefix, 0) != 0) return false;
  std::size_t position = 0;
  try {
    position = std::stoul(id.substr(std::char_traits<char>::length(kSyntheticPrefix)));
  } catch (...) {
    return false;
  }
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  InstallFromEnvironmentLocked(registry);
  if (position >= registry.cameras.size()) return false;
  out = registry.cameras[position];
  if (out.formats.empty()) out.formats = DefaultFormats();
  return true;
}

// The faults come from the registry at the time of the call. An id that no longer resolves gives
// default-constructed faults.
SyntheticCameraFaults CurrentFaults(const std::string& id) {
  SyntheticCameraConfig config;
  return Lookup(id, config) ? config.faults : SyntheticCameraFaults{};
}

class SyntheticCamera final : public Camera {
 public:
  // front() needs at least one format, which Lookup guarantees by filling in defaults. The camera
  // starts in the first offered format.
  SyntheticCamera(DeviceIdentity identity, std::vector<VideoFormat> formats)
      : m_identity(std::move(identity)), m_formats(std::move(formats)), m_format(m_formats.front()) {}
  ~SyntheticCamera() override { Stop(); }

  const DeviceIdentity& Identity() const override { return m_identity; }
  std::vector<VideoFormat> Formats() const override { return m_formats; }

  // Only pixel format and size must match an offered format; the rate is capped at the offered
  // rate. For example, asking for 60 at 640x480 against the defaults sets 30. A zero rate is
  // refused before any lookup.
  DeviceError SetFormat(const VideoFormat& format) override {
    if (format.frameRate == 0) return DeviceError::InvalidArgument;
    if (CurrentFaults(m_identity.id).refuseFormats) return DeviceError::FormatRefused;
    auto match = std::find_if(m_formats.begin(), m_formats.end(), [&](const VideoFormat& offered) {
      return offered.pixelFormat == format.pixelFormat && offered.width == format.width &&
             offered.height == format.height;
    });
    if (match == m_formats.end()) return DeviceError::FormatRefused;
    std::lock_guard lock(m_mutex);
    m_format = format;
    m_format.frameRate = std::min(format.frameRate, match->frameRate);
    return DeviceError::Ok;
  }

  VideoFormat CurrentFormat() const override {
    std::lock_guard lock(m_mutex);
    return m_format;
  }

  // When the thread already runs, this only swaps the callback and clears pause. The swap happens
  // under the lock, so the streaming thread is never inside the old callback at that moment. A new
  // thread blocks on the lock until Start returns.
  DeviceError Start(VideoFrameCallback onFrame) override {
    if (!onFrame) return DeviceError::InvalidArgument;
    if (CurrentFaults(m_identity.id).failStart) return DeviceError::StartFailed;
    std::unique_lock lock(m_mutex);
    m_callback = std::move(onFrame);
    m_paused = false;
    if (m_thread.joinable()) return DeviceError::Ok;
    m_stop = false;
    m_thread = std::thread([this] { Stream(); });
    return DeviceError::Ok;
  }

  // The thread keeps running while paused. Frames are skipped, but the schedule keeps advancing,
  // and frameNumber stops counting.
  DeviceError Pause() override {
    if (CurrentFaults(m_identity.id).failPause) return DeviceError::PauseFailed;
    std::lock_guard lock(m_mutex);
    m_paused = true;
    return DeviceError::Ok;
  }

  // On the streaming thread, Stream already holds the lock and joining would wait on itself.
  // Setting the flag ends the loop once the callback returns. The destructor also calls Stop, and
  // a camera that was never started has nothing to join.
  void Stop() override {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_stop = true;  // called from a callback, under the lock: the loop ends after it returns
      return;
    }
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard lock(m_mutex);
    m_callback = nullptr;
  }

 private:
  // Streaming thread: one frame per period, waiting on the stop flag between frames.
  void Stream() {
    std::vector<std::uint8_t> pixels;
    std::uint64_t frameNumber = 0;
    // Deadlines are added to the start time rather than to the time of each wake-up, so drawing
    // time does not slow the rate. A late frame is followed at once by the next one.
    auto next = std::chrono::steady_clock::now();
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
      // The format is copied each pass, so a SetFormat takes effect from the next frame.
      VideoFormat format = m_format;
      bool deliver = !m_paused && !CurrentFaults(m_identity.id).noFrames;
      if (deliver) {
        Draw(format, frameNumber, pixels);
        // The timestamp is frameNumber divided by the rate in seconds, e.g. frame 45 at 30 fps is
        // 1.5 s.
        VideoFrame frame{pixels.data(), pixels.size(), format.width, format.height,
                         double(frameNumber) / format.frameRate};
        ++frameNumber;
        // The callback runs under the lock, so Stop cannot return while it runs.
        m_callback(frame);
      }
      // The period is whole milliseconds: 1000 / 30 gives 33 ms, a little over 30 frames a second.
      // max avoids dividing by zero.
      next += std::chrono::milliseconds(1000 / std::max(1u, format.frameRate));
      // Waiting releases the lock, so SetFormat, Pause and Stop can take it between frames. The
      // predicate ends the wait as soon as the stop flag is set.
      m_wake.wait_until(lock, next, [this] { return m_stop; });
    }
  }

  // One row is computed and copied to every row. Each pixel is stored low byte first from the
  // 0xRRGGBB colour, which gives blue, green, red.
  static void Draw(const VideoFormat& format, std::uint64_t frameNumber, std::vector<std::uint8_t>& out) {
    out.resize(std::size_t(format.width) * format.height * 3);
    std::vector<std::uint8_t> row(std::size_t(format.width) * 3);
    for (std::uint32_t x = 0; x < format.width; ++x) {
      std::uint32_t rgb = SyntheticPatternColour(x, format.width, frameNumber);
      row[x * 3] = rgb & 0xff;
      row[x * 3 + 1] = (rgb >> 8) & 0xff;
      row[x * 3 + 2] = (rgb >> 16) & 0xff;
    }
    for (std::uint32_t y = 0; y < format.height; ++y) {
      std::copy(row.begin(), row.end(), out.begin() + std::ptrdiff_t(y) * row.size());
    }
  }

  DeviceIdentity m_identity;
  std::vector<VideoFormat> m_formats;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  VideoFormat m_format;
  VideoFrameCallback m_callback;
  bool m_paused = false;
  bool m_stop = false;
  std::thread m_thread;
};

}  // namespace

// Eight equal vertical bars that move right 4 pixels per frame. Width 320 at frame 0 puts x = 40
// in bar 40 * 8 / 320 = 1. At frame 10 the shift is 40, so x = 80 shows that same bar. A zero
// width returns black before the modulo by width.
std::uint32_t SyntheticPatternColour(std::uint32_t x, std::uint32_t width, std::uint64_t frame) {
  static constexpr std::uint32_t kBars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                                             0xff00ff, 0xff0000, 0x0000ff, 0x000000};
  if (width == 0) return 0;
  std::uint64_t shifted = (x + width - (frame * 4) % width) % width;
  return kBars[shifted * 8 / width];
}

// The whole list is replaced and marked installed, so the environment variable is then ignored.
// Ids are positions, so cameras are renumbered by the new list.
void InstallSyntheticCameras(std::vector<SyntheticCameraConfig> cameras) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.installed = true;
  registry.cameras = std::move(cameras);
}

// The environment install does not run here, so an environment camera only receives faults after a
// listing or lookup has installed it. Positions past the end are ignored.
void SetSyntheticCameraFaults(const std::string& id, const SyntheticCameraFaults& faults) {
  if (id.rfind(kSyntheticPrefix, 0) != 0) return;
  std::size_t position = std::strtoul(id.c_str() + std::char_traits<char>::length(kSyntheticPrefix), nullptr, 10);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  if (position < registry.cameras.size()) registry.cameras[position].faults = faults;
}

// Keeps `installed` set, so the environment camera does not come back.
void RemoveSyntheticCameras() { InstallSyntheticCameras({}); }

SyntheticCameraConfig SyntheticCameraNamed(std::string name, SyntheticCameraFaults faults) {
  SyntheticCameraConfig camera;
  camera.name = std::move(name);
  camera.faults = faults;
  return camera;
}

namespace detail {

// Entry i is listed as "synthetic:i" with the configured name as its display name.
std::vector<DeviceIdentity> ListSyntheticCameras() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  InstallFromEnvironmentLocked(registry);
  std::vector<DeviceIdentity> list;
  for (std::size_t i = 0; i < registry.cameras.size(); ++i) {
    list.push_back(DeviceIdentity{0, kSyntheticPrefix + std::to_string(i), registry.cameras[i].name});
  }
  return list;
}

// An id that does not resolve gives NotFound, and a failOpen fault gives OpenFailed. In both cases
// nullptr is returned.
std::unique_ptr<Camera> OpenSyntheticCamera(const std::string& id, DeviceError& error) {
  SyntheticCameraConfig config;
  if (!Lookup(id, config)) {
    error = DeviceError::NotFound;
    return nullptr;
  }
  if (config.faults.failOpen) {
    error = DeviceError::OpenFailed;
    return nullptr;
  }
  error = DeviceError::Ok;
  return std::make_unique<SyntheticCamera>(DeviceIdentity{0, id, config.name}, config.formats);
}

bool IsSyntheticId(const std::string& id) { return id.rfind(kSyntheticPrefix, 0) == 0; }

}  // namespace detail
}  // namespace melno::devices
