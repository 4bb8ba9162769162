#pragma once
// A microphone that hands every captured buffer (20 ms of PCM in the device's format), as it
// arrives, to the client's ICaptureAudioCallBack on the sound server connection's thread. Buffers
// are not queued: Query and Get return null.
//
// Client order: set SampleRate, BitsPerSample, Channels; OnOpenBefore(callback); Open; ... Close;
// OnCloseBefore. The destructor closes the device first, so no buffer reaches a destroyed object.
#include <atomic>
#include <memory>

#include "mediacapture/source/TDXPacket.h"
#include "mediacapture/source/TDXSampleGrabberCB.h"

namespace melno::devices {
class Microphone;
}

namespace TDXCapture {

class TDXCAPTURE_API TDXUSBAudioDevice : public TDXAudioDevice, protected TDXSampleGrabberCB {
 public:
  TDXUSBAudioDevice();
  // Copies the source's description; the format stays at its defaults.
  explicit TDXUSBAudioDevice(const TDXAudioDevice* source);
  // A copy carries the description, format and callback, and starts closed.
  TDXUSBAudioDevice(const TDXUSBAudioDevice& other);
  TDXUSBAudioDevice& operator=(const TDXUSBAudioDevice& other);
  ~TDXUSBAudioDevice() override;

  // Open and Close return false, changing nothing, when called from inside this device's own
  // callback. The device must not be destroyed from there.
  bool Open() override;
  bool Close() override;
  bool Pause() override;
  TDXPacket* Query() override;
  TDXPacket* Get() override;
  void OnError(std::uint32_t code) override;
  // `argument` is the client's ICaptureAudioCallBack*.
  void OnOpenBefore(void* argument) override;
  // Clears the callback.
  void OnCloseBefore() override;
  virtual void OnOpenAfter();
  virtual void OnCloseAfter();

 protected:
  // Asks the bound microphone (pin selector non-zero) for the format with 20 ms buffers; on success
  // the three members take the values. Always S_FALSE.
  HRESULT SetAudioCapFormat(std::uint32_t pinSelector, std::uint32_t rate, std::uint32_t bits, std::uint32_t channels);
  // Stores the values, then applies them to the bound, stopped microphone: S_OK when applied,
  // E_FAIL when nothing is bound, the microphone runs or it refuses the format.
  HRESULT UpdateAudioCapOpt(std::uint32_t unused, std::uint32_t rate, std::uint32_t bits, std::uint32_t channels);
  bool BindFilter(int deviceIndex);
  void FreeMediaType(AM_MEDIA_TYPE& type) { TDXFreeMediaType(type); }
  void DeleteMediaType(AM_MEDIA_TYPE* type) { TDXDeleteMediaType(type); }
  void FrameHandler(double sampleTime, BYTE* buffer, long length) override;

 private:
  std::shared_ptr<melno::devices::Microphone> m_microphone;
  TDXPacketSet m_packets{100};
  std::atomic<ICaptureAudioCallBack*> m_callback{nullptr};
};

}  // namespace TDXCapture
