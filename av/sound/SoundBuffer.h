#pragma once
// A looping sound buffer shaped like a DirectSound secondary buffer: the writer locks a span at its
// own write offset, fills it and unlocks; the output device consumes from the play cursor while the
// buffer plays, and wraps around at the end. Volume is in hundredths of a decibel (0 full, -10000
// silence) and is applied to 16-bit PCM as it leaves the buffer.
//
// Threads: one writer thread (Lock/Unlock/Play/Stop/SetVolume) and one device thread (Consume). The
// internal mutex only guards cursors and flags; the writer fills locked spans without it, which is
// safe because a span between the write offset and the play cursor is never consumed until Unlock.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace melno::sound {

struct WaveFormat {
  std::uint16_t formatTag = 1;  // 1 PCM, 0xFFFE extensible, 0x0092 AC-3 over S/PDIF
  std::uint16_t channels = 2;
  std::uint32_t sampleRate = 44100;
  std::uint32_t averageBytesPerSecond = 176400;
  std::uint16_t blockAlign = 4;
  std::uint16_t bitsPerSample = 16;
  std::uint32_t channelMask = 0;  // extensible form only
};

constexpr std::int32_t kVolumeMax = 0;
constexpr std::int32_t kVolumeMin = -10000;

struct LockedSpan {
  std::uint8_t* first = nullptr;
  std::uint32_t firstBytes = 0;
  std::uint8_t* second = nullptr;
  std::uint32_t secondBytes = 0;
};

class SoundBuffer {
 public:
  SoundBuffer(const WaveFormat& format, std::uint32_t bytes);

  const WaveFormat& Format() const { return m_format; }
  std::uint32_t Bytes() const { return static_cast<std::uint32_t>(m_data.size()); }

  // Writer side.
  void GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) const;
  bool Lock(std::uint32_t offset, std::uint32_t bytes, LockedSpan* span);
  bool Unlock(const LockedSpan& span);
  void Play();  // always looping
  void Stop();
  // When set, the device side silences what it has played, so that playback running past the
  // newest sound hears silence rather than the sound of the previous lap. Off by default.
  void SetSilenceAfterPlay(bool silence);
  // Once called, playback stops at `end` (a played-bytes count: the end of the sound written) and
  // goes on when it is moved further: the device side takes nothing past it, so the output plays
  // what it still holds and then runs dry itself, rather than being fed silence for sound that has
  // not come. By default playback loops on whatever the buffer holds.
  void SetPlayableEnd(std::uint64_t end);
  // How many times the device side asked for more than the playable end allowed.
  std::uint64_t StarvedRounds() const;
  // Bytes the device side has consumed since the buffer was made; the play cursor is this count
  // modulo Bytes(). Unlike the cursor, it tells how far playback went past a given point.
  std::uint64_t PlayedBytes() const;
  // Device side: how many consumed bytes the output still holds before they are heard.
  void SetOutputDelay(std::uint64_t bytes);
  // Bytes heard so far: the consumed count less what the output still holds.
  std::uint64_t HeardBytes() const;
  bool IsPlaying() const;
  void SetVolume(std::int32_t hundredthsOfDecibel);
  std::int32_t GetVolume() const;

  // Device side: copies up to `bytes` (whole sample frames) from the play cursor into `out` while
  // the buffer plays, advances the cursor and returns the count; 0 while stopped. With a playable
  // end, never past it: fewer bytes (or none) when the sound written runs out.
  std::size_t Consume(std::uint8_t* out, std::size_t bytes);
  // Waits at most `bound` for the buffer to play or for `Wake`; true when it plays. Device threads.
  bool WaitUntilPlaying(std::chrono::milliseconds bound);
  void Wake();

 private:
  void ApplyVolume(std::uint8_t* data, std::size_t bytes, std::int32_t volume) const;

  const WaveFormat m_format;
  std::vector<std::uint8_t> m_data;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::uint32_t m_playCursor = 0;
  std::uint64_t m_played = 0;
  std::uint64_t m_outputDelay = 0;
  bool m_playing = false;
  bool m_silenceAfterPlay = false;
  bool m_holdAtEnd = false;
  std::uint64_t m_playableEnd = 0;
  std::uint64_t m_starved = 0;
  bool m_locked = false;
  std::int32_t m_volume = kVolumeMax;
  std::uint64_t m_wakeCount = 0;
};

// Linear gain for a volume in hundredths of a decibel, 0.0 at -10000 and below.
double VolumeToGain(std::int32_t hundredthsOfDecibel);

}  // namespace melno::sound
