#include "av/liveplay/SoundWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

namespace melno::liveplay {
namespace {

constexpr int kRate = 44100;
constexpr int kFramesPerTick = kRate / 100;  // the device takes 10 ms a round

// A publisher and a sound device on one clock of 10 ms ticks. Every arriving sample frame carries
// its index in the stream (1-based, both channels), so what the device plays tells which frame it
// was and how long ago it arrived; silence is 0.
struct Lesson {
  std::shared_ptr<sound::SoundBuffer> buffer = std::make_shared<sound::SoundBuffer>(sound::WaveFormat{}, kRate * 4 * 2);
  SoundWriter writer{buffer};
  std::int64_t sent = 0;  // frames arrived so far
  std::int64_t tick = 0;
  std::vector<std::int16_t> heard;  // one value per frame played
  std::vector<std::int64_t> sentAt;  // frames arrived by the end of each tick
  int ranDry = 0;

  static std::int16_t Value(std::int64_t index) { return std::int16_t(1 + index % 30000); }

  bool timed = false;  // arrivals carry their stream time
  void Arrive(std::int64_t frames, double gain = 1.0) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames) * 4);
    for (std::int64_t i = 0; i < frames; ++i) {
      const std::int16_t v = Value(sent + i);
      std::memcpy(&bytes[i * 4], &v, 2);
      std::memcpy(&bytes[i * 4 + 2], &v, 2);
    }
    const double seconds = timed ? double(sent) / kRate : std::numeric_limits<double>::quiet_NaN();
    sent += frames;
    if (writer.Write(bytes, gain, seconds).ranDry) ++ranDry;
  }
  // Frames the output holds of its own (a PulseAudio stream's queue): 0 plays each tick straight
  // from the buffer; more plays each tick from what it holds and then takes from the buffer what fits.
  std::size_t outputFrames = 0;
  std::deque<std::int16_t> held;
  void Tick() {
    if (outputFrames > 0) {
      for (int i = 0; i < kFramesPerTick; ++i) {
        heard.push_back(held.empty() ? 0 : held.front());
        if (!held.empty()) held.pop_front();
      }
      std::vector<std::uint8_t> out((outputFrames - held.size()) * 4);
      const std::size_t got = buffer->Consume(out.data(), out.size());
      for (std::size_t i = 0; i + 3 < got; i += 4) {
        std::int16_t v;
        std::memcpy(&v, &out[i], 2);
        held.push_back(v);
      }
      sentAt.push_back(sent);
      ++tick;
      return;
    }
    std::vector<std::uint8_t> out(kFramesPerTick * 4);
    const std::size_t got = buffer->Consume(out.data(), out.size());
    for (std::size_t i = 0; i + 3 < got; i += 4) {
      std::int16_t v;
      std::memcpy(&v, &out[i], 2);
      heard.push_back(v);
    }
    // The output runs dry for what the buffer, held at the end of its sound, could not give.
    heard.resize(heard.size() + (out.size() - got) / 4, 0);
    sentAt.push_back(sent);
    ++tick;
  }
  // 50 ms blocks of sound every 50 ms, as the publisher sends them, for `ms` milliseconds.
  void Steady(int ms) {
    for (int t = 0; t < ms; t += 10) {
      if (tick % 5 == 0) Arrive(kRate / 20);
      Tick();
    }
  }
  // Frames the device played of what arrived in [from, to) ticks that were not heard in order.
  int Breaks(std::size_t fromTick, std::size_t toTick) const {
    int breaks = 0;
    for (std::size_t i = fromTick * kFramesPerTick + 1; i < toTick * kFramesPerTick && i < heard.size(); ++i)
      if (heard[i] != heard[i - 1] + 1 && !(heard[i - 1] == 30000 && heard[i] == 1)) ++breaks;
    return breaks;
  }
  // Milliseconds between a frame's arrival and its playing, at the end of tick `at`.
  double DelayMs(std::size_t at) const {
    const std::size_t frame = (at + 1) * kFramesPerTick - 1;
    if (frame >= heard.size() || heard[frame] == 0) return -1;
    // The stream index of what played, taken from the last 30000 frames that arrived.
    std::int64_t index = sentAt[at] - 1;
    while (index >= 0 && Value(index) != heard[frame]) --index;
    return index < 0 ? -1 : double(sentAt[at] - index) * 1000.0 / kRate;
  }
};

TEST(SoundWriterTest, SteadyBlocksPlayInOrderAtTheLeastReserve) {
  Lesson lesson;
  lesson.Steady(10000);
  EXPECT_EQ(lesson.ranDry, 0);
  EXPECT_EQ(lesson.Breaks(10, 1000), 0) << "sound dropped or repeated";
  for (std::size_t at = 100; at < 1000; at += 7) {
    const double delay = lesson.DelayMs(at);
    EXPECT_GE(delay, 0) << at;
    EXPECT_LE(delay, SoundReserve{}.least.count() + 50 + 10) << "reserve + one block + one device round, tick " << at;
  }
}

TEST(SoundWriterTest, AStartingBacklogIsTrimmedToTheReserve) {
  Lesson lesson;
  lesson.Arrive(kRate);  // the probe's second of sound at once
  lesson.Steady(4000);
  EXPECT_EQ(lesson.ranDry, 0);
  EXPECT_LE(lesson.DelayMs(399), 100);
  EXPECT_EQ(lesson.Breaks(300, 400), 0);
}

TEST(SoundWriterTest, AStallIsHeardAsSilenceAndOnlyOneThatComesBackRaisesTheReserve) {
  Lesson lesson;
  lesson.Steady(3000);
  const auto reserve = lesson.writer.Reserve();
  // Nothing arrives for 1.5 s, longer than the queue and than any silence a writer could leave
  // after its sound, then the backlog arrives at once.
  auto stall = [&] {
    for (int t = 0; t < 150; ++t) lesson.Tick();
    const std::size_t stalled = lesson.heard.size() - 100 * kFramesPerTick;
    for (std::size_t i = stalled; i < lesson.heard.size(); ++i) ASSERT_EQ(lesson.heard[i], 0) << "old sound replayed";
    lesson.Arrive(kRate * 3 / 2);
  };
  stall();
  lesson.Steady(3000);
  EXPECT_EQ(lesson.ranDry, 1);
  EXPECT_EQ(lesson.writer.Reserve(), reserve) << "a lone stall";
  EXPECT_LE(lesson.DelayMs(lesson.tick - 1), reserve.count() + 60) << "backlog kept";
  EXPECT_EQ(lesson.Breaks(lesson.tick - 100, lesson.tick), 0);
  stall();
  lesson.Steady(3000);
  EXPECT_EQ(lesson.ranDry, 2);
  EXPECT_GT(lesson.writer.Reserve(), reserve) << "a second stall 4.5 s after the first";
  EXPECT_LE(lesson.DelayMs(lesson.tick - 1), lesson.writer.Reserve().count() + 60) << "backlog kept";
}

// A block later than the queue's lead but not later than what the output still holds: playback
// waits at the end of the sound queued and the output bridges the wait, so nothing is silenced.
TEST(SoundWriterTest, ABlockLateByLessThanTheOutputHoldsIsHeardWithoutAGap) {
  Lesson lesson;
  lesson.outputFrames = 3 * kFramesPerTick;  // 30 ms, as the PulseAudio stream keeps
  for (int t = 0; t < 4000; t += 10) {
    // 50 ms blocks every 50 ms; the one due at 2 s comes 30 ms late, those after it on time.
    if (t % 50 == 0 && t != 2000) lesson.Arrive(kRate / 20);
    if (t == 2030) lesson.Arrive(kRate / 20);
    lesson.Tick();
  }
  EXPECT_EQ(lesson.ranDry, 1) << "the queue ran out before the late block";
  std::size_t first = 0;
  while (first < lesson.heard.size() && lesson.heard[first] == 0) ++first;
  const std::size_t silent = std::count(lesson.heard.begin() + first, lesson.heard.end(), 0);
  EXPECT_EQ(silent, 0u) << "frames of silence after the sound started";
  EXPECT_EQ(lesson.Breaks(first / kFramesPerTick + 1, lesson.tick), 0) << "sound dropped or repeated";
}

TEST(SoundWriterTest, UnevenArrivalRaisesTheReserveUntilItFitsAndACalmLessonLowersIt) {
  Lesson lesson;
  // Packets of 1024 frames for 20 s, a little late at random, and every 2 s one 100 ms late (those
  // after it come behind it).
  std::uint32_t seed = 12345;
  std::vector<double> arrivals;  // ms
  double last = 0;
  for (int packet = 0; packet * 1024.0 * 1000 / kRate < 20000; ++packet) {
    const double due = packet * 1024.0 * 1000 / kRate;
    seed = seed * 1103515245 + 12345;
    const double late = packet % 86 == 85 ? 100 : double((seed >> 16) % 21);
    last = std::max(last, due + late);
    arrivals.push_back(last);
  }
  std::size_t next = 0;
  int dryBeforeTheLastTenSeconds = 0;
  for (int t = 0; t < 20000; t += 10) {
    if (t == 10000) dryBeforeTheLastTenSeconds = lesson.ranDry;
    while (next < arrivals.size() && arrivals[next] <= t) {
      lesson.Arrive(1024);
      ++next;
    }
    lesson.Tick();
  }
  EXPECT_GE(dryBeforeTheLastTenSeconds, 2);
  EXPECT_LE(lesson.ranDry - dryBeforeTheLastTenSeconds, 1) << "the raised reserve covers the lateness";
  EXPECT_GT(lesson.writer.Reserve(), SoundReserve{}.least);
  EXPECT_LE(lesson.writer.Reserve(), SoundReserve{}.most);
  const auto raised = lesson.writer.Reserve();
  const int dry = lesson.ranDry;
  lesson.Steady(45000);
  EXPECT_LT(lesson.writer.Reserve(), raised) << "steps back down when the stream is steady";
  EXPECT_EQ(lesson.ranDry, dry) << "stepping down does not run dry on a steady stream";
}

TEST(SoundWriterTest, GainScalesWhatIsQueued) {
  Lesson lesson;
  const std::int64_t reserve = lesson.writer.Reserve().count() * kRate / 1000;
  lesson.Arrive(kRate / 10, 0.5);
  lesson.Tick();
  for (int t = 0; t < 10; ++t) lesson.Tick();
  bool heard = false;
  for (std::size_t i = 0; i < lesson.heard.size(); ++i)
    if (lesson.heard[i]) {
      heard = true;
      ASSERT_EQ(lesson.heard[i], std::int16_t(Lesson::Value(std::int64_t(i) - reserve) * 0.5)) << i;
    }
  EXPECT_TRUE(heard);
}

} // namespace
} // namespace melno::liveplay

namespace melno::liveplay {
namespace {

// The clock the pictures follow: the stream time of the sound heard, through the reserve and the
// output's own delay; it waits at the end of the queued sound when the sound runs dry.
TEST(SoundWriterClock, TimeFollowsTheSoundHeardAndWaitsWhenItRunsDry) {
  Lesson lesson;
  EXPECT_TRUE(std::isnan(lesson.writer.TimeAt(0))) << "no timed sound yet";
  lesson.timed = true;
  lesson.Steady(600);  // below the 30,000 frames after which the frame values repeat
  // The next frame the device plays has index heard.back(); its time is that index over the rate.
  const double playing = double(lesson.heard.back()) / kRate;
  EXPECT_NEAR(lesson.writer.TimeAt(lesson.buffer->HeardBytes()), playing, 1.0 / kRate);

  // 30 ms still in the output: what is heard is 30 ms older.
  lesson.buffer->SetOutputDelay(kRate * 4 * 30 / 1000);
  EXPECT_NEAR(lesson.writer.TimeAt(lesson.buffer->HeardBytes()), playing - 0.030, 1.0 / kRate);
  lesson.buffer->SetOutputDelay(0);

  // Nothing more arrives: the clock stops at the end of what was queued.
  const double end = double(lesson.sent) / kRate;
  for (int i = 0; i < 30; ++i) lesson.Tick();
  EXPECT_NEAR(lesson.writer.TimeAt(lesson.buffer->HeardBytes()), end, 1.0 / kRate);
}

}  // namespace
}  // namespace melno::liveplay
