// The sound renderer's default output, PulseAudio, against a null sink: a tone played through the
// looping buffer is what the sink's monitor hears, without a gap the sink did not itself see as an
// underrun of the stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "playerengine/SoundRender.h"
#include "tests/support/Stack.h"
#include "tests/support/Tone.h"

namespace {

using namespace std::chrono_literals;

class Tone final : public melno::player::ISoundRenderCallBack {
 public:
  void ReadAudio(void*, std::uint8_t* buffer, std::int32_t bytes) override {
    for (std::int32_t at = 0; at + 4 <= bytes; at += 4, ++m_frame) {
      const auto sample = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * m_frame / 44100.0));
      std::memcpy(buffer + at, &sample, 2);
      std::memcpy(buffer + at + 2, &sample, 2);
    }
  }
  void WriteLog(const char*, std::int32_t, const char*, ...) override {}

 private:
  std::int64_t m_frame = 0;
};

TEST(SoundRenderPulseTest, ATonePlayedThroughTheBufferReachesTheSink) {
  melno::test::PulseNull pulse(std::nullopt, /*underrunLog=*/true);
  for (const auto& [key, value] : pulse.ClientEnvironment()) ::setenv(key.c_str(), value.c_str(), 1);
  ::unsetenv("MELNO_SOUND_OUT");

  Tone tone;
  melno::player::CSoundRender render;
  ASSERT_TRUE(render.Open(reinterpret_cast<void*>(1), 2, 16, 44100, 8, &tone));
  float full[2] = {100, 100};
  render.Volume(melno::player::kVolumeSet, full);
  render.SetPaused(false);

  melno::test::TempDir folder("pulse-tone");
  const auto heard = folder.Path() / "heard.raw";
  const std::size_t bytes = 44100 * 2 * 4;  // two seconds
  const auto capture = melno::test::RunCommand(
      {"bash", "-c",
       "parec --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 -d \"$1\" | head -c \"$2\" > \"$3\"",
       "_", pulse.MonitorSource(), std::to_string(bytes), heard.string()},
      10s, pulse.ClientEnvironment());
  // Counted before the stream closes; the daemon logs an underrun before the silence it plays for
  // it reaches the monitor.
  const std::size_t underruns = pulse.Underruns("recorded lesson");
  render.Close();
  ASSERT_EQ(capture.exitCode, 0) << capture.output;

  std::ifstream in(heard, std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(raw.size(), bytes);
  std::vector<std::int16_t> left;
  for (std::size_t at = 0; at + 4 <= raw.size(); at += 4) {
    std::int16_t sample;
    std::memcpy(&sample, raw.data() + at, 2);
    left.push_back(sample);
  }
  // From the tone's first sample (the monitor may begin before it) to the end: each gap is an
  // underrun the sink counted (a loaded machine may let the stream run dry; a renderer that drops
  // or silences sound while the stream is fed is a fault), and the tone between gaps keeps its pitch.
  const std::size_t first = melno::test::ToneStart(left);
  ASSERT_LT(first, left.size() / 2) << "the tone did not start within the first second";
  const auto heardTone = melno::test::HearTone(left, first, left.size());
  EXPECT_LE(heardTone.gaps, underruns) << "gaps in " << (left.size() - first) / 44.1 << " ms of tone";
  EXPECT_NEAR(heardTone.Hz(44100), 1000, 30) << heardTone.toneSamples << " samples of tone";
  for (const auto& [key, value] : pulse.ClientEnvironment()) ::unsetenv(key.c_str());
}

}  // namespace
