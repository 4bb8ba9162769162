/*
 * Streams decoded audio from an engine callback into a looping sound buffer on its own thread.
 * Open validates the audio description, derives a SoundLayout, creates the device and buffer, and
 * starts Run paused. SetPaused and the atomic m_running steer Run, which pulls blocks through
 * ReadAudio and writes them in pieces through WritePiece. Close stops the thread before it
 * releases the buffer.
 */
#include "playerengine/SoundRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace melno::player {

// --- thread base ---

UThreadEx::~UThreadEx() { StopThread(); }

void UThreadEx::Start() {
  // A second Start while the thread exists is ignored. m_started is set before launch, so
  // IsRunning is already true when Start returns, and the thread clears it when Run ends.
  if (m_thread.joinable()) return;
  {
    std::lock_guard lock(m_wakeMutex);
    m_wake = false;
  }
  m_started = true;
  m_thread = std::thread([this] {
    Run();
    m_started = false;
  });
}

bool UThreadEx::WaitWake(std::chrono::milliseconds bound) {
  std::unique_lock lock(m_wakeMutex);
  // Clearing m_wake whether the wait was woken or timed out makes the event auto-reset; a signal
  // sent before the wait makes it return at once.
  const bool woken = m_wakeChanged.wait_for(lock, bound, [&] { return m_wake; });
  m_wake = false;
  return woken;
}

void UThreadEx::StopThread() {
  if (!m_thread.joinable()) return;
  // The wake only shortens a wait, so Run must also see its own stop condition, such as m_running
  // being false, or the join blocks.
  OnStopping();
  {
    std::lock_guard lock(m_wakeMutex);
    m_wake = true;
  }
  m_wakeChanged.notify_all();
  m_thread.join();
}

// --- format and volume ---

SoundLayout ComputeSoundLayout(std::int32_t channels, std::int32_t bits, std::int32_t rate, std::int32_t flags) {
  SoundLayout layout;
  sound::WaveFormat& format = layout.format;
  // Only bits 0x1C0 of flags matter; the value 0x100 selects the ac3 branch, which fixes 16 bits
  // and 4-byte frames for any channel count.
  const bool ac3 = (flags & 0x1C0) == 0x100;
  format.channels = static_cast<std::uint16_t>(channels);
  format.sampleRate = static_cast<std::uint32_t>(rate);
  if (ac3) {
    format.formatTag = 0x0092;
    format.bitsPerSample = 16;
    format.blockAlign = 4;
    format.averageBytesPerSecond = static_cast<std::uint32_t>(rate) * 4;
  } else {
    format.formatTag = channels > 2 ? 0xFFFE : 1;
    format.bitsPerSample = static_cast<std::uint16_t>(bits);
    format.blockAlign = static_cast<std::uint16_t>(bits / 8 * channels);
    format.averageBytesPerSecond = static_cast<std::uint32_t>(rate) * format.blockAlign;
    switch (channels) {
      case 3: format.channelMask = 0x0B; break;
      case 4: format.channelMask = 0x33; break;
      case 5: format.channelMask = 0x3B; break;
      case 6: format.channelMask = 0x3F; break;
      default: format.channelMask = channels > 6 ? 0x3F : 0; break;  // more than 6: the 5.1 mask
    }
  }
  const std::uint32_t align = std::max<std::uint32_t>(1, format.blockAlign);
  // The ring holds whole sample frames, so the writer never splits one across the wrap.
  const std::uint32_t ring = static_cast<std::uint32_t>(rate / 8) * 4;
  // Example: 44100 Hz gives 5512 * 4 = 22048 bytes; with 3 channels a frame is 6 bytes, and 22048
  // trims to 22044.
  layout.bufferBytes = ring - ring % align;
  // Bytes for 200 ms: 16 bits, 2 channels and 44100 Hz make 176400 bytes a second and 35280 per
  // block, computed before trimming to whole frames.
  const std::uint32_t block =
      static_cast<std::uint32_t>(bits) * static_cast<std::uint32_t>(channels) * static_cast<std::uint32_t>(rate) / 8 *
      200 / 1000;
  layout.blockBytes = block - block % align;
  layout.reorderSixChannels = channels == 6 && !ac3;
  layout.creationFlags = channels > 2 ? 0x180C4 : 0x180C0;
  return layout;
}

std::int32_t VolumeToDecibels(float volume) {
  // The negated comparison sends NaN, like anything up to 1, to the minimum. Example: 100 gives
  // 5000 * 2 - 10000 = 0; 67 gives 9130 - 10000 = -870.
  if (!(volume > 1.0f)) return sound::kVolumeMin;
  const auto value = static_cast<std::int32_t>(5000.0 * std::log10(static_cast<double>(volume))) - 10000;
  return std::clamp(value, sound::kVolumeMin, sound::kVolumeMax);
}

float DecibelsToVolume(std::int32_t hundredths) {
  // This is the inverse without the clamp: -870 gives 10^(9130 / 5000) ≈ 66.99, which reads back
  // as 66 when truncated.
  return static_cast<float>(std::pow(10.0, (hundredths + 10000) / 5000.0));
}

void CopyReorderedSixChannels(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes, std::size_t bytesPerSample) {
  // Source channel c lands in slot kPosition[c], so the pairs 2-3 and 4-5 trade places; out must
  // not overlap in, because memcpy moves each sample.
  static constexpr int kPosition[6] = {0, 1, 4, 5, 2, 3};
  const std::size_t frame = bytesPerSample * 6;
  for (std::size_t at = 0; at + frame <= bytes; at += frame)
    for (int channel = 0; channel < 6; ++channel)
      std::memcpy(out + at + kPosition[channel] * bytesPerSample, in + at + channel * bytesPerSample, bytesPerSample);
}

// --- renderer ---

CSoundRender::~CSoundRender() { Close(); }

void CSoundRender::Report(const char* text) {
  if (m_callback) m_callback->WriteLog(kSoundLogPrefix, 0, "%s", text);
}

bool CSoundRender::Open(void* context, std::int32_t channels, std::int32_t bits, std::int32_t rate, std::int32_t flags,
                        ISoundRenderCallBack* callback) {
  if (m_buffer) Close();  // the kernel announces audio once; a second open starts afresh
  m_channels = channels;
  m_rate = rate;
  m_flags = flags;
  m_callback = callback;
  m_context = context;
  if (!callback) return false;
  std::string reason;
  m_device = sound::SoundDevice::CreateDefault(&reason);
  if (!m_device) {
    Report("Failed to create a DirectSound device");
    return false;
  }
  if (channels <= 0 || channels > 8 || rate <= 0 || rate > 384000 || (bits != 8 && bits != 16 && bits != 32)) {
    callback->WriteLog(kSoundLogPrefix, 0, "Failed to create secondary (stream)buffer (%s)", "DSERR_BADFORMAT");
    Close();
    return false;
  }
  m_layout = ComputeSoundLayout(channels, bits, rate, flags);
  m_writeOffset = 0;
  m_buffer = m_device->CreateBuffer(m_layout.format, m_layout.bufferBytes, &reason);
  if (!m_buffer) {
    callback->WriteLog(kSoundLogPrefix, 0, "Failed to create secondary (stream)buffer (%s)", "DSERR_NODRIVER");
    callback->WriteLog(kSoundLogPrefix, 0, "%s", reason.c_str());
    Close();
    return false;
  }
  m_block.assign(m_layout.blockBytes, 0);
  // m_running must be true before Start, or Run returns at once; starting paused means no
  // ReadAudio until SetPaused(false).
  m_paused = true;
  m_running = true;
  Start();
  if (!IsRunning()) {
    Report("Failed to create sound render thread!");
    Close();
    return false;
  }
  float volume[2] = {float(m_volume), float(m_volume)};
  Volume(kVolumeSet, volume);
  return true;
}

// Set applies values[1] only, and only while a buffer exists; get fills both slots from the
// buffer's level, or from the stored default while closed.
std::int32_t CSoundRender::Volume(std::int32_t operation, float values[2]) {
  if (!values) return 0;
  if (operation == kVolumeSet) {
    if (m_buffer) m_buffer->SetVolume(VolumeToDecibels(values[1]));
  } else if (operation == kVolumeGet) {
    const float volume = m_buffer ? DecibelsToVolume(m_buffer->GetVolume()) : float(m_volume);
    values[0] = values[1] = volume;
  }
  return 0;
}

void CSoundRender::SetPaused(bool paused) { m_paused = paused; }

void CSoundRender::Close() {
  // m_running is cleared first so Run leaves its loops once StopThread's wake ends the current
  // wait; the join comes before the thread's buffer is released.
  m_running = false;
  StopThread();
  m_buffer.reset();
  m_device.reset();  // stops the device thread and closes the sink
  m_callback = nullptr;
  m_block.clear();
  m_block.shrink_to_fit();
  m_context = nullptr;
  m_paused = true;
}

void CSoundRender::Run() {
  std::size_t pending = 0;  // bytes of the current block not yet in the buffer
  bool stoppedForPause = false;
  while (m_running) {
    if (m_paused) {
      // Stopping the buffer keeps it from looping its last samples while nothing feeds it.
      if (m_buffer->IsPlaying()) {
        m_buffer->Stop();
        stoppedForPause = true;
      }
      // A partly written block keeps its pending count across the pause.
      WaitWake(std::chrono::milliseconds(40));
      continue;
    }
    if (stoppedForPause) {
      // What the buffer still holds is heard first; a full buffer would otherwise never restart.
      m_buffer->Play();
      stoppedForPause = false;
    }
    if (pending == 0) {
      std::fill(m_block.begin(), m_block.end(), 0);
      m_callback->ReadAudio(m_context, m_block.data(), static_cast<std::int32_t>(m_block.size()));
      pending = m_block.size();
    }
    while (pending > 0 && m_running && !m_paused) {
      const std::uint32_t written = WritePiece(m_writeOffset, static_cast<std::uint32_t>(pending),
                                               m_block.data() + (m_block.size() - pending));
      if (written == 0) {
        // Zero means there is no room beyond one frame, or a lock or unlock failed; waiting lets
        // the play cursor advance.
        WaitWake(std::chrono::milliseconds(10));
        continue;
      }
      pending -= written;
    }
  }
}

// Free space runs from the write offset forward to the play cursor around the ring. Example: size
// 22048, offset 1000 and play 5000 give 26048, wrapped to 4000; with rest 35280 the piece is 4000
// - 4 = 3996. Holding room back stops the offset from reaching the cursor, where a full ring would
// look empty.
std::uint32_t CSoundRender::WritePiece(std::uint32_t offset, std::uint32_t rest, const std::uint8_t* source) {
  const std::uint32_t size = m_layout.bufferBytes;
  const std::uint32_t align = std::max<std::uint32_t>(1, m_layout.format.blockAlign);
  std::uint32_t play = 0;
  m_buffer->GetCurrentPosition(&play, nullptr);
  std::uint32_t space = size - offset + play;
  if (space > size) space -= size;
  if (space <= align) return 0;
  const std::uint32_t piece = rest < space ? rest : space - align;
  sound::LockedSpan span;
  if (!m_buffer->Lock(offset, piece, &span)) return 0;
  // Sample width comes from flags bits 3 to 5 plus one, not from bits: flags 8 gives 2 bytes.
  const std::size_t bytesPerSample = static_cast<std::size_t>(((m_flags / 8) & 7) + 1);
  auto copy = [&](std::uint8_t* out, const std::uint8_t* in, std::uint32_t bytes) {
    if (m_layout.reorderSixChannels) {
      CopyReorderedSixChannels(out, in, bytes, bytesPerSample);
    } else {
      std::memcpy(out, in, bytes);
    }
  };
  copy(span.first, source, span.firstBytes);
  if (span.second) copy(span.second, source + span.firstBytes, span.secondBytes);
  // The next write follows the second span if the lock wrapped, else the first; reaching the end
  // folds back to 0.
  m_writeOffset = span.second ? span.secondBytes : offset + span.firstBytes;
  if (m_writeOffset == size) m_writeOffset = 0;
  if (!m_buffer->Unlock(span)) return 0;
  if (!m_buffer->IsPlaying()) m_buffer->Play();
  return span.firstBytes + span.secondBytes;
}

}  // namespace melno::player
