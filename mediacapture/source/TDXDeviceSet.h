#pragma once
// Device sets and the enumerators that fill them. A set owns its devices: Push stores a new device
// made from the given one, Free and the destructor delete them. Lookups return pointers into the
// set, valid until Free, the set's destruction or the next enumeration into it.
#include <cstdint>
#include <list>
#include <string>

#include "mediacapture/source/TDXCameraDevice.h"
#include "mediacapture/source/TDXLocker.h"
#include "mediacapture/source/TDXScreenDevice.h"
#include "mediacapture/source/TDXUSBAudioDevice.h"
#include "mediacapture/source/TDXUSBVideoDevice.h"
#include "mediacapture/source/TDXVoiceDevice.h"

namespace TDXCapture {

// T is the element class, Source the class Push takes.
template <typename T, typename Source>
class TDXDeviceSet {
 public:
  TDXDeviceSet() = default;
  TDXDeviceSet(const TDXDeviceSet&) = delete;
  TDXDeviceSet& operator=(const TDXDeviceSet&) = delete;
  virtual ~TDXDeviceSet() { Free(); }

  // Adds a device made from `device`; returns the count afterwards. Null adds nothing.
  unsigned long Push(const Source* device) {
    TDXAutoLocker guard(&m_locker);
    if (device) m_list.push_back(new T(device));
    return m_list.size();
  }

  unsigned long Count() const { return m_list.size(); }

  // The first device whose Index equals `index`, or null.
  T* GetByIndex(unsigned int index) {
    TDXAutoLocker guard(&m_locker);
    for (T* device : m_list) {
      if (device && device->Index == index) return device;
    }
    return nullptr;
  }

  // The first device whose Name equals `name` exactly, or null; an empty text finds nothing.
  T* GetByName(std::string name) {
    if (m_list.empty() || name.empty()) return nullptr;
    TDXAutoLocker guard(&m_locker);
    for (T* device : m_list) {
      if (device && device->Name == name) return device;
    }
    return nullptr;
  }

  // Compares the Name field, as GetByName does; enumerators write the same text into both.
  T* GetByCaption(std::string caption) { return GetByName(std::move(caption)); }

  std::list<T*>* GetList() { return &m_list; }

  void Free() {
    for (;;) {
      TDXAutoLocker guard(&m_locker);
      if (m_list.empty()) return;
      T* device = m_list.front();
      m_list.pop_front();
      delete device;
    }
  }

 private:
  std::list<T*> m_list;
  TDXLocker m_locker;
};

class TDXCAPTURE_API TDXCameraDeviceSet : public TDXDeviceSet<TDXCameraDevice, TDXCameraDevice> {};
class TDXCAPTURE_API TDXUSBVideoDeviceSet : public TDXDeviceSet<TDXUSBVideoDevice, TDXVideoDevice> {};
class TDXCAPTURE_API TDXUSBAudioDeviceSet : public TDXDeviceSet<TDXUSBAudioDevice, TDXAudioDevice> {};
class TDXCAPTURE_API TDXVoiceDeviceSet : public TDXDeviceSet<TDXVoiceDevice, TDXVoiceDevice> {};
class TDXCAPTURE_API TDXDesktopDeviceSet : public TDXDeviceSet<TDXDesktopDevice, TDXDesktopDevice> {};
class TDXCAPTURE_API TDXWindowDeviceSet : public TDXDeviceSet<TDXWindowDevice, TDXWindowDevice> {};

// Each enumerator empties its set, then fills it: cameras and microphones in the device layer's
// order (Index is the position, Reserved1 the stable id, Name and Caption the friendly name),
// the one "Desktop" device, or the top-level windows from the top of the stacking order (Index
// 0, 1, 2 ...; Name and Caption the title).
class TDXCAPTURE_API TDXEnumDevice {
 public:
  TDXEnumDevice();
  TDXEnumDevice(const TDXEnumDevice&) = delete;
  TDXEnumDevice& operator=(const TDXEnumDevice&) = delete;
  virtual ~TDXEnumDevice();

  static void EnumCameraDevice(TDXCameraDeviceSet& set);
  static void EnumVideoDevice(TDXUSBVideoDeviceSet& set);
  static void EnumAudioDevice(TDXUSBAudioDeviceSet& set);
  static void EnumVoiceDevice(TDXVoiceDeviceSet& set);
  static void EnumDesktopDevice(TDXDesktopDeviceSet& set);
  static void EnumLocalProcessWindowsDevice(TDXWindowDeviceSet& set);
  static void EnumAllWindowsDevice(TDXWindowDeviceSet& set);

  TDXUSBVideoDeviceSet VideoDevices;
  TDXUSBAudioDeviceSet AudioDevices;
  TDXDesktopDeviceSet DesktopDevices;
  TDXWindowDeviceSet LocalWindows;
  TDXWindowDeviceSet AllWindows;
  TDXCameraDeviceSet CameraDevices;
  TDXVoiceDeviceSet VoiceDevices;
};

}  // namespace TDXCapture
