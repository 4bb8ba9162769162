#pragma once
// The live player's sound queue: writes decoded 16-bit sound into a looping `av/sound` buffer a
// little ahead of its play cursor and keeps that lead (the reserve, which is the sound's delay in
// the player) as small as the stream's arrival allows:
// - playback starts one reserve of silence ahead of the cursor;
// - playback stops at the end of the sound written (`SoundBuffer::SetPlayableEnd`) and waits there
//   for a late packet, which follows on without a gap of its own: the output plays what it still
//   holds, and only a packet later than that is heard as a gap, the output's own underrun. Running
//   dry like this again within the calm span raises the reserve by a step, up to a most;
// - a reserve that went a while without running dry steps back down towards the least;
// - sound that stayed queued above the reserve for a whole window (a burst, such as the probe's
//   backlog at the start, or a publisher's clock running faster than ours) is skipped down to it;
// - a single arrival never queues more than the reserve plus a burst's room; the rest is dropped.
// The buffer silences what it played, so nothing of an earlier lap is ever heard again.
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "av/sound/SoundBuffer.h"

namespace melno::liveplay {

struct SoundReserve {
  std::chrono::milliseconds least{30};
  std::chrono::milliseconds step{20};
  std::chrono::milliseconds most{500};
  std::chrono::milliseconds burstRoom{200};
  std::chrono::milliseconds window{500};      // how long the queue is watched before it is trimmed
  std::chrono::milliseconds slack{10};        // queued above the reserve that is left alone
  std::chrono::milliseconds calm{10000};      // without running dry, before the reserve steps down
};

class SoundWriter {
 public:
  struct Result {
    bool started = false;  // this write started playback
    bool ranDry = false;   // playback had reached the newest sound and waited for more
  };

  SoundWriter(std::shared_ptr<sound::SoundBuffer> buffer, const SoundReserve& reserve = {});

  // Queues `bytes` (16-bit sample frames; the gain below 1.0 is applied in place) whose first
  // sample has the stream time `seconds` (NaN: none known).
  Result Write(std::vector<std::uint8_t>& bytes, double gain, double seconds = std::numeric_limits<double>::quiet_NaN());

  // Where the queued sound lies in stream time: the sound at `position` (in the buffer's played-bytes
  // count) has the time `seconds`, and it runs on unbroken to `end`.
  struct Anchor {
    bool valid = false;
    std::uint64_t position = 0;
    double seconds = 0;
    std::uint64_t end = 0;
  };
  Anchor Queued() const { return m_anchor; }
  // The stream time of the sound heard when `heard` bytes have been heard; it stops at the end of
  // the queued sound. NaN before any timed sound was queued.
  double TimeAt(std::uint64_t heard) const;

  std::chrono::milliseconds Reserve() const;
  int TimesRanDry() const { return m_ranDry; }

 private:
  std::uint32_t Bytes(std::chrono::milliseconds span) const;
  std::uint64_t Ceiling() const;
  void Fill(std::uint64_t at, const std::uint8_t* data, std::uint32_t bytes);

  std::shared_ptr<sound::SoundBuffer> m_buffer;
  const std::uint32_t m_block;
  const std::uint32_t m_bytesPerSecond;
  const SoundReserve m_limits;
  std::uint32_t m_reserve;  // bytes
  std::uint64_t m_most = 0;
  std::uint64_t m_end = 0;  // end of the queued sound, in the buffer's played-bytes count
  bool m_started = false;
  int m_ranDry = 0;
  // The queue's lowest level before a write, over the current window of arrived sound.
  std::uint64_t m_lowest = UINT64_MAX;
  std::uint64_t m_windowArrived = 0;
  std::uint64_t m_calmArrived = 0;
  std::uint64_t m_sinceDry = UINT64_MAX;  // arrived since playback last ran dry
  std::uint64_t m_skip = 0;  // arriving bytes still to drop to bring the queue down
  std::uint64_t m_starvedSeen = 0;  // the buffer's starved rounds at the last write
  Anchor m_anchor;
};

} // namespace melno::liveplay
