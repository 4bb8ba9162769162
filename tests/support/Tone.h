#pragma once
// A test tone as a sink's monitor heard it: where it starts, where it broke off and its pitch.
// A sample below a quarter of the tone's peak is quiet; near a zero crossing a tone of a few kHz
// at most stays quiet for two or three samples, so a run of `kToneGap` quiet samples or more is a
// gap (playback that ran dry, sound dropped or silenced).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace melno::test {

constexpr std::size_t kToneGap = 8;

struct ToneHeard {
  std::size_t gaps = 0;
  std::size_t toneSamples = 0;  // samples outside the gaps
  int crossings = 0;            // zero crossings outside the gaps
  // Frequency in Hz over the samples outside the gaps; 0 without any.
  double Hz(int rate) const { return toneSamples ? crossings / 2.0 / (double(toneSamples) / rate) : 0; }
};

// The first sample at or after `from` that is louder than `quiet`; samples.size() when none.
inline std::size_t ToneStart(const std::vector<std::int16_t>& samples, std::size_t from = 0, int quiet = 1000) {
  while (from < samples.size() && std::abs(samples[from]) < quiet) ++from;
  return from;
}

// Reads samples[from, to) of one channel.
inline ToneHeard HearTone(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  to = std::min(to, samples.size());
  int peak = 0;
  for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(int(samples[i])));
  const int quiet = std::max(1, peak / 4);
  ToneHeard heard;
  std::size_t run = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    run = std::abs(samples[i]) < quiet ? run + 1 : 0;
    if (run == kToneGap) ++heard.gaps;
    if (run >= kToneGap) continue;
    ++heard.toneSamples;
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++heard.crossings;
  }
  return heard;
}

} // namespace melno::test
