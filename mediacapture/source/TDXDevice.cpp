/*
 * Implements the base device and its video and audio kinds. Copying moves only the description
 * members through CopyDescription. Every base operation and hook does nothing or fails, and the
 * two subclass constructors set their data and device type.
 */
#include "mediacapture/source/TDXDevice.h"

namespace TDXCapture {

TDXDevice::TDXDevice() = default;

TDXDevice::TDXDevice(const TDXDevice& other) { CopyDescription(other); }

TDXDevice& TDXDevice::operator=(const TDXDevice& other) {
  if (this != &other) CopyDescription(other);
  return *this;
}

// The qualified call runs the base Close, which returns false, because any derived part is already
// destroyed when this destructor runs.
TDXDevice::~TDXDevice() { TDXDevice::Close(); }

void TDXDevice::CopyDescription(const TDXDevice& other) {
  Index = other.Index;
  Name = other.Name;
  Caption = other.Caption;
  Clsid = other.Clsid;
  ClsidText = other.ClsidText;
  Reserved1 = other.Reserved1;
  Reserved2 = other.Reserved2;
  Reserved3 = other.Reserved3;
  DataType = other.DataType;
  DeviceType = other.DeviceType;
}

bool TDXDevice::Open() { return false; }
bool TDXDevice::Close() { return false; }
bool TDXDevice::Pause() { return false; }
TDXPacket* TDXDevice::Query() { return nullptr; }
TDXPacket* TDXDevice::Get() { return nullptr; }
void TDXDevice::OnError(std::uint32_t) {}
void TDXDevice::OnOpenBefore(void*) {}
void TDXDevice::OnOpenAFter() {}
void TDXDevice::OnCloseBefore() {}
void TDXDevice::OnCloseAFter() {}

TDXVideoDevice::TDXVideoDevice() {
  DataType = TDX_DATA_RGB24;
  DeviceType = TDX_DEVICE_VIDEO;
}
TDXVideoDevice::~TDXVideoDevice() = default;

TDXAudioDevice::TDXAudioDevice() {
  DataType = TDX_DATA_AUDIO;
  DeviceType = TDX_DEVICE_AUDIO;
}
TDXAudioDevice::~TDXAudioDevice() = default;

}  // namespace TDXCapture
