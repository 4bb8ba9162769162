#pragma once
// The device base of the capture library: the description every device carries and the operations
// every device offers. Clients read and write the public members directly; a running device reads
// them on its capture thread, so they are set before Open and left alone until Close returns.
#include <cstdint>
#include <string>

#include "mediacapture/source/TDXTypes.h"

namespace TDXCapture {

class TDXPacket;

enum TDXDataType : std::int32_t {
  TDX_DATA_NONE = 0,
  TDX_DATA_RGB24 = 1,
  TDX_DATA_RGB32 = 2,
  TDX_DATA_I420 = 3,
  TDX_DATA_YUY2 = 4,
  TDX_DATA_YV12 = 5,
  TDX_DATA_AUDIO = 9,
};

enum TDXDeviceType : std::int32_t {
  TDX_DEVICE_NONE = 0,
  TDX_DEVICE_VIDEO = 1,
  TDX_DEVICE_AUDIO = 2,
};

class TDXCAPTURE_API TDXDevice {
 public:
  TDXDevice();
  TDXDevice(const TDXDevice& other);
  TDXDevice& operator=(const TDXDevice& other);
  virtual ~TDXDevice();

  // A bare device fails every operation and delivers nothing.
  virtual bool Open();
  virtual bool Close();
  virtual bool Pause();
  virtual TDXPacket* Query();
  virtual TDXPacket* Get();
  virtual void OnError(std::uint32_t code);
  virtual void OnOpenBefore(void* argument);
  virtual void OnOpenAFter();
  virtual void OnCloseBefore();
  virtual void OnCloseAFter();

  // Position of the device in the list it was enumerated from; for a window device, the set's
  // count before it was added.
  std::uint32_t Index = 0;
  std::string Name;
  std::string Caption;
  GUID Clsid;
  std::string ClsidText;
  // Reserved1 holds the stable id of an enumerated camera or microphone, by which Open finds it
  // again; the other two are the client's.
  std::string Reserved1;
  std::string Reserved2;
  std::string Reserved3;
  TDXDataType DataType = TDX_DATA_NONE;
  TDXDeviceType DeviceType = TDX_DEVICE_NONE;

 protected:
  // Copies the description members above (not the video or audio format).
  void CopyDescription(const TDXDevice& other);
};

class TDXCAPTURE_API TDXVideoDevice : public TDXDevice {
 public:
  TDXVideoDevice();
  TDXVideoDevice(const TDXVideoDevice& other) = default;
  TDXVideoDevice& operator=(const TDXVideoDevice& other) = default;
  ~TDXVideoDevice() override;

  std::uint32_t Width = 640;
  std::uint32_t Height = 480;
  std::uint32_t FrameRate = 20;
  std::uint32_t VideoOption1 = 5;
  std::uint32_t VideoOption2 = 28;
  std::uint32_t VideoOption3 = 256;
};

class TDXCAPTURE_API TDXAudioDevice : public TDXDevice {
 public:
  TDXAudioDevice();
  TDXAudioDevice(const TDXAudioDevice& other) = default;
  TDXAudioDevice& operator=(const TDXAudioDevice& other) = default;
  ~TDXAudioDevice() override;

  std::uint32_t SampleRate = 44100;
  std::uint32_t BitsPerSample = 16;
  std::uint32_t Channels = 2;
};

}  // namespace TDXCapture
