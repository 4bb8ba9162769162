/*
 * Drives one microphone for the client: Open binds the microphone named by Index, asks for the
 * stored rate, bit depth and channels in 20 ms blocks, and starts it with a handler that passes
 * each block to BufferCB. FrameHandler forwards a buffer to the callback stored by OnOpenBefore,
 * on the microphone's delivery thread. A thread_local marker names the device whose callback is
 * running, so Open and Close called from that callback refuse instead of stopping the source that
 * is calling them. The packet set is never filled here.
 */
#include "mediacapture/source/TDXUSBAudioDevice.h"

#include "mediacapture/source/TDXReport.h"
#include "mediacapture/source/TDXSupport.h"

namespace TDXCapture {

namespace {
// The device whose callback runs on this thread, if any.
thread_local const void* s_delivering = nullptr;
}  // namespace

using melno::devices::AudioFormat;
using melno::devices::DeviceError;

TDXUSBAudioDevice::TDXUSBAudioDevice() { m_packets.Free(); }

// Delegating keeps the default constructor's setup; a null source leaves the default description.
TDXUSBAudioDevice::TDXUSBAudioDevice(const TDXAudioDevice* source) : TDXUSBAudioDevice() {
  if (source) CopyDescription(*source);
}

// The microphone is not copied, so the copy starts closed; the callback pointer is read
// atomically.
TDXUSBAudioDevice::TDXUSBAudioDevice(const TDXUSBAudioDevice& other)
    : TDXAudioDevice(other), TDXSampleGrabberCB(other), m_packets(other.m_packets), m_callback(other.m_callback.load()) {}

TDXUSBAudioDevice& TDXUSBAudioDevice::operator=(const TDXUSBAudioDevice& other) {
  if (this == &other) return *this;
  // Closing first stops this device's own microphone before its description and callback are
  // replaced.
  Close();
  TDXAudioDevice::operator=(other);
  m_packets = other.m_packets;
  m_callback = other.m_callback.load();
  return *this;
}

TDXUSBAudioDevice::~TDXUSBAudioDevice() {
  Close();
  m_packets.Free();
}

bool TDXUSBAudioDevice::Open() {
  if (s_delivering == this) return false;  // from inside its own callback
  // Any microphone still bound is stopped before a new one is bound.
  Close();
  // BindFilter is false only when no microphone exists at all; other outcomes can leave nothing
  // bound, which the next check catches.
  if (!BindFilter(int(Index))) {
    TDXReport::Show("Bind Device Filter  Error", "Bind Device Filter failed!");
    return false;
  }
  if (!m_microphone) {
    TDXReport::Show("Add the Capture Filter Error", "Add the capture filter to the filter graph failed!");
    return false;
  }
  // Its result is S_FALSE whatever happens; the three members change only when the microphone
  // accepted the format.
  SetAudioCapFormat(1, SampleRate, BitsPerSample, Channels);
  // The handler runs on the microphone's thread and holds `this`, so Close in the destructor stops
  // it before the object goes.
  DeviceError started = m_microphone->Start([this](const melno::devices::AudioBlock& block) {
    BufferCB(block.timeSeconds, const_cast<BYTE*>(block.data), long(block.size));
  });
  if (started != DeviceError::Ok) {
    TDXReport::Show("Connect filter Error", "couldn't start the capture audio!");
    return false;
  }
  return true;
}

bool TDXUSBAudioDevice::Close() {
  if (s_delivering == this) return false;  // from inside its own callback: the source cannot end here
  if (m_microphone) {
    m_microphone->Stop();
    // Drops this device's reference; the microphone ends only once no other holder keeps it.
    m_microphone.reset();
  }
  return true;
}

bool TDXUSBAudioDevice::Pause() {
  // Without a bound microphone there is nothing to pause, and the result is true.
  if (m_microphone && m_microphone->Pause() != DeviceError::Ok) {
    TDXReport::Show("Pause", "Couldn't pause the graph!");
    return false;
  }
  return true;
}

// An empty set gives null rather than calling into the set.
TDXPacket* TDXUSBAudioDevice::Query() { return m_packets.Count() ? m_packets.Query() : nullptr; }
TDXPacket* TDXUSBAudioDevice::Get() { return m_packets.Count() ? m_packets.Get() : nullptr; }
void TDXUSBAudioDevice::OnError(std::uint32_t) {}
// Stored atomically because FrameHandler reads it on the microphone's thread.
void TDXUSBAudioDevice::OnOpenBefore(void* argument) { m_callback = static_cast<ICaptureAudioCallBack*>(argument); }
void TDXUSBAudioDevice::OnCloseBefore() { m_callback = nullptr; }
void TDXUSBAudioDevice::OnOpenAfter() {}
void TDXUSBAudioDevice::OnCloseAfter() {}

HRESULT TDXUSBAudioDevice::SetAudioCapFormat(std::uint32_t pinSelector, std::uint32_t rate, std::uint32_t bits,
                                             std::uint32_t channels) {
  if (pinSelector == 0 || !m_microphone) return S_FALSE;  // a capture source has no input pin
  // 0.02 is the 20 ms block length, in seconds.
  std::uint32_t block = detail::BlockBytes(rate, bits, channels, 0.02);
  if (m_microphone->SetFormat(AudioFormat{rate, bits, channels}, block) == DeviceError::Ok) {
    SampleRate = rate;
    BitsPerSample = bits;
    Channels = channels;
  }
  return S_FALSE;
}

HRESULT TDXUSBAudioDevice::UpdateAudioCapOpt(std::uint32_t, std::uint32_t rate, std::uint32_t bits,
                                             std::uint32_t channels) {
  // The values are stored before any check, so they change even when the result is E_FAIL.
  SampleRate = rate;
  BitsPerSample = bits;
  Channels = channels;
  if (!m_microphone) return E_FAIL;
  std::uint32_t block = detail::BlockBytes(rate, bits, channels, 0.02);
  return m_microphone->SetFormat(AudioFormat{rate, bits, channels}, block) == DeviceError::Ok ? S_OK : E_FAIL;
}

bool TDXUSBAudioDevice::BindFilter(int deviceIndex) {
  return detail::BindMicrophone(*this, deviceIndex, m_microphone) != detail::Binding::NoDevice;
}

void TDXUSBAudioDevice::FrameHandler(double sampleTime, BYTE* buffer, long length) {
  ICaptureAudioCallBack* callback = m_callback.load();
  // A block without data, or arriving when no callback is set, is dropped.
  if (!buffer || !callback) return;
  // Marks this thread as delivering for this device, so Open and Close from within the callback
  // return false.
  s_delivering = this;
  try {
    callback->OnAudioFrame(sampleTime, buffer, length);
  } catch (...) {
    // The client's exception must not end the streaming thread; the next sample comes as usual.
  }
  // Reached after a normal return and after a caught exception alike.
  s_delivering = nullptr;
}

}  // namespace TDXCapture
