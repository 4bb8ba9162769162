#include "tests/support/Stack.h"
#include "tests/support/Tone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

using namespace melno::test;
using testing::HasSubstr;

namespace {

struct SinkLatency {
  long renderedAhead = -1; // microseconds
  long configured = -1;
};

// What `pactl list sinks` says of sink `name`: "Latency: X usec, configured Y usec". A null sink
// renders ahead of the clock by up to two of its blocks (of the configured latency), so X is how
// long a recording that starts now waits for its first data.
SinkLatency LatencyOf(const PulseNull& pulse, const std::string& name) {
  auto environment = pulse.ClientEnvironment();
  environment["LC_ALL"] = "C";
  std::istringstream lines(RunCommand({"pactl", "list", "sinks"}, 10s, environment).output);
  bool inSink = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Name: ") != std::string::npos) inSink = line.ends_with("Name: " + name);
    long ahead = 0, configured = 0;
    if (inSink && std::sscanf(line.c_str(), " Latency: %ld usec, configured %ld usec", &ahead, &configured) == 2)
      return {ahead, configured};
  }
  return {};
}

} // namespace

TEST(PulseNullPeer, StartsAnswersAndStops) {
  PulseNull pulse;
  int pid = pulse.Pid();
  auto environment = pulse.ClientEnvironment();

  auto info = RunCommand({"pactl", "info"}, 10s, environment);
  ASSERT_EQ(info.exitCode, 0) << info.output;
  EXPECT_THAT(info.output, HasSubstr("Default Sink: " + pulse.SinkName()));
  EXPECT_THAT(info.output, HasSubstr("Default Source: " + pulse.MonitorSource()));

  // The monitor serves as a microphone: a tenth of a second of 48 kHz stereo s16 is 19,200 bytes.
  auto capture = RunCommand(
      {"bash", "-c",
       "parec --latency-msec=20 --raw --format=s16le --rate=48000 --channels=2 -d \"$1\" "
       "| head -c 19200 | wc -c",
       "_", pulse.MonitorSource()},
      10s, environment);
  ASSERT_EQ(capture.exitCode, 0) << capture.output;
  EXPECT_THAT(capture.output, HasSubstr("19200"));

  pulse.Stop();
  EXPECT_FALSE(ProcessAlive(pid));
  EXPECT_NE(RunCommand({"pactl", "info"}, 10s, environment).exitCode, 0);
}

// The tone microphone delivers as a real one does: once the peer is up, the sink the tone is
// rendered in runs in the 20 ms blocks of its listener (so a recording that starts now waits at
// most two of them, not the null sink's two seconds), and a recording hears the tone from its
// first samples.
TEST(PulseNullPeer, TheToneMicrophoneSoundsFromTheFirstSamples) {
  constexpr int kHz = 440, kRate = 8000;
  PulseNull pulse(kHz);

  const SinkLatency tone = LatencyOf(pulse, "melno_tone");
  const std::string said = "the tone's sink: rendered " + std::to_string(tone.renderedAhead) + " us ahead, configured " +
                           std::to_string(tone.configured) + " us";
  EXPECT_GT(tone.configured, 0) << said;
  EXPECT_LE(tone.configured, 20000) << said;
  EXPECT_LE(tone.renderedAhead, 2 * tone.configured) << said;

  // The first 20 ms of a new recording of the microphone (mono at 8 kHz, the rate Tone.h reads).
  const auto raw = pulse.Dir() / "first.raw";
  auto recorded = RunCommand(
      {"bash", "-c",
       "parec --latency-msec=20 --raw --format=s16le --rate=8000 --channels=1 -d \"$1\" | head -c 320 >\"$2\"", "_",
       pulse.Microphone(), raw.string()},
      10s, pulse.ClientEnvironment());
  ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
  const std::string bytes = ReadTextFile(raw);
  ASSERT_EQ(bytes.size(), 320u);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), bytes.size());
  const ToneHeard heard = HearTone(samples, 0, samples.size());
  EXPECT_EQ(heard.gaps, 0u) << "silence among the first samples";
  EXPECT_NEAR(heard.Hz(kRate), kHz, kHz / 10);
}
