#pragma once
// A microphone read on demand: each Query or Get waits (bounded) for the next 50 ms buffer, queues
// it as a packet stamped with the tick count, and returns the queue's oldest or newest packet. A
// buffer that does not come in time queues nothing; the queue's previous result is returned, never
// null. Everything runs on the client's thread, one thread at a time.
#include <memory>

#include "mediacapture/source/TDXPacket.h"

namespace melno::devices {
class Microphone;
}

namespace TDXCapture {

namespace detail {
class SampleSlot;
}

class TDXCAPTURE_API TDXVoiceDevice : public TDXAudioDevice {
 public:
  TDXVoiceDevice();
  explicit TDXVoiceDevice(const TDXVoiceDevice* source);
  // A copy carries the description, format and queue, and starts closed.
  TDXVoiceDevice(const TDXVoiceDevice& other);
  TDXVoiceDevice& operator=(const TDXVoiceDevice& other);
  ~TDXVoiceDevice() override;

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
  std::shared_ptr<melno::devices::Microphone> m_microphone;
  std::shared_ptr<detail::SampleSlot> m_slot;
  TDXPacketSet m_packets{100};
};

}  // namespace TDXCapture
