/*
 * Implements a looping byte ring that a writer fills through Lock/Unlock and a device thread
 * drains through Consume, with one mutex guarding the cursor, counters and flags. Consume moves
 * m_playCursor modulo the buffer size, but m_played never wraps, so PlayedBytes, HeardBytes and
 * the playable end all count bytes consumed since construction. Play wakes WaitUntilPlaying
 * through m_changed. Wake does the same without starting playback, so a waiting device thread can
 * notice it should stop.
 */
#include "av/sound/SoundBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace melno::sound {

// Linear gain is 10^(dB/20), and the argument is in hundredths of a decibel, hence the divisor
// 2000: -600 gives 10^-0.3 ≈ 0.501. The clamps pin -10000 and below to exact silence, and 0 and
// above to unity.
double VolumeToGain(std::int32_t hundredthsOfDecibel) {
  if (hundredthsOfDecibel <= kVolumeMin) return 0.0;
  if (hundredthsOfDecibel >= kVolumeMax) return 1.0;
  return std::pow(10.0, hundredthsOfDecibel / 2000.0);
}

SoundBuffer::SoundBuffer(const WaveFormat& format, std::uint32_t bytes)
    : m_format(format), m_data(bytes, 0) {}

void SoundBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) const {
  std::lock_guard lock(m_mutex);
  if (play) *play = m_playCursor;
  // Like the hardware's write cursor: the first byte that is safe to write, just after playback.
  if (write) *write = m_playCursor;
}

bool SoundBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, LockedSpan* span) {
  const auto size = Bytes();
  // Rejects a null span, an empty buffer, an offset past the end or a request longer than the
  // whole ring; a request up to the full size is allowed and may wrap.
  if (!span || size == 0 || offset >= size || bytes == 0 || bytes > size) return false;
  std::lock_guard lock(m_mutex);
  // Only one span may be out at a time; a second Lock fails until Unlock clears the flag.
  if (m_locked) return false;
  m_locked = true;
  span->first = m_data.data() + offset;
  // Splits a wrapping request: on a 16-byte ring, offset 12 with 8 bytes gives 4 bytes at the end
  // and 4 from the start; second stays null when nothing wraps.
  span->firstBytes = std::min(bytes, size - offset);
  span->secondBytes = bytes - span->firstBytes;
  span->second = span->secondBytes ? m_data.data() : nullptr;
  return true;
}

// Unlock does not look at the span; it only releases the single lock flag, and it fails when
// nothing was locked.
bool SoundBuffer::Unlock(const LockedSpan&) {
  std::lock_guard lock(m_mutex);
  if (!m_locked) return false;
  m_locked = false;
  return true;
}

void SoundBuffer::Play() {
  {
    std::lock_guard lock(m_mutex);
    m_playing = true;
  }
  // Notifies after releasing the mutex, so a device thread in WaitUntilPlaying can return at once.
  m_changed.notify_all();
}

void SoundBuffer::Stop() {
  std::lock_guard lock(m_mutex);
  m_playing = false;
}

void SoundBuffer::SetSilenceAfterPlay(bool silence) {
  std::lock_guard lock(m_mutex);
  m_silenceAfterPlay = silence;
}

void SoundBuffer::SetPlayableEnd(std::uint64_t end) {
  std::lock_guard lock(m_mutex);
  m_holdAtEnd = true;
  m_playableEnd = end;
}

std::uint64_t SoundBuffer::StarvedRounds() const {
  std::lock_guard lock(m_mutex);
  return m_starved;
}

std::uint64_t SoundBuffer::PlayedBytes() const {
  std::lock_guard lock(m_mutex);
  return m_played;
}

void SoundBuffer::SetOutputDelay(std::uint64_t bytes) {
  std::lock_guard lock(m_mutex);
  // Rounded down to whole frames: 10 bytes with blockAlign 4 become 8, so HeardBytes stays on a
  // frame boundary.
  m_outputDelay = bytes - bytes % std::max<std::uint64_t>(1, m_format.blockAlign);
}

std::uint64_t SoundBuffer::HeardBytes() const {
  std::lock_guard lock(m_mutex);
  // Saturates at zero while the output still holds more than has been consumed.
  return m_played > m_outputDelay ? m_played - m_outputDelay : 0;
}

bool SoundBuffer::IsPlaying() const {
  std::lock_guard lock(m_mutex);
  return m_playing;
}

void SoundBuffer::SetVolume(std::int32_t hundredthsOfDecibel) {
  std::lock_guard lock(m_mutex);
  m_volume = std::clamp(hundredthsOfDecibel, kVolumeMin, kVolumeMax);
}

std::int32_t SoundBuffer::GetVolume() const {
  std::lock_guard lock(m_mutex);
  return m_volume;
}

std::size_t SoundBuffer::Consume(std::uint8_t* out, std::size_t bytes) {
  const std::size_t align = std::max<std::size_t>(1, m_format.blockAlign);
  const std::size_t size = m_data.size();
  std::int32_t volume;
  {
    std::lock_guard lock(m_mutex);
    if (!m_playing || size == 0) return 0;
    // Requests are trimmed to whole frames first: 10 bytes at blockAlign 4 become 8.
    bytes -= bytes % align;
    if (m_holdAtEnd) {
      // With a playable end, only bytes up to it may leave. End 8 with 0 played, against a 12-byte
      // request, counts a starved round and gives 8. End 14 with 8 played, against 8, gives 6,
      // trimmed to 4.
      const std::uint64_t playable = m_playableEnd > m_played ? m_playableEnd - m_played : 0;
      if (playable < bytes) {
        ++m_starved;
        bytes = static_cast<std::size_t>(playable - playable % align);
      }
    }
    std::size_t done = 0;
    // Copies in pieces that stop at the ring's end, so the cursor wraps. On an 8-byte ring from
    // cursor 0, 12 bytes go as 8 then 4, leaving the cursor at 4; a request longer than the ring
    // laps it more than once.
    while (done < bytes) {
      const std::size_t piece = std::min(bytes - done, size - m_playCursor);
      std::memcpy(out + done, m_data.data() + m_playCursor, piece);
      // Zeroing what was just played makes a later lap over unwritten space yield silence rather
      // than old sound.
      if (m_silenceAfterPlay) std::memset(m_data.data() + m_playCursor, 0, piece);
      done += piece;
      m_playCursor = static_cast<std::uint32_t>((m_playCursor + piece) % size);
    }
    m_played += bytes;
    // The volume is copied under the lock and applied after releasing it, so scaling samples does
    // not hold up the writer.
    volume = m_volume;
  }
  if (volume != kVolumeMax) ApplyVolume(out, bytes, volume);
  return bytes;
}

void SoundBuffer::ApplyVolume(std::uint8_t* data, std::size_t bytes, std::int32_t volume) const {
  // Only 16-bit samples are scaled, and never under tag 0x0092, which the header lists as AC-3
  // over S/PDIF; every other format passes through unchanged.
  const bool pcm16 = m_format.bitsPerSample == 16 && m_format.formatTag != 0x0092;
  if (!pcm16) return;
  const double gain = VolumeToGain(volume);
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    std::int16_t sample;
    std::memcpy(&sample, data + i, 2);
    // Rounds to nearest; because the gain is at most 1.0, the product stays within int16 range.
    sample = static_cast<std::int16_t>(std::lround(sample * gain));
    std::memcpy(data + i, &sample, 2);
  }
}

bool SoundBuffer::WaitUntilPlaying(std::chrono::milliseconds bound) {
  std::unique_lock lock(m_mutex);
  // Snapshotting the wake count lets Wake end this wait even while the buffer stays stopped; the
  // return value still reports only whether it plays.
  const auto wakeCount = m_wakeCount;
  m_changed.wait_for(lock, bound, [&] { return m_playing || m_wakeCount != wakeCount; });
  return m_playing;
}

void SoundBuffer::Wake() {
  {
    std::lock_guard lock(m_mutex);
    ++m_wakeCount;
  }
  m_changed.notify_all();
}

}  // namespace melno::sound
