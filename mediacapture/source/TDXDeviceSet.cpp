/*
 * Fills device sets from the device layer. Camera and microphone lists go through one template,
 * top-level windows through a screen connection, and the desktop set gets its single fixed entry.
 * Each fill empties the set first, then pushes a device built on the stack, from which the set
 * makes and keeps its own element.
 */
#include "mediacapture/source/TDXDeviceSet.h"

#include <unistd.h>

#include "av/devices/Camera.h"
#include "av/devices/Microphone.h"
#include "av/devices/Screen.h"

namespace TDXCapture {
namespace {

constexpr std::size_t kTitleLimit = 1023;

// Element is the set's Source type, so Push can build the stored element from the local device,
// which is then discarded.
template <typename Element, typename Set>
void FillFrom(const std::vector<melno::devices::DeviceIdentity>& list, Set& set) {
  set.Free();
  for (const melno::devices::DeviceIdentity& identity : list) {
    Element device;
    device.Index = identity.index;
    device.Name = device.Caption = identity.name;
    device.Reserved1 = identity.id;
    set.Push(&device);
  }
}

enum class WindowScope { ThisProcess, All };

void FillWindows(TDXWindowDeviceSet& set, WindowScope scope) {
  set.Free();
  std::unique_ptr<melno::devices::Screen> screen = melno::devices::Screen::Connect(nullptr);
  if (!screen) return;
  // Each window's process id is compared with this to keep only this process's windows.
  const std::uint32_t self = std::uint32_t(::getpid());
  for (const melno::devices::WindowInfo& window : screen->TopLevelWindows()) {
    if (scope == WindowScope::ThisProcess && window.processId != self) continue;
    TDXWindowDevice device;
    // Titles longer than 1023 characters are cut to their first 1023.
    device.Name = device.Caption = window.title.substr(0, kTitleLimit);
    // Taken before Push, so the first kept window gets 0, the next 1, and so on, even when windows
    // of other processes are skipped.
    device.Index = std::uint32_t(set.Count());
    device.WindowHandle = window.id;
    set.Push(&device);
  }
}

}  // namespace

void TDXEnumDevice::EnumCameraDevice(TDXCameraDeviceSet& set) {
  FillFrom<TDXCameraDevice>(melno::devices::ListCameras(), set);
}

void TDXEnumDevice::EnumVideoDevice(TDXUSBVideoDeviceSet& set) {
  FillFrom<TDXVideoDevice>(melno::devices::ListCameras(), set);
}

void TDXEnumDevice::EnumAudioDevice(TDXUSBAudioDeviceSet& set) {
  FillFrom<TDXAudioDevice>(melno::devices::ListMicrophones(), set);
}

void TDXEnumDevice::EnumVoiceDevice(TDXVoiceDeviceSet& set) {
  FillFrom<TDXVoiceDevice>(melno::devices::ListMicrophones(), set);
}

void TDXEnumDevice::EnumDesktopDevice(TDXDesktopDeviceSet& set) {
  set.Free();
  TDXDesktopDevice desktop("Desktop");
  set.Push(&desktop);
}

void TDXEnumDevice::EnumLocalProcessWindowsDevice(TDXWindowDeviceSet& set) { FillWindows(set, WindowScope::ThisProcess); }

void TDXEnumDevice::EnumAllWindowsDevice(TDXWindowDeviceSet& set) { FillWindows(set, WindowScope::All); }

TDXEnumDevice::TDXEnumDevice() {
  EnumAudioDevice(AudioDevices);
  EnumVideoDevice(VideoDevices);
  EnumVoiceDevice(VoiceDevices);
  EnumCameraDevice(CameraDevices);
  EnumDesktopDevice(DesktopDevices);
  EnumLocalProcessWindowsDevice(LocalWindows);
  EnumAllWindowsDevice(AllWindows);
}

TDXEnumDevice::~TDXEnumDevice() = default;

}  // namespace TDXCapture
