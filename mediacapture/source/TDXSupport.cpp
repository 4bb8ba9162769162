/*
 * Implements the device helpers: picking a device from the layer's list by id or index, the 32-bit
 * tick count, audio block sizing, and a one-sample hand-off in which the source's callback
 * overwrites the newest sample with Put and a reader's TakeNext waits for one newer than it last
 * took.
 */
#include "mediacapture/source/TDXSupport.h"

#include <algorithm>

namespace TDXCapture::detail {
namespace {

template <typename Identity>
const Identity* Choose(const std::vector<Identity>& list, const TDXDevice& device, int index) {
  // A non-empty Reserved1 decides alone: a missing id gives null even when `index` is in range.
  if (!device.Reserved1.empty()) {
    auto found = std::find_if(list.begin(), list.end(), [&](const Identity& d) { return d.id == device.Reserved1; });
    return found == list.end() ? nullptr : &*found;
  }
  return std::size_t(index) < list.size() ? &list[std::size_t(index)] : nullptr;
}

}  // namespace

std::uint32_t TickCount(std::chrono::steady_clock::time_point at) {
  // The steady clock's epoch is unspecified, so ticks compare only with each other; 32 bits of
  // milliseconds wrap after about 49.7 days.
  return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

Binding BindCamera(const TDXDevice& device, int index, std::shared_ptr<melno::devices::Camera>& out) {
  out.reset();
  if (index < 0) return Binding::NoDevice;
  std::vector<melno::devices::DeviceIdentity> list = melno::devices::ListCameras();
  if (list.empty()) return Binding::NoDevice;
  const melno::devices::DeviceIdentity* chosen = Choose(list, device, index);
  if (!chosen) return Binding::NotBound;
  out = melno::devices::OpenCamera(chosen->id);
  return out ? Binding::Bound : Binding::NotBound;
}

Binding BindMicrophone(const TDXDevice& device, int index, std::shared_ptr<melno::devices::Microphone>& out) {
  out.reset();
  if (index < 0) return Binding::NoDevice;
  std::vector<melno::devices::DeviceIdentity> list = melno::devices::ListMicrophones();
  if (list.empty()) return Binding::NoDevice;
  const melno::devices::DeviceIdentity* chosen = Choose(list, device, index);
  if (!chosen) return Binding::NotBound;
  out = melno::devices::Microphone::Open(chosen->id);
  return out ? Binding::Bound : Binding::NotBound;
}

std::uint32_t BlockBytes(std::uint32_t rate, std::uint32_t bits, std::uint32_t channels, double seconds) {
  std::int32_t bytesPerSecond = std::int32_t(bits * rate * channels / 8);
  // For 22050 Hz, 16 bits, mono and 0.05 s, 44100 bytes per second give 2205 bytes, and the 2-byte
  // frame alignment trims that to 2204.
  auto bytes = std::uint32_t(double(float(bytesPerSecond)) * seconds);
  std::uint32_t align = bits * channels / 8;
  return align ? bytes - bytes % align : bytes;
}

void SampleSlot::Put(const std::uint8_t* data, std::size_t size) {
  {
    std::lock_guard lock(m_mutex);
    // Overwrites any sample not yet taken, so a slow reader sees only the newest.
    m_bytes.assign(data, data + size);
    ++m_sequence;
  }
  m_arrived.notify_all();
}

bool SampleSlot::TakeNext(std::vector<std::uint8_t>& out, std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  // Counting Puts rather than setting a flag lets a sample that arrived before this call return at
  // once, and a sample already taken is never returned twice.
  if (!m_arrived.wait_for(lock, timeout, [&] { return m_sequence > m_taken; })) return false;
  m_taken = m_sequence;
  out = m_bytes;
  return true;
}

void QueueNextSample(SampleSlot& slot, const TDXDevice& device, TDXPacketSet& packets) {
  std::vector<std::uint8_t> bytes;
  if (!slot.TakeNext(bytes, kSampleTimeout)) return;
  TDXPacket packet;
  packet.Append(bytes.data(), std::uint32_t(bytes.size()), 0);
  packet.DataType = device.DataType;
  packet.DeviceType = device.DeviceType;
  // The stamp marks when the reader took the sample, not when it arrived.
  packet.Values[0] = double(TickCount());
  packets.Push(&packet);
}

}  // namespace TDXCapture::detail
