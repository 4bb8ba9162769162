#pragma once
// Internal helpers shared by the devices: the tick count, binding a described device to the device
// layer, the slot in which a buffered device waits for its next sample, and the read of that sample.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "av/devices/Camera.h"
#include "av/devices/Microphone.h"
#include "mediacapture/source/TDXDevice.h"
#include "mediacapture/source/TDXPacket.h"

namespace TDXCapture::detail {

// Milliseconds of the monotonic clock, wrapped to 32 bits like a system tick count.
std::uint32_t TickCount(std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());

// How long a buffered device waits for its next sample before it gives up on that call.
constexpr std::chrono::milliseconds kSampleTimeout{2000};

enum class Binding { Bound, NoDevice, NotBound };

// Finds the device the description names: by its stable id (Reserved1) when it has one, else by
// its position in the layer's list. NoDevice: a negative index, or no device of the kind at all.
// NotBound: none matches, or it refused to open.
Binding BindCamera(const TDXDevice& device, int index, std::shared_ptr<melno::devices::Camera>& out);
Binding BindMicrophone(const TDXDevice& device, int index, std::shared_ptr<melno::devices::Microphone>& out);

// Block size of `milliseconds` of audio, rounded down to whole sample frames.
std::uint32_t BlockBytes(std::uint32_t rate, std::uint32_t bits, std::uint32_t channels, double seconds);

// The newest sample a streaming source delivered, for a device that takes one sample per call.
// Shared with the source's callback so that it outlives the device's own members.
class SampleSlot {
 public:
  void Put(const std::uint8_t* data, std::size_t size);
  // Waits for a sample newer than the last one taken; false on time-out.
  bool TakeNext(std::vector<std::uint8_t>& out, std::chrono::milliseconds timeout);

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<std::uint8_t> m_bytes;
  std::uint64_t m_sequence = 0;
  std::uint64_t m_taken = 0;
};

// Waits (bounded) for the slot's next sample and queues it as a packet of the device's types,
// stamped with the tick count; nothing is queued on time-out.
void QueueNextSample(SampleSlot& slot, const TDXDevice& device, TDXPacketSet& packets);

// One read of a device that takes a sample per call: starts `source` into `slot` unless it is
// streaming already, waits (bounded) for the next sample and queues it in `packets` as a packet of
// the device's types, stamped with the tick count. Nothing is queued when the start fails or no
// sample comes in time.
template <class Source>
void CaptureNextSample(Source& source, const std::shared_ptr<SampleSlot>& slot, bool& streaming,
                       const TDXDevice& device, TDXPacketSet& packets) {
  if (!streaming) {
    std::shared_ptr<SampleSlot> held = slot;
    auto deliver = [held](const auto& sample) { held->Put(sample.data, sample.size); };
    if (source.Start(deliver) != melno::devices::DeviceError::Ok) return;
    streaming = true;
  }
  QueueNextSample(*slot, device, packets);
}

}  // namespace TDXCapture::detail
