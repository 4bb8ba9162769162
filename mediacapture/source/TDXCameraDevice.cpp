/*
 * Implements a camera device that captures only when asked. Open drops any earlier binding and
 * binds the camera at Index. It then requests Width x Height at the camera's current frame rate
 * and pixel format, and reads back the size the camera actually set. Each Query or Get first calls
 * Capture. While the device is opened and bound, Capture passes the camera, the sample slot, the
 * streaming flag, this device and the packet queue to detail::CaptureNextSample. The queue's
 * oldest or newest packet is then returned. Close stops and releases the camera and clears both
 * flags.
 */
#include "mediacapture/source/TDXCameraDevice.h"

#include "mediacapture/source/TDXReport.h"
#include "mediacapture/source/TDXSupport.h"

namespace TDXCapture {

using melno::devices::DeviceError;
using melno::devices::VideoFormat;

// Caps the packet queue at two entries.
TDXCameraDevice::TDXCameraDevice() : m_slot(std::make_shared<detail::SampleSlot>()) { m_packets.SetTheMaxCount(2); }

TDXCameraDevice::TDXCameraDevice(const TDXCameraDevice* source) : TDXCameraDevice() {
  if (source) CopyDescription(*source);
}

TDXCameraDevice::TDXCameraDevice(const TDXCameraDevice& other)
    : TDXVideoDevice(other), m_slot(std::make_shared<detail::SampleSlot>()), m_packets(other.m_packets) {}

TDXCameraDevice& TDXCameraDevice::operator=(const TDXCameraDevice& other) {
  if (this == &other) return *this;
  // Stops and releases this device's own camera before taking the other's description and queue.
  Close();
  TDXVideoDevice::operator=(other);
  m_packets = other.m_packets;
  return *this;
}

TDXCameraDevice::~TDXCameraDevice() { Close(); }

bool TDXCameraDevice::Open() {
  // Closing first makes a second Open rebuild the binding rather than stack a second one.
  Close();
  if (!BindFilter(int(Index))) {
    TDXReport::Show("BindFilter Video DeviceFilter ", "Failed to DeviceFilter to interfaces!");
    return false;
  }
  // BindFilter can report success while leaving no camera; this case gets its own report caption.
  if (!m_camera) {
    TDXReport::Show("AddFilter Video DeviceFilter ", "Failed to DeviceFilter to interfaces!");
    return false;
  }
  VideoFormat current = m_camera->CurrentFormat();
  VideoFormat wanted{Width, Height, current.frameRate, current.pixelFormat};
  // A size the camera refuses fails Open without showing any report.
  if (m_camera->SetFormat(wanted) != DeviceError::Ok) return false;
  current = m_camera->CurrentFormat();
  Width = current.width;
  Height = current.height;
  m_opened = true;
  return true;
}

bool TDXCameraDevice::Close() {
  if (m_camera) {
    m_camera->Stop();
    m_camera.reset();
  }
  m_streaming = false;
  m_opened = false;
  return true;
}

bool TDXCameraDevice::Pause() {
  if (m_camera && m_camera->Pause() != DeviceError::Ok) {
    TDXReport::Show("Pause", "Couldn't pause the graph!");
    return false;
  }
  m_streaming = false;  // the next capture starts the camera again
  return true;
}

void TDXCameraDevice::Capture() {
  // Before Open or after Close nothing is captured, and Query or Get returns the queue's previous
  // result.
  if (!m_opened || !m_camera) return;
  detail::CaptureNextSample(*m_camera, m_slot, m_streaming, *this, m_packets);
}

TDXPacket* TDXCameraDevice::Query() {
  Capture();
  return m_packets.Query();
}

TDXPacket* TDXCameraDevice::Get() {
  Capture();
  return m_packets.Get();
}

bool TDXCameraDevice::BindFilter(int deviceIndex) {
  // Only Binding::NoDevice counts as failure; any other result is treated as bound.
  return detail::BindCamera(*this, deviceIndex, m_camera) != detail::Binding::NoDevice;
}

// FIXME: the device layer has no input selection yet; V4L2 cards with several inputs keep input 0.
void TDXCameraDevice::SetCrossBar() {}

void TDXCameraDevice::OnError(std::uint32_t) {}
void TDXCameraDevice::OnOpenBefore(void*) {}
void TDXCameraDevice::OnCloseBefore() {}
void TDXCameraDevice::OnOpenAfter() {}
void TDXCameraDevice::OnCloseAfter() {}

}  // namespace TDXCapture
