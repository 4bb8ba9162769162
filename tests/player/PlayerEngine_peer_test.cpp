// The player engine with the real kernel against an HLS lesson served over loopback HTTP; audio
// goes to a WAV file, video to a test frame target.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "av/kernel/KernelTestMedia.h"
#include "av/kernel/PlayerKernel.h"
#include "mediaui/MediaPlay.h"
#include "playerengine/IPlayerEngine.h"
#include "playerengine/TestFrameTarget.h"
#include "tests/player/LessonServer.h"

namespace {

using namespace std::chrono_literals;
using melno::player::RegisterFrameTarget;
using melno::player::UnregisterFrameTarget;
using melno::player::testing::TestFrameTarget;
using melno::testing::LessonServer;
using melno::testing::LessonOptions;
using melno::testing::MakeLesson;
using melno::testing::TempFolder;
using melno::testing::WaitUntil;

constexpr int kFrameRate = 25;

class RecordingHandler final : public IPLEventHandler {
 public:
  void OnEvent(std::int32_t id, void* data, std::int32_t, std::int32_t, std::int32_t) override {
    std::lock_guard lock(m_mutex);
    if (id == kEventMessage) messages.push_back(*static_cast<std::int32_t*>(data));
    if (id == kEventProgress) ++progress;
  }
  bool Saw(int code) {
    std::lock_guard lock(m_mutex);
    return std::find(messages.begin(), messages.end(), code) != messages.end();
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    messages.clear();
  }
  std::mutex m_mutex;
  std::vector<int> messages;
  int progress = 0;
};

class RecordingLogger final : public IPLLogger {
 public:
  void OnEngineLog(const char* line) override {
    std::lock_guard lock(m_mutex);
    text += line;
  }
  std::string Text() {
    std::lock_guard lock(m_mutex);
    return text;
  }
  std::mutex m_mutex;
  std::string text;
};

struct WavSamples {
  std::vector<std::int16_t> left;  // the first channel
};

WavSamples ReadWav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  WavSamples wav;
  for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
    std::int16_t sample;
    std::memcpy(&sample, bytes.data() + at, 2);
    wav.left.push_back(sample);
  }
  return wav;
}

// Frequency of the tone, from zero crossings in 20-millisecond blocks that carry sound; blocks of
// silence (the output pads with silence when it runs ahead of the decoder) are left out. 0 when
// fewer than a tenth of a second of blocks carry sound.
double ToneFrequency(const std::vector<std::int16_t>& samples, int rate) {
  const std::size_t block = static_cast<std::size_t>(rate / 50);
  int crossings = 0;
  std::size_t loud = 0;
  for (std::size_t start = 0; start + block <= samples.size(); start += block) {
    // Any silent eighth spoils the block. The eighths share the block out whole (882 samples at
    // 44.1 kHz: 110 or 111 each), each longer than a period of the tones heard here: a sliver of
    // a few samples left over at the end would be quiet whenever it fell on a zero crossing.
    bool silent = false;
    for (std::size_t part = 0; part < 8 && !silent; ++part) {
      int peak = 0;
      for (std::size_t j = start + part * block / 8; j < start + (part + 1) * block / 8; ++j)
        peak = std::max(peak, std::abs(int(samples[j])));
      silent = peak < 300;
    }
    if (silent) continue;
    // A block's crossings include the one between its first sample and the sample before it.
    for (std::size_t i = std::max<std::size_t>(start, 1); i < start + block; ++i)
      if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
    ++loud;
  }
  if (loud * block < static_cast<std::size_t>(rate / 10)) return 0;
  return crossings / 2.0 / (double(loud * block) / rate);
}

std::uintmax_t FileSize(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

class PlayerPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_media = new TempFolder("lessons");
    // The program folder is fixed on first use: one for the whole suite.
    s_home = new TempFolder("player-home");
    ::setenv("MELNO_HOME", s_home->Path().c_str(), 1);
    LessonOptions options;
    options.seconds = 4;
    options.frameRate = kFrameRate;
    s_made = MakeLesson(s_media->Path() / "lesson.m3u8", options);
    options.toneHz = 500;
    s_made = s_made && MakeLesson(s_media->Path() / "lesson_L.m3u8", options);
    // A playlist on the lesson host whose segments live on another host.
    std::ofstream(s_media->Path() / "elsewhere.m3u8")
        << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:1.0,\n"
           "http://localhost:1/lesson000.ts\n#EXT-X-ENDLIST\n";
  }
  static void TearDownTestSuite() {
    delete s_media;
    s_media = nullptr;
    delete s_home;
    s_home = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(s_made) << "ffmpeg could not make the lessons";
    ASSERT_GT(m_server.Port(), 0) << m_server.Failure();
    ::setenv("MELNO_LESSON_HOSTS", "127.0.0.1", 1);
    ::setenv("MELNO_SOUND_OUT", ("wav:" + m_wav.string()).c_str(), 1);
    RegisterFrameTarget(m_window, m_target);
    m_engine = melno::mediaui::LibraryEngine();
    ASSERT_NE(m_engine, nullptr);
    m_engine->Init();
    m_engine->SetLogger(&m_logger, 1);
    m_engine->AddEventHandler(&m_handler);
    const RECT area{0, 0, 160, 120};
    m_engine->SetRenderTarget(m_window, &area);
    m_engine->SetOpenMode(2);
  }

  void TearDown() override {
    if (m_engine) {
      m_engine->RemoveAllEventHandlers();
      m_engine->Close();
      m_engine->SetLogger(nullptr, 0);
      m_engine->Uninit();
    }
    UnregisterFrameTarget(m_window);
    ::unsetenv("MELNO_SOUND_OUT");
    ::unsetenv("MELNO_LESSON_HOSTS");
  }

  std::uint32_t Position() {
    std::uint32_t position = 0;
    m_engine->GetPosition(&position);
    return position;
  }

  static inline TempFolder* s_media = nullptr;
  static inline TempFolder* s_home = nullptr;
  static inline bool s_made = false;
  LessonServer m_server{s_media->Path()};
  TempFolder m_run{"player-run"};
  std::filesystem::path m_wav = m_run.Path() / "heard.wav";
  HWND m_window = reinterpret_cast<HWND>(std::uintptr_t{0x3000});
  std::shared_ptr<TestFrameTarget> m_target = std::make_shared<TestFrameTarget>();
  RecordingHandler m_handler;
  RecordingLogger m_logger;
  IPlayerEngine* m_engine = nullptr;
};

// The measure itself: a quiet tone (as the lessons' AAC sine arrives, about 1,100 at its peak)
// is heard at its pitch whatever its phase against the 20-millisecond blocks.
TEST(ToneFrequencyTest, AQuietToneIsHeardAtEveryPhase) {
  for (const double hz : {500.0, 1000.0})
    for (int shift = 0; shift < 88; ++shift) {
      std::vector<std::int16_t> samples(44100);
      for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(1050 * std::sin(2 * M_PI * hz * double(i + shift) / 44100)));
      EXPECT_NEAR(ToneFrequency(samples, 44100), hz, 20) << hz << " Hz shifted by " << shift << " samples";
    }
}

TEST_F(PlayerPeerTest, PlaysPausesSeeksAndEndsAnHlsLesson) {
  ASSERT_EQ(m_engine->Open(m_server.Url("lesson.m3u8?token=secret").c_str()), 0);
  std::int32_t duration = 0;
  ASSERT_TRUE(WaitUntil([&] { return m_engine->GetDuration(&duration) == 0 && duration != 0; }, 5s));
  EXPECT_NEAR(duration, 4000, 150);

  // Frames follow the master clock at the stream's rate.
  ASSERT_TRUE(WaitUntil([&] { return Position() >= 300; }, 10s));
  const int frames1 = m_target->Presents();
  const std::uint32_t position1 = Position();
  ASSERT_TRUE(WaitUntil([&] { return Position() >= position1 + 2000; }, 10s));
  const int frames2 = m_target->Presents();
  const std::uint32_t position2 = Position();
  const double rate = (frames2 - frames1) / ((position2 - position1) / 1000.0);
  EXPECT_NEAR(rate, kFrameRate, kFrameRate * 0.15) << "frames " << frames2 - frames1 << " over "
                                                    << position2 - position1 << " ms";

  // Paused, the output stops instead of looping its last samples, and the clock stands still.
  m_engine->Pause(true);
  const std::uint32_t pausedAt = Position();
  std::uintmax_t heard = FileSize(m_wav);
  auto stable = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto size = FileSize(m_wav);
        if (size != heard) {
          heard = size;
          stable = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - stable > 300ms;
      },
      3s))
      << "the audio output keeps playing while paused";
  EXPECT_LE(Position(), pausedAt + 1);
  m_engine->Pause(true);
  ASSERT_TRUE(WaitUntil([&] { return FileSize(m_wav) > heard; }, 3s)) << "resumed";

  // A later position: the seek lands on the key frame at 3 s and playback carries on from there.
  ASSERT_EQ(m_engine->Seek(3000), 0);
  ASSERT_TRUE(WaitUntil([&] { return Position() > 3000 && Position() < 4200; }, 5s));

  ASSERT_TRUE(WaitUntil([&] { return m_handler.Saw(kKernelMessageEnded); }, 10s));
  std::uint32_t position = 7;
  EXPECT_EQ(m_engine->GetPosition(&position), 1) << "the ended stream was dropped";
  EXPECT_EQ(position, 0u);
  EXPECT_TRUE(m_handler.Saw(kKernelMessageBufferingStart));
  EXPECT_TRUE(m_handler.Saw(kKernelMessageBufferingEnd));
  EXPECT_EQ(m_engine->Close(), 0);

  const auto wav = ReadWav(m_wav);
  EXPECT_NEAR(ToneFrequency(wav.left, 44100), 1000, 30);
  const std::string log = m_logger.Text();
  EXPECT_NE(log.find("Opening '"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << "query strings never reach the log";
  std::ifstream file(s_home->Path() / "player_engine_log.log");
  const std::string fileText((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(fileText.find("[Kernel]"), std::string::npos);
  EXPECT_EQ(fileText.find("secret"), std::string::npos);
}

TEST_F(PlayerPeerTest, ReopensAtASecondQualityAddress) {
  ASSERT_EQ(m_engine->Open(m_server.Url("lesson.m3u8").c_str()), 0);
  ASSERT_TRUE(WaitUntil([&] { return m_target->Presents() > 3; }, 10s));
  ASSERT_EQ(m_engine->Open(m_server.Url("lesson_L.m3u8").c_str()), 0);
  const int before = m_target->Presents();
  // The second stream's audio output starts a new file: its tone is the second lesson's.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return m_target->Presents() > before + 3 && std::abs(ToneFrequency(ReadWav(m_wav).left, 44100) - 500) < 20;
      },
      10s))
      << "the second address plays: heard " << ToneFrequency(ReadWav(m_wav).left, 44100) << " Hz in "
      << FileSize(m_wav) << " bytes, frames " << m_target->Presents() - before << "; the engine's log:\n"
      << m_logger.Text();
  std::int32_t volume = 0;
  m_engine->SetVolume(100);
  EXPECT_EQ(m_engine->GetVolume(&volume), 0);
  EXPECT_GE(volume, 99);
  m_engine->Close();
}

TEST_F(PlayerPeerTest, RefusesAddressesOutsideTheLessonHosts) {
  const std::string port = std::to_string(m_server.Port());
  for (const std::string& address : {"http://localhost:" + port + "/lesson.m3u8", m_server.Url("elsewhere.m3u8"),
                                     std::string("file:") + (s_media->Path() / "lesson.m3u8").string(),
                                     (s_media->Path() / "lesson.m3u8").string()})
    EXPECT_EQ(m_engine->Open(address.c_str()), 1) << address;
  EXPECT_NE(m_logger.Text().find("refused address"), std::string::npos);
}

TEST_F(PlayerPeerTest, OpenSeekPauseCloseCyclesAndAnEndedStream) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(m_engine->Open(m_server.Url("lesson.m3u8").c_str()), 0);
    const int before = m_target->Presents();
    ASSERT_TRUE(WaitUntil([&] { return m_target->Presents() > before + 2; }, 10s));
    m_engine->Seek(1000 * cycle);
    m_engine->Pause(true);
    m_engine->Pause(true);
    if (cycle == 2) {
      ASSERT_TRUE(WaitUntil([&] { return m_handler.Saw(kKernelMessageEnded); }, 10s));
    }
    m_engine->Close();
  }
}

}  // namespace
