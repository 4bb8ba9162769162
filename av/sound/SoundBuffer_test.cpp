/*
 * Checks SoundBuffer's span splitting, looping and stopped behaviour, lap counting with optional
 * silencing, the playable-end hold with its starved count, and volume scaling of 16-bit samples.
 * It then checks that the WAV file sink keeps its header's data size current after each write.
 * Every buffer uses the default stereo 16-bit format, so one frame is 4 bytes.
 */
#include "av/sound/SoundBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "av/sound/AudioSink.h"

namespace melno::sound {
namespace {

// The default WaveFormat: PCM, two channels, 44100 Hz, blockAlign 4.
WaveFormat Stereo16() { return WaveFormat{}; }

// Fills the whole buffer with the bytes 1, 2, 3 and on.
void FillCounting(SoundBuffer& buffer) {
  LockedSpan span;
  // Locking at 0 for the full size never wraps, so the first span covers every byte.
  ASSERT_TRUE(buffer.Lock(0, buffer.Bytes(), &span));
  std::iota(span.first, span.first + span.firstBytes, 1);
  buffer.Unlock(span);
}

TEST(SoundBufferTest, LockAtTheEndWrapsIntoTwoSpans) {
  SoundBuffer buffer(Stereo16(), 16);
  LockedSpan span;
  // Offset 12 plus 8 bytes runs 4 past the 16-byte end, so the lock splits into 4 and 4.
  ASSERT_TRUE(buffer.Lock(12, 8, &span));
  EXPECT_EQ(span.firstBytes, 4u);
  EXPECT_EQ(span.secondBytes, 4u);
  EXPECT_FALSE(buffer.Lock(0, 4, &span)) << "a second lock before Unlock";
  ASSERT_TRUE(buffer.Unlock(span));
  EXPECT_FALSE(buffer.Lock(16, 4, &span)) << "offset past the end";
  EXPECT_FALSE(buffer.Lock(0, 17, &span)) << "more than the buffer";
}

TEST(SoundBufferTest, ConsumeLoopsWhilePlayingAndNothingWhileStopped) {
  SoundBuffer buffer(Stereo16(), 8);
  FillCounting(buffer);

  std::uint8_t out[12] = {};
  EXPECT_EQ(buffer.Consume(out, sizeof out), 0u) << "stopped";
  buffer.Play();
  // 10 bytes is trimmed to 8, two whole frames, which is exactly one lap of the 8-byte buffer.
  ASSERT_EQ(buffer.Consume(out, 10), 8u) << "whole sample frames only";
  ASSERT_EQ(buffer.Consume(out, 12), 12u);
  // The 12-byte read starts with the cursor back at 0 and wraps after 8, so it repeats the first 4
  // bytes and leaves the cursor at 4.
  const std::uint8_t looped[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(out, looped, 12), 0);
  std::uint32_t play = 0;
  buffer.GetCurrentPosition(&play, nullptr);
  EXPECT_EQ(play, 4u);
  buffer.Stop();
  EXPECT_EQ(buffer.Consume(out, 4), 0u);
}

TEST(SoundBufferTest, PlayedBytesCountAcrossLapsAndPlayedSoundCanBeSilenced) {
  for (const bool silence : {false, true}) {
    SoundBuffer buffer(Stereo16(), 8);
    buffer.SetSilenceAfterPlay(silence);
    FillCounting(buffer);
    buffer.Play();
    std::uint8_t out[12] = {};
    ASSERT_EQ(buffer.Consume(out, 12), 12u);
    EXPECT_EQ(buffer.PlayedBytes(), 12u);
    // out[8] is buffer byte 0 read on the second lap: 1 as filled, or 0 once the first lap zeroed
    // it.
    EXPECT_EQ(out[8], silence ? 0 : 1) << "the second lap";
    ASSERT_EQ(buffer.Consume(out, 8), 8u);
    EXPECT_EQ(buffer.PlayedBytes(), 20u);
  }
}

TEST(SoundBufferTest, AHeldBufferPlaysUpToItsEndAndGoesOnWhenTheEndMoves) {
  SoundBuffer buffer(Stereo16(), 16);
  buffer.SetSilenceAfterPlay(true);
  FillCounting(buffer);
  // Only the first 8 of the 16 filled bytes may play.
  buffer.SetPlayableEnd(8);
  buffer.Play();
  std::uint8_t out[16] = {};
  EXPECT_EQ(buffer.Consume(out, 12), 8u) << "up to the end, whole frames";
  EXPECT_EQ(buffer.StarvedRounds(), 1u);
  EXPECT_EQ(buffer.Consume(out, 4), 0u) << "nothing past the end";
  EXPECT_EQ(buffer.StarvedRounds(), 2u);
  EXPECT_EQ(buffer.PlayedBytes(), 8u);
  buffer.SetPlayableEnd(14);
  // With 8 played and the end at 14, 6 bytes are playable, trimmed to one 4-byte frame.
  ASSERT_EQ(buffer.Consume(out, 8), 4u) << "whole frames up to the moved end";
  EXPECT_EQ(out[0], 9) << "on from where it waited";
  buffer.SetPlayableEnd(16);
  ASSERT_EQ(buffer.Consume(out, 4), 4u);
  // The three starved rounds are the 12- and 4-byte requests at end 8 and the 8-byte request at
  // end 14; at end 16 with 12 played, exactly the 4 asked are playable.
  EXPECT_EQ(buffer.StarvedRounds(), 3u) << "a round that got all it asked for is not starved";
}

TEST(SoundBufferTest, VolumeScalesSixteenBitSamples) {
  struct Case {
    std::int32_t volume;
    std::int16_t expected;
  };
  // -600 scales 10000 by 10^-0.3 ≈ 0.501, about 5012; -20000 is clamped to -10000 and so gives
  // silence.
  for (const Case& c : {Case{0, 10000}, Case{-10000, 0}, Case{-600, 5012}, Case{-20000, 0}}) {
    SoundBuffer buffer(Stereo16(), 4);
    LockedSpan span;
    ASSERT_TRUE(buffer.Lock(0, 4, &span));
    const std::int16_t samples[2] = {10000, 10000};
    std::memcpy(span.first, samples, 4);
    buffer.Unlock(span);
    buffer.SetVolume(c.volume);
    buffer.Play();
    std::int16_t out[2] = {};
    ASSERT_EQ(buffer.Consume(reinterpret_cast<std::uint8_t*>(out), 4), 4u);
    EXPECT_NEAR(out[0], c.expected, 1) << "volume " << c.volume;
  }
}

TEST(WavFileSinkTest, HeaderStaysCurrentAfterEveryWrite) {
  // The process id keeps concurrent test runs from sharing one file.
  const auto path = std::filesystem::temp_directory_path() / ("melno-sink-" + std::to_string(::getpid()) + ".wav");
  auto sink = MakeWavFileSink(path.string());
  ASSERT_TRUE(sink->Open(Stereo16(), nullptr));
  const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(sink->Write(data, 8));
  ASSERT_TRUE(sink->Write(data, 4));
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  // A 44-byte header plus the 12 bytes of both writes, read before Close, so the file must already
  // be complete after each Write.
  ASSERT_EQ(bytes.size(), 44u + 12u);
  std::uint32_t dataBytes = 0;
  // Offset 40 holds the data chunk's size in the canonical 44-byte WAV header.
  std::memcpy(&dataBytes, bytes.data() + 40, 4);
  EXPECT_EQ(dataBytes, 12u);
  sink->Close();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace melno::sound
