/*
 * Checks the layout table, the volume conversion and the six-channel reorder as plain functions,
 * then drives a real CSoundRender. The fixture installs a null sink with manual pacing for each
 * device the renderer creates, so nothing drains the buffer except the test's own Consume calls.
 * ToneSource fills every block with 0x55 and collects log lines under its mutex.
 */
#include "playerengine/SoundRender.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "av/kernel/KernelTestMedia.h"

namespace melno::player {
namespace {

using namespace std::chrono_literals;
using melno::testing::WaitUntil;

TEST(SoundLayoutTest, FormatsSizesAndFlags) {
  struct Case {
    int channels, bits, rate, flags;
    std::uint16_t tag, align, bitsOut;
    std::uint32_t mask, ring, block, creation;
    bool reorder;
  };
  // Each row holds channels, bits, rate and flags, then the expected tag, frame size, bits, mask,
  // ring, block, creation flags and reorder. Example, last row: one 8-bit channel at 22050 Hz
  // gives a ring of 2756 * 4 = 11024 and a block of 22050 * 0.2 = 4410.
  const Case cases[] = {
      {2, 16, 44100, 8, 1, 4, 16, 0, 22048, 35280, 0x180C0, false},
      {6, 16, 48000, 8, 0xFFFE, 12, 16, 0x3F, 24000, 115200, 0x180C4, true},
      {2, 16, 48000, 0x100, 0x0092, 4, 16, 0, 24000, 38400, 0x180C0, false},
      {3, 16, 44100, 8, 0xFFFE, 6, 16, 0x0B, 22044, 52920, 0x180C4, false},  // ring in whole frames
      {1, 8, 22050, 0, 1, 1, 8, 0, 11024, 4410, 0x180C0, false},
  };
  for (const Case& c : cases) {
    const SoundLayout layout = ComputeSoundLayout(c.channels, c.bits, c.rate, c.flags);
    SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
    EXPECT_EQ(layout.format.formatTag, c.tag);
    EXPECT_EQ(layout.format.blockAlign, c.align);
    EXPECT_EQ(layout.format.bitsPerSample, c.bitsOut);
    EXPECT_EQ(layout.format.channelMask, c.mask);
    EXPECT_EQ(layout.bufferBytes, c.ring);
    EXPECT_EQ(layout.bufferBytes % c.align, 0u);
    EXPECT_EQ(layout.blockBytes, c.block);
    EXPECT_EQ(layout.creationFlags, c.creation);
    EXPECT_EQ(layout.reorderSixChannels, c.reorder);
  }
}

TEST(SoundVolumeTest, VolumeInHundredthsOfADecibel) {
  struct Case {
    float volume;
    std::int32_t decibels;
  };
  // 67 gives 5000 * log10(67) = 9130, so -870; 150 would give 881 and is clamped to 0.
  for (const Case& c : {Case{0, -10000}, Case{1, -10000}, Case{-5, -10000}, Case{100, 0}, Case{67, -870}, Case{150, 0}})
    EXPECT_EQ(VolumeToDecibels(c.volume), c.decibels) << c.volume;
  EXPECT_EQ(static_cast<int>(DecibelsToVolume(VolumeToDecibels(67))), 66) << "reads back just below";
}

TEST(SoundReorderTest, SixChannelFramesMoveChannelsTwoToFive) {
  const std::uint8_t in[14] = {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 98, 99};
  std::uint8_t out[14] = {};
  // The trailing two bytes are preset to 7 so the check can see that the partial frame stays
  // untouched.
  out[12] = 7;
  out[13] = 7;
  CopyReorderedSixChannels(out, in, sizeof in, 1);
  const std::uint8_t expected[14] = {0, 1, 4, 5, 2, 3, 10, 11, 14, 15, 12, 13, 7, 7};
  EXPECT_EQ(std::memcmp(out, expected, sizeof expected), 0) << "a trailing partial frame keeps its old bytes";
}

// Feeds a constant sample and records how the renderer behaves.
class ToneSource final : public ISoundRenderCallBack {
 public:
  // This runs on the render thread, so the count is kept under the mutex.
  void ReadAudio(void*, std::uint8_t* buffer, std::int32_t bytes) override {
    std::lock_guard lock(mutex);
    ++reads;
    std::fill(buffer, buffer + bytes, 0x55);
  }
  void WriteLog(const char*, std::int32_t, const char* format, ...) override {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard lock(mutex);
    logs.emplace_back(text);
  }
  int Reads() {
    std::lock_guard lock(mutex);
    return reads;
  }
  std::mutex mutex;
  int reads = 0;
  std::vector<std::string> logs;
};

class SoundRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown clears the factory again, so later tests get the default sink.
    sound::SoundDevice::SetSinkFactoryForTesting([] { return sound::MakeNullSink(sound::Pacing::Manual); });
  }
  void TearDown() override { sound::SoundDevice::SetSinkFactoryForTesting(nullptr); }
};

TEST_F(SoundRenderTest, OpenWithoutCallbackFails) {
  CSoundRender render;
  // With no callback, Open fails before a device exists, so there is no buffer.
  EXPECT_FALSE(render.Open(nullptr, 2, 16, 44100, 8, nullptr));
  EXPECT_EQ(render.BufferForTesting(), nullptr);
}

TEST_F(SoundRenderTest, PausedRendererPullsNothingAndTheBufferFallsSilentInsteadOfLooping) {
  ToneSource source;
  CSoundRender render;
  ASSERT_TRUE(render.Open(reinterpret_cast<void*>(1), 2, 16, 44100, 8, &source));
  const auto buffer = render.BufferForTesting();
  ASSERT_NE(buffer, nullptr);
  float volume[2] = {};
  render.Volume(kVolumeGet, volume);
  // 67 round-trips through hundredths of a decibel to 66.99.
  EXPECT_EQ(static_cast<int>(volume[0]), 66) << "67 applied at open";
  float full[2] = {100, 100};
  render.Volume(kVolumeSet, full);
  // Open leaves the renderer paused, so ReadAudio has not been called.
  EXPECT_EQ(source.Reads(), 0) << "opened paused";
  EXPECT_FALSE(buffer->IsPlaying());

  // Nothing consumes: the first block fills the buffer, which then plays with no room left.
  render.SetPaused(false);
  // The first 35280-byte block is larger than the 22048-byte ring: WritePiece writes 22044 bytes
  // and starts playback, then finds only 4 bytes of room and keeps waiting.
  ASSERT_TRUE(WaitUntil([&] { return buffer->IsPlaying(); }, 2s));

  render.SetPaused(true);
  // Run stops the playing buffer within its 40 ms paused wait.
  ASSERT_TRUE(WaitUntil([&] { return !buffer->IsPlaying(); }, 2s));
  const int readsWhenPaused = source.Reads();
  std::vector<std::uint8_t> heard(4096);
  // A stopped buffer yields nothing to Consume.
  EXPECT_EQ(buffer->Consume(heard.data(), heard.size()), 0u) << "no looping buzz while paused";
  EXPECT_EQ(source.Reads(), readsWhenPaused);

  // Resumed with a full buffer: it plays again, from what it held.
  render.SetPaused(false);
  ASSERT_TRUE(WaitUntil([&] { return buffer->IsPlaying(); }, 2s));
  // The ring still holds the tone written before the pause, so a full 4096 bytes come back.
  ASSERT_EQ(buffer->Consume(heard.data(), heard.size()), heard.size());
  EXPECT_EQ(heard.front(), 0x55);
  EXPECT_EQ(heard.back(), 0x55);
  render.Close();
  EXPECT_EQ(render.BufferForTesting(), nullptr);
}

TEST_F(SoundRenderTest, RefusedFormatIsReportedAndFails) {
  ToneSource source;
  CSoundRender render;
  // 12 bits fails the format check after the device is created; the first log line names the
  // error.
  EXPECT_FALSE(render.Open(nullptr, 2, 12, 44100, 8, &source));
  ASSERT_FALSE(source.logs.empty());
  EXPECT_EQ(source.logs[0], "Failed to create secondary (stream)buffer (DSERR_BADFORMAT)");
}

}  // namespace
}  // namespace melno::player
