/*
 * Drives one camera for the client: Open binds the camera named by Index, picks a pixel format and
 * size, then starts the camera with a handler that passes each frame to BufferCB. FrameHandler
 * forwards a frame to the callback stored by OnOpenBefore, on the camera's streaming thread. A
 * thread_local marker names the device whose callback is running, so Open and Close called from
 * that callback refuse rather than stopping their own source. Format choice goes through
 * SetVideoCapFormat, an exact match, and UpdateVideoCapOpt, which can fall back to another offered
 * size; both set Width and Height to the size in effect.
 */
#include "mediacapture/source/TDXUSBVideoDevice.h"

#include <algorithm>

#include "mediacapture/source/TDXReport.h"
#include "mediacapture/source/TDXSupport.h"
#include "mediacapture/source/TDXVideoFormats.h"

namespace TDXCapture {

namespace {
// The device whose callback runs on this thread, if any.
thread_local const void* s_delivering = nullptr;
}  // namespace

using melno::devices::DeviceError;
using melno::devices::PixelFormat;
using melno::devices::VideoFormat;

TDXUSBVideoDevice::TDXUSBVideoDevice() = default;

TDXUSBVideoDevice::TDXUSBVideoDevice(const TDXVideoDevice* source) {
  // A null source leaves the default description.
  if (source) CopyDescription(*source);
}

TDXUSBVideoDevice::TDXUSBVideoDevice(const TDXUSBVideoDevice& other)
    : TDXVideoDevice(other), TDXSampleGrabberCB(other), m_packets(other.m_packets), m_callback(other.m_callback.load()) {}

TDXUSBVideoDevice& TDXUSBVideoDevice::operator=(const TDXUSBVideoDevice& other) {
  if (this == &other) return *this;
  // Closing first stops this device's own camera before its description and callback are replaced.
  Close();
  TDXVideoDevice::operator=(other);
  m_packets = other.m_packets;
  m_callback = other.m_callback.load();
  return *this;
}

TDXUSBVideoDevice::~TDXUSBVideoDevice() {
  Close();
  m_packets.Free();
}

bool TDXUSBVideoDevice::Open() {
  if (s_delivering == this) return false;  // from inside its own callback
  // Any camera still bound is stopped before a new one is bound.
  Close();
  if (!BindFilter(int(Index))) {
    TDXReport::Show("bind Filter", "bind device Faile!");
    return false;
  }
  if (!m_camera) {
    TDXReport::Show("Add Capture Filter", "Failed to Capture Filter to interfaces!");
    return false;
  }
  // Tries I420, then YUY2, then RGB24, stopping at the first type UpdateVideoCapOpt accepts. If
  // the camera offers only YUY2 at 640x480 and Width x Height is 1280x720, I420 fails at both
  // steps, because nothing offers I420. YUY2 fails the exact match, and if the camera refuses
  // 1280x720, UpdateVideoCapOpt falls back to 640x480, sets Width and Height to it and the loop
  // ends. If no type succeeds, the camera starts in whatever format it already had.
  for (TDXDataType type : {TDX_DATA_I420, TDX_DATA_YUY2, TDX_DATA_YUY2, TDX_DATA_RGB24, TDX_DATA_RGB24}) {
    SetVideoCapFormat(Width, Height, FrameRate, type);
    if (SUCCEEDED(UpdateVideoCapOpt(Width, Height, FrameRate, type, false))) break;
  }
  // Set after the loop, whichever pixel format was chosen.
  DataType = TDX_DATA_RGB24;
  // The handler runs on the camera's thread and holds `this`, so Close in the destructor stops it
  // before the object goes.
  DeviceError started = m_camera->Start([this](const melno::devices::VideoFrame& frame) {
    BufferCB(frame.timeSeconds, const_cast<BYTE*>(frame.data), long(frame.size));
  });
  if (started != DeviceError::Ok) {
    TDXReport::Show("MediaControl", "Couldn't run the graph!");
    return false;
  }
  return true;
}

bool TDXUSBVideoDevice::Close() {
  if (s_delivering == this) return false;  // from inside its own callback: the source cannot end here
  if (m_camera) {
    m_camera->Stop();
    // Drops this device's reference; the camera ends only once no other holder keeps it.
    m_camera.reset();
  }
  return true;
}

bool TDXUSBVideoDevice::Pause() {
  // Without a bound camera there is nothing to pause, and the result is true.
  if (m_camera && m_camera->Pause() != DeviceError::Ok) {
    TDXReport::Show("Pause", "Couldn't pause the graph!");
    return false;
  }
  return true;
}

TDXPacket* TDXUSBVideoDevice::Query() { return m_packets.Count() ? m_packets.Query() : nullptr; }
TDXPacket* TDXUSBVideoDevice::Get() { return m_packets.Count() ? m_packets.Get() : nullptr; }
void TDXUSBVideoDevice::OnError(std::uint32_t) {}
// Stored atomically because FrameHandler reads it on the camera's thread.
void TDXUSBVideoDevice::OnOpenBefore(void* argument) { m_callback = static_cast<ICaptureVideoCallBack*>(argument); }
void TDXUSBVideoDevice::OnOpenAFter() {}
void TDXUSBVideoDevice::OnCloseBefore() {}
// Unlike OnCloseBefore, this is where the callback is cleared.
void TDXUSBVideoDevice::OnCloseAFter() { m_callback = nullptr; }

HRESULT TDXUSBVideoDevice::SetVideoCapFormat(std::uint32_t width, std::uint32_t height, std::uint32_t frameRate,
                                             TDXDataType type) {
  PixelFormat pixel;
  // A type with no pixel-format mapping, or no bound camera, gives E_FAIL.
  if (!detail::PixelFormatOf(type, pixel) || !m_camera) return E_FAIL;
  std::vector<VideoFormat> offered = m_camera->Formats();
  // Pixel format and size must match an offered entry; the frame rate is not compared.
  bool exact = std::any_of(offered.begin(), offered.end(), [&](const VideoFormat& f) {
    return f.pixelFormat == pixel && f.width == width && f.height == height;
  });
  if (!exact) return E_FAIL;
  if (m_camera->SetFormat(VideoFormat{width, height, frameRate, pixel}) != DeviceError::Ok) return E_FAIL;
  // Width and Height are read back from the camera rather than taken from the arguments.
  VideoFormat current = m_camera->CurrentFormat();
  Width = current.width;
  Height = current.height;
  return S_OK;
}

HRESULT TDXUSBVideoDevice::UpdateVideoCapOpt(std::uint32_t width, std::uint32_t height, std::uint32_t frameRate,
                                             TDXDataType type, bool useMaxOutputSize) {
  // The mapping's result is not checked; pixel starts as I420.
  PixelFormat pixel = PixelFormat::I420;
  detail::PixelFormatOf(type, pixel);
  if (!m_camera) return E_FAIL;
  std::vector<VideoFormat> offered = m_camera->Formats();
  // The first offered size for this pixel format is the fallback; if none is offered, the result
  // is E_FAIL.
  auto first = std::find_if(offered.begin(), offered.end(), [&](const VideoFormat& f) { return f.pixelFormat == pixel; });
  if (first == offered.end()) return E_FAIL;
  if (useMaxOutputSize) {
    width = height = 0;
    for (const VideoFormat& f : offered) {
      // The 64-bit product cannot overflow, and the strict comparison keeps the first of equal
      // areas. With 640x480 (307200) and 1280x720 (921600) offered, 1280x720 wins.
      if (f.pixelFormat == pixel && std::uint64_t(f.width) * f.height > std::uint64_t(width) * height) {
        width = f.width;
        height = f.height;
      }
    }
  }
  if (m_camera->SetFormat(VideoFormat{width, height, frameRate, pixel}) != DeviceError::Ok) {
    // On the fallback, Width and Height come from the offered entry instead of CurrentFormat.
    if (m_camera->SetFormat(VideoFormat{first->width, first->height, frameRate, pixel}) != DeviceError::Ok) {
      return E_FAIL;
    }
    Width = first->width;
    Height = first->height;
    return S_OK;
  }
  VideoFormat current = m_camera->CurrentFormat();
  Width = current.width;
  Height = current.height;
  return S_OK;
}

bool TDXUSBVideoDevice::BindFilter(int deviceIndex) {
  return detail::BindCamera(*this, deviceIndex, m_camera) != detail::Binding::NoDevice;
}

void TDXUSBVideoDevice::FrameHandler(double sampleTime, BYTE* buffer, long length) {
  ICaptureVideoCallBack* callback = m_callback.load();
  // A frame without data, or arriving when no callback is set, is dropped.
  if (!buffer || !callback) return;
  // Marks this thread as delivering for this device, so Open and Close from within the callback
  // return false.
  s_delivering = this;
  try {
    callback->OnVideoFrame(sampleTime, buffer, length);
  } catch (...) {
    // The client's exception must not end the streaming thread; the next sample comes as usual.
  }
  // Reached after a normal return and after a caught exception alike.
  s_delivering = nullptr;
}

}  // namespace TDXCapture
