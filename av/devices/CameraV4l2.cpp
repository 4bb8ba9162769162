// V4L2 cameras through libv4l2, which converts every native format to BGR24 for us.
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "av/devices/CameraBackends.h"

namespace melno::devices::detail {
namespace {

// Every V4L2 id is this prefix followed by the device path. OpenV4l2Camera strips it to recover
// the path.
constexpr const char* kV4l2Prefix = "v4l2:";
// ListV4l2Cameras probes /dev/video0 through /dev/video63.
constexpr int kMaxDevices = 64;

// Retries a call that a signal interrupted, so EINTR never reaches callers as a failure.
int Ioctl(int fd, unsigned long request, void* argument) {
  int result;
  do {
    result = v4l2_ioctl(fd, request, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}

// Both byte orders of 24-bit and of 32-bit RGB map to one PixelFormat each. Formats not mapped
// here are skipped by ReadFormats.
bool MapFourcc(std::uint32_t fourcc, PixelFormat& out) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUV420: out = PixelFormat::I420; return true;
    case V4L2_PIX_FMT_YVU420: out = PixelFormat::Yv12; return true;
    case V4L2_PIX_FMT_YUYV: out = PixelFormat::Yuy2; return true;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24: out = PixelFormat::Rgb24; return true;
    case V4L2_PIX_FMT_RGB32:
    case V4L2_PIX_FMT_BGR32: out = PixelFormat::Rgb32; return true;
    default: return false;
  }
}

bool IsCaptureDevice(int fd, std::string& card) {
  v4l2_capability caps{};
  if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) != 0) return false;
  // Uses the node's own capabilities when the driver reports them separately, and the whole
  // device's capabilities otherwise.
  std::uint32_t flags = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
  // Accepts only video capture nodes that support read/write or streaming I/O.
  if (!(flags & V4L2_CAP_VIDEO_CAPTURE) || !(flags & V4L2_CAP_READWRITE || flags & V4L2_CAP_STREAMING)) {
    return false;
  }
  // strnlen bounds the copy because the card field is not guaranteed to end with a terminator.
  card.assign(reinterpret_cast<const char*>(caps.card), strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
  return true;
}

class V4l2Camera final : public Camera {
 public:
  // The format starts as the first offered one. If none is offered, m_format keeps the VideoFormat
  // defaults.
  V4l2Camera(int fd, DeviceIdentity identity) : m_fd(fd), m_identity(std::move(identity)) {
    m_formats = ReadFormats();
    if (!m_formats.empty()) m_format = m_formats.front();
  }
  ~V4l2Camera() override {
    Stop();
    v4l2_close(m_fd);
  }

  const DeviceIdentity& Identity() const override { return m_identity; }
  std::vector<VideoFormat> Formats() const override { return m_formats; }

  DeviceError SetFormat(const VideoFormat& format) override {
    // Refuses a frame rate of 0 because the rate becomes the denominator of timeperframe below.
    if (format.frameRate == 0) return DeviceError::InvalidArgument;
    // Matches on pixel format and size only; the offered rate is not compared.
    bool offered = std::any_of(m_formats.begin(), m_formats.end(), [&](const VideoFormat& f) {
      return f.pixelFormat == format.pixelFormat && f.width == format.width && f.height == format.height;
    });
    if (!offered) return DeviceError::FormatRefused;
    std::lock_guard lock(m_mutex);
    // A streaming thread that exists, even a paused one, blocks format changes until Stop has
    // joined it.
    if (m_thread.joinable()) return DeviceError::FormatRefused;
    // libv4l2 picks the native format that converts best to BGR24 at this size.
    v4l2_format wanted{};
    wanted.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    wanted.fmt.pix.width = format.width;
    wanted.fmt.pix.height = format.height;
    // Always requests BGR24, whatever pixel format was asked for. The asked format is only
    // recorded in m_format.
    wanted.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    wanted.fmt.pix.field = V4L2_FIELD_ANY;
    if (Ioctl(m_fd, VIDIOC_S_FMT, &wanted) != 0 || wanted.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24) {
      return DeviceError::FormatRefused;
    }
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe = {1, format.frameRate};
    Ioctl(m_fd, VIDIOC_S_PARM, &parm);  // not every driver sets a rate; the format still holds
    m_format = format;
    // Records the size the driver actually accepted, which Stream then uses for its buffers.
    m_format.width = wanted.fmt.pix.width;
    m_format.height = wanted.fmt.pix.height;
    return DeviceError::Ok;
  }

  VideoFormat CurrentFormat() const override {
    std::lock_guard lock(m_mutex);
    return m_format;
  }

  DeviceError Start(VideoFrameCallback onFrame) override {
    if (!onFrame) return DeviceError::InvalidArgument;
    std::lock_guard lock(m_mutex);
    // Replaces the callback and clears the pause even when already streaming. That is how Start
    // resumes a paused camera without starting a second thread.
    m_callback = std::move(onFrame);
    m_paused = false;
    if (m_thread.joinable()) return DeviceError::Ok;
    m_stop = false;
    m_thread = std::thread([this] { Stream(); });
    return DeviceError::Ok;
  }

  DeviceError Pause() override {
    // Only sets a flag: Stream keeps reading frames while paused and drops them after the read.
    m_paused = true;
    return DeviceError::Ok;
  }

  void Stop() override {
    m_stop = true;
    // A callback runs while Stream holds m_mutex, so returning here avoids joining its own thread
    // and avoids locking the mutex twice. The thread stays joinable until a later Stop or the
    // destructor joins it.
    if (m_thread.get_id() == std::this_thread::get_id()) return;  // from a callback: the loop ends after it
    if (m_thread.joinable()) m_thread.join();  // the read loop polls with a 100 ms bound
    std::lock_guard lock(m_mutex);
    // The callback is cleared only after the join, so no frame can reach it afterwards.
    m_callback = nullptr;
  }

 private:
  std::vector<VideoFormat> ReadFormats() const {
    std::vector<VideoFormat> formats;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
      PixelFormat pixel;
      if (!MapFourcc(description.pixelformat, pixel)) continue;
      v4l2_frmsizeenum size{};
      size.pixel_format = description.pixelformat;
      for (size.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
        // Only discrete sizes are listed. Enumeration of a format ends at its first stepwise or
        // continuous entry.
        if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        // The rate is fixed at 30 because frame intervals are not enumerated.
        formats.push_back(VideoFormat{size.discrete.width, size.discrete.height, 30, pixel});
      }
    }
    return formats;
  }

  void Stream() {
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> flipped;
    auto started = std::chrono::steady_clock::now();
    while (!m_stop) {
      VideoFormat format = CurrentFormat();
      std::size_t row = std::size_t(format.width) * 3;
      raw.resize(row * format.height);
      pollfd pfd{m_fd, POLLIN, 0};
      // The 100 ms poll bound means m_stop is checked at least that often, which keeps Stop
      // bounded.
      if (poll(&pfd, 1, 100) <= 0) continue;
      ssize_t got = v4l2_read(m_fd, raw.data(), raw.size());
      // Short reads and frames taken while paused are dropped without reaching the callback.
      if (got != ssize_t(raw.size()) || m_paused) continue;
      flipped.resize(raw.size());
      for (std::uint32_t y = 0; y < format.height; ++y) {
        // Writes rows in reverse to deliver them bottom row first. For height 480, read row 0
        // lands at offset 479 x row.
        std::memcpy(flipped.data() + (format.height - 1 - y) * row, raw.data() + y * row, row);
      }
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      // Holding m_mutex during the callback makes Stop's clearing of m_callback wait for the
      // callback to finish.
      std::lock_guard lock(m_mutex);
      if (m_callback) m_callback(VideoFrame{flipped.data(), flipped.size(), format.width, format.height, seconds});
    }
  }

  int m_fd;
  DeviceIdentity m_identity;
  std::vector<VideoFormat> m_formats;
  mutable std::mutex m_mutex;
  VideoFormat m_format;
  VideoFrameCallback m_callback;
  std::atomic<bool> m_paused{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace

std::vector<DeviceIdentity> ListV4l2Cameras() {
  std::vector<DeviceIdentity> list;
  for (int n = 0; n < kMaxDevices; ++n) {
    std::string path = "/dev/video" + std::to_string(n);
    int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    std::string card;
    // Index is left 0 here because ListCameras renumbers the combined list.
    if (IsCaptureDevice(fd, card)) list.push_back(DeviceIdentity{0, kV4l2Prefix + path, card});
    // Each probed descriptor is closed at once; OpenV4l2Camera opens the device again.
    v4l2_close(fd);
  }
  return list;
}

std::unique_ptr<Camera> OpenV4l2Camera(const std::string& id, DeviceError& error) {
  // rfind with position 0 is a prefix test. An id without the prefix is NotFound, while a prefixed
  // path outside /dev/video is InvalidArgument.
  if (id.rfind(kV4l2Prefix, 0) != 0) {
    error = DeviceError::NotFound;
    return nullptr;
  }
  std::string path = id.substr(std::strlen(kV4l2Prefix));
  if (path.rfind("/dev/video", 0) != 0) {
    error = DeviceError::InvalidArgument;
    return nullptr;
  }
  int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // errno is read right after the failed open, so ENOENT means the device node does not exist.
    error = errno == ENOENT ? DeviceError::NotFound : DeviceError::OpenFailed;
    return nullptr;
  }
  std::string card;
  if (!IsCaptureDevice(fd, card)) {
    v4l2_close(fd);
    error = DeviceError::OpenFailed;
    return nullptr;
  }
  error = DeviceError::Ok;
  return std::make_unique<V4l2Camera>(fd, DeviceIdentity{0, id, card});
}

}  // namespace melno::devices::detail
