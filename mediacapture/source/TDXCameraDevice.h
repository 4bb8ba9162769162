#pragma once
// A camera read on demand: each Query or Get waits (bounded) for the camera's next frame, queues it
// as a packet stamped with the tick count, and returns the queue's oldest or newest packet. A frame
// that does not come in time queues nothing; the queue's previous result is returned, never null.
// Everything runs on the client's thread, one thread at a time.
#include <memory>

#include "mediacapture/source/TDXPacket.h"

namespace melno::devices {
class Camera;
}

namespace TDXCapture {

namespace detail {
class SampleSlot;
}

class TDXCAPTURE_API TDXCameraDevice : public TDXVideoDevice {
 public:
  TDXCameraDevice();
  explicit TDXCameraDevice(const TDXCameraDevice* source);
  // A copy carries the description, format and queue, and starts closed.
  TDXCameraDevice(const TDXCameraDevice& other);
  TDXCameraDevice& operator=(const TDXCameraDevice& other);
  ~TDXCameraDevice() override;

  // Binds the camera and sets its size to Width x Height; Width and Height then read the size set.
  bool Open() override;
  bool Close() override;
  bool Pause() override;
  TDXPacket* Query() override;
  TDXPacket* Get() override;
  void OnError(std::uint32_t code) override;
  void OnOpenBefore(void* argument) override;
  void OnCloseBefore() override;
  virtual void OnOpenAfter();
  virtual void OnCloseAfter();

 protected:
  bool BindFilter(int deviceIndex);
  // Input routing of analogue capture cards.
  void SetCrossBar();

 private:
  void Capture();

  bool m_opened = false;
  bool m_streaming = false;
  std::shared_ptr<melno::devices::Camera> m_camera;
  std::shared_ptr<detail::SampleSlot> m_slot;
  TDXPacketSet m_packets{100};
};

}  // namespace TDXCapture
