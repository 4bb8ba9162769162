#include "av/liveplay/SoundWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace melno::liveplay {
namespace {

void ApplyGain(std::uint8_t* data, std::size_t bytes, double gain) {
  if (gain >= 1.0) return;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    std::int16_t sample;
    std::memcpy(&sample, data + i, 2);
    sample = static_cast<std::int16_t>(std::clamp(sample * gain, -32768.0, 32767.0));
    std::memcpy(data + i, &sample, 2);
  }
}

} // namespace

SoundWriter::SoundWriter(std::shared_ptr<sound::SoundBuffer> buffer, const SoundReserve& reserve)
    : m_buffer(std::move(buffer)),
      m_block(std::max<std::uint32_t>(1, m_buffer->Format().blockAlign)),
      m_bytesPerSecond(m_buffer->Format().averageBytesPerSecond),
      m_limits(reserve),
      m_reserve(0) {
  const std::uint64_t half = m_buffer->Bytes() / 2 - (m_buffer->Bytes() / 2) % m_block;
  m_most = std::min<std::uint64_t>(Bytes(reserve.most), half);
  m_reserve = static_cast<std::uint32_t>(std::min<std::uint64_t>(Bytes(reserve.least), m_most));
  m_buffer->SetSilenceAfterPlay(true);
  m_buffer->SetPlayableEnd(0);
}

std::uint32_t SoundWriter::Bytes(std::chrono::milliseconds span) const {
  const std::uint64_t bytes = std::uint64_t(m_bytesPerSecond) * std::max<std::int64_t>(0, span.count()) / 1000;
  const std::uint64_t bounded = std::min<std::uint64_t>(bytes, UINT32_MAX);
  return static_cast<std::uint32_t>(bounded - bounded % m_block);
}

std::uint64_t SoundWriter::Ceiling() const {
  // Never more than half the ring queued: the other half keeps the writer clear of the play cursor.
  const std::uint64_t half = m_buffer->Bytes() / 2 - (m_buffer->Bytes() / 2) % m_block;
  return std::min<std::uint64_t>(std::uint64_t(m_reserve) + Bytes(m_limits.burstRoom), half);
}

std::chrono::milliseconds SoundWriter::Reserve() const {
  return std::chrono::milliseconds(m_bytesPerSecond ? std::uint64_t(m_reserve) * 1000 / m_bytesPerSecond : 0);
}

void SoundWriter::Fill(std::uint64_t at, const std::uint8_t* data, std::uint32_t bytes) {
  if (bytes == 0) return;
  const std::uint32_t size = m_buffer->Bytes();
  sound::LockedSpan span;
  if (!m_buffer->Lock(static_cast<std::uint32_t>(at % size), bytes, &span)) return;
  if (data) {
    std::memcpy(span.first, data, span.firstBytes);
    if (span.second) std::memcpy(span.second, data + span.firstBytes, span.secondBytes);
  } else {
    std::memset(span.first, 0, span.firstBytes);
    if (span.second) std::memset(span.second, 0, span.secondBytes);
  }
  m_buffer->Unlock(span);
}

double SoundWriter::TimeAt(std::uint64_t heard) const {
  if (!m_anchor.valid || m_bytesPerSecond == 0) return std::numeric_limits<double>::quiet_NaN();
  const std::uint64_t at = std::min(heard, m_anchor.end);
  return m_anchor.seconds + (double(at) - double(m_anchor.position)) / m_bytesPerSecond;
}

SoundWriter::Result SoundWriter::Write(std::vector<std::uint8_t>& bytes, double gain, double seconds) {
  Result result;
  const std::uint64_t played = m_buffer->PlayedBytes();
  const std::uint64_t starved = m_buffer->StarvedRounds();
  if (!m_started) {
    // Playback starts one reserve of silence ahead of the first sound.
    m_end = played + m_reserve;
    Fill(played, nullptr, m_reserve);
  } else if (starved != m_starvedSeen) {
    // Playback reached the end of the queued sound and waited there; what comes now follows on
    // from it. The output played what it still held meanwhile, and ran dry itself only when this
    // sound came later than that.
    result.ranDry = true;
    ++m_ranDry;
    // A lone stall is heard as one gap whatever the reserve; one that comes back within the calm
    // span says the stream arrives this unevenly, and the reserve grows to cover it.
    if (m_sinceDry < Bytes(m_limits.calm))
      m_reserve = static_cast<std::uint32_t>(std::max<std::uint64_t>(
          m_reserve, std::min<std::uint64_t>(std::uint64_t(m_reserve) + Bytes(m_limits.step), m_most)));
    m_sinceDry = 0;
    m_calmArrived = 0;
  }
  if (!m_started || starved != m_starvedSeen) {
    m_lowest = UINT64_MAX;
    m_windowArrived = 0;
    m_skip = 0;
  }
  m_starvedSeen = starved;
  const std::uint64_t queued = m_end - played;
  m_lowest = std::min(m_lowest, queued);

  const std::uint64_t arrived = bytes.size() - bytes.size() % m_block;
  m_windowArrived += arrived;
  m_calmArrived += arrived;
  m_sinceDry = m_sinceDry > UINT64_MAX - arrived ? UINT64_MAX : m_sinceDry + arrived;
  if (m_windowArrived >= Bytes(m_limits.window)) {
    if (m_lowest > m_reserve + Bytes(m_limits.slack)) m_skip = m_lowest - m_reserve;
    m_lowest = UINT64_MAX;
    m_windowArrived = 0;
  }
  if (m_calmArrived >= Bytes(m_limits.calm)) {
    const auto least = static_cast<std::uint32_t>(std::min<std::uint64_t>(Bytes(m_limits.least), m_most));
    const std::uint32_t down = Bytes(m_limits.step) / 2;
    m_reserve = m_reserve > least + down ? m_reserve - down : least;
    m_calmArrived = 0;
  }

  std::uint64_t from = std::min(m_skip, arrived);
  from -= from % m_block;
  m_skip -= from;
  const std::uint64_t ceiling = Ceiling();
  const std::uint64_t room = queued < ceiling ? ceiling - queued : 0;
  const auto count = static_cast<std::uint32_t>(std::min(arrived - from, room));
  if (count > 0) {
    ApplyGain(bytes.data() + from, count, gain);
    Fill(m_end, bytes.data() + from, count);
    if (!std::isnan(seconds))
      m_anchor = {true, m_end, seconds + double(from) / m_bytesPerSecond, m_end + count};
    else if (m_anchor.valid && m_anchor.end == m_end)
      m_anchor.end = m_end + count;  // untimed sound that follows on keeps the last anchor's times
    m_end += count;
  }
  m_buffer->SetPlayableEnd(m_end);
  if (!m_started) {
    m_started = true;
    m_buffer->Play();
    result.started = true;
  }
  return result;
}

} // namespace melno::liveplay
