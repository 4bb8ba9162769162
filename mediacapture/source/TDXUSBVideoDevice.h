#pragma once
// A camera that hands every frame, as it arrives, to the client's ICaptureVideoCallBack on the
// camera's streaming thread. Frames are not queued: Query and Get return null.
//
// Client order: set Width, Height, FrameRate; OnOpenBefore(callback); Open; ... Close;
// OnCloseAFter. The destructor closes the device first, so no frame reaches a destroyed object.
#include <atomic>
#include <memory>

#include "mediacapture/source/TDXPacket.h"
#include "mediacapture/source/TDXSampleGrabberCB.h"

namespace melno::devices {
class Camera;
}

namespace TDXCapture {

class TDXCAPTURE_API TDXUSBVideoDevice : public TDXVideoDevice, protected TDXSampleGrabberCB {
 public:
  TDXUSBVideoDevice();
  // Copies the source's description; the format stays at its defaults.
  explicit TDXUSBVideoDevice(const TDXVideoDevice* source);
  // A copy carries the description, format and callback, and starts closed.
  TDXUSBVideoDevice(const TDXUSBVideoDevice& other);
  TDXUSBVideoDevice& operator=(const TDXUSBVideoDevice& other);
  ~TDXUSBVideoDevice() override;

  // Open and Close return false, changing nothing, when called from inside this device's own
  // callback. The device must not be destroyed from there.
  bool Open() override;
  bool Close() override;
  bool Pause() override;
  TDXPacket* Query() override;
  TDXPacket* Get() override;
  void OnError(std::uint32_t code) override;
  // `argument` is the client's ICaptureVideoCallBack*.
  void OnOpenBefore(void* argument) override;
  void OnOpenAFter() override;
  void OnCloseBefore() override;
  // Clears the callback.
  void OnCloseAFter() override;

 protected:
  // Sets the capture format to `type` at exactly width x height; S_OK or E_FAIL.
  HRESULT SetVideoCapFormat(std::uint32_t width, std::uint32_t height, std::uint32_t frameRate, TDXDataType type);
  // Sets `type` at width x height (or the largest size offered for it), falling back to the first
  // size offered for it; Width and Height take the size set. S_OK or E_FAIL.
  HRESULT UpdateVideoCapOpt(std::uint32_t width, std::uint32_t height, std::uint32_t frameRate, TDXDataType type,
                            bool useMaxOutputSize);
  // Binds the camera this device describes (see TDXDevice::Reserved1). False for a negative index
  // or when there is no camera at all; true, with nothing bound, when none matches.
  bool BindFilter(int deviceIndex);
  void FreeMediaType(AM_MEDIA_TYPE& type) { TDXFreeMediaType(type); }
  void DeleteMediaType(AM_MEDIA_TYPE* type) { TDXDeleteMediaType(type); }
  void FrameHandler(double sampleTime, BYTE* buffer, long length) override;

 private:
  std::shared_ptr<melno::devices::Camera> m_camera;
  TDXPacketSet m_packets{100};
  std::atomic<ICaptureVideoCallBack*> m_callback{nullptr};
};

}  // namespace TDXCapture
