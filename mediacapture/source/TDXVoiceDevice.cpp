/*
 * Reads a device-layer microphone for the packet queue. Open binds it by Index and sets its format
 * with a block of 0.05 s. Query and Get each run Capture before reading the queue. Close stops the
 * microphone and drops it. m_opened gates capture. m_streaming tells CaptureNextSample whether
 * recording must be started, and Pause and Close clear it.
 */
#include "mediacapture/source/TDXVoiceDevice.h"

#include "mediacapture/source/TDXReport.h"
#include "mediacapture/source/TDXSupport.h"

namespace TDXCapture {

using melno::devices::AudioFormat;
using melno::devices::DeviceError;

// The queue limit is set before any capture, and each device gets its own sample slot.
TDXVoiceDevice::TDXVoiceDevice() : m_slot(std::make_shared<detail::SampleSlot>()) { m_packets.SetTheMaxCount(2); }

TDXVoiceDevice::TDXVoiceDevice(const TDXVoiceDevice* source) : TDXVoiceDevice() {
  if (source) CopyDescription(*source);
}

// The copy takes a new slot instead of sharing the other's shared_ptr, and it copies no
// microphone.
TDXVoiceDevice::TDXVoiceDevice(const TDXVoiceDevice& other)
    : TDXAudioDevice(other), m_slot(std::make_shared<detail::SampleSlot>()), m_packets(other.m_packets) {}

// Close comes first so this device's microphone is stopped before its description is replaced.
// m_slot is kept.
TDXVoiceDevice& TDXVoiceDevice::operator=(const TDXVoiceDevice& other) {
  if (this == &other) return *this;
  Close();
  TDXAudioDevice::operator=(other);
  m_packets = other.m_packets;
  return *this;
}

TDXVoiceDevice::~TDXVoiceDevice() { Close(); }

// Close first, so reopening always rebinds from scratch. BindFilter fails only on
// Binding::NoDevice, so a null microphone is checked separately.
bool TDXVoiceDevice::Open() {
  Close();
  if (!BindFilter(int(Index))) {
    TDXReport::Show("BindFilter Video DeviceFilter ", "Failed to DeviceFilter to interfaces!");
    return false;
  }
  if (!m_microphone) {
    TDXReport::Show("AddFilter Video DeviceFilter ", "Failed to DeviceFilter to interfaces!");
    return false;
  }
  // A refused format is not reported: the microphone keeps its own and the members keep theirs.
  std::uint32_t block = detail::BlockBytes(SampleRate, BitsPerSample, Channels, 0.05);
  m_microphone->SetFormat(AudioFormat{SampleRate, BitsPerSample, Channels}, block);
  m_opened = true;
  return true;
}

// With no microphone, Close only clears the flags; it always returns true.
bool TDXVoiceDevice::Close() {
  if (m_microphone) {
    m_microphone->Stop();
    m_microphone.reset();
  }
  m_streaming = false;
  m_opened = false;
  return true;
}

// Without a microphone Pause only clears m_streaming and succeeds.
bool TDXVoiceDevice::Pause() {
  if (m_microphone && m_microphone->Pause() != DeviceError::Ok) {
    TDXReport::Show("Pause", "Couldn't pause the graph!");
    return false;
  }
  m_streaming = false;  // the next capture starts recording again
  return true;
}

void TDXVoiceDevice::Capture() {
  if (!m_opened || !m_microphone) return;
  detail::CaptureNextSample(*m_microphone, m_slot, m_streaming, *this, m_packets);
}

TDXPacket* TDXVoiceDevice::Query() {
  Capture();
  return m_packets.Query();
}

TDXPacket* TDXVoiceDevice::Get() {
  Capture();
  return m_packets.Get();
}

// Any binding result other than NoDevice counts as success, even one that leaves m_microphone
// null.
bool TDXVoiceDevice::BindFilter(int deviceIndex) {
  return detail::BindMicrophone(*this, deviceIndex, m_microphone) != detail::Binding::NoDevice;
}

// FIXME: the device layer has no input selection; a sound server source has a single input.
void TDXVoiceDevice::SetCrossBar() {}

void TDXVoiceDevice::OnError(std::uint32_t) {}
void TDXVoiceDevice::OnOpenBefore(void*) {}
void TDXVoiceDevice::OnCloseBefore() {}
void TDXVoiceDevice::OnOpenAfter() {}
void TDXVoiceDevice::OnCloseAfter() {}

}  // namespace TDXCapture
