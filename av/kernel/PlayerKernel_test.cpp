/*
 * Exercises the kernel's entry points on short lessons that ffmpeg makes in a temporary folder:
 * refused addresses, stale handles, the file opener, the picture size cap, wall-clock playback and
 * seeks. The kernel calls plain function pointers, so every callback records into the global
 * s_seen under its mutex while the test thread reads it. The fixture registers these callbacks in
 * SetUp and, in TearDown, stops every stream with stream_close_after before unregistering them.
 * The last test plays through KernelTestPlayer, which installs callbacks of its own, so it runs
 * outside the fixture.
 */
#include "av/kernel/PlayerKernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "av/kernel/KernelTestMedia.h"
#include "av/kernel/KernelTestPlayer.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

using melno::testing::KernelTestPlayer;
using melno::testing::LessonOptions;
using melno::testing::MakeLesson;
using melno::testing::TempFolder;
using melno::testing::WaitUntil;
using namespace std::chrono_literals;

// What the kernel's callbacks saw; the kernel calls plain functions, so the record is global.
struct Seen {
  // Guards every field below; callbacks write them on kernel threads while the test thread reads.
  std::mutex mutex;
  int frames = 0;
  int width = 0, height = 0, format = 0;
  std::vector<unsigned char> firstFrame;
  std::vector<int> messages;
  int audioOpens = 0, audioCloses = 0;
  // Returned by OnAudioOpen; tests that need the stream to keep an audio output set it to 0.
  int audioOpenResult = -1;
  std::string refused;  // the filter refuses addresses containing this text
  // Also clears the refused text, so each test starts with a filter that allows every address;
  // s_swapTo is not reset here.
  void Reset() {
    std::lock_guard lock(mutex);
    frames = width = height = format = audioOpens = audioCloses = 0;
    firstFrame.clear();
    messages.clear();
    audioOpenResult = -1;
    refused.clear();
  }
  bool HasMessage(int code) {
    std::lock_guard lock(mutex);
    return std::find(messages.begin(), messages.end(), code) != messages.end();
  }
};
Seen s_seen;

// Copies only the first frame, width × height × 3 bytes of packed BGR24 with no row padding: 64×48
// gives 9216 bytes.
int OnFrame(unsigned char** frame, int format, int width, int height) {
  std::lock_guard lock(s_seen.mutex);
  if (s_seen.frames++ == 0) s_seen.firstFrame.assign(*frame, *frame + std::size_t(width) * height * 3);
  s_seen.format = format;
  s_seen.width = width;
  s_seen.height = height;
  return 0;
}
int OnAudioOpen(KernelAudioContext, int, int, int, int) {
  std::lock_guard lock(s_seen.mutex);
  ++s_seen.audioOpens;
  return s_seen.audioOpenResult;
}
void OnAudioClose() {
  std::lock_guard lock(s_seen.mutex);
  ++s_seen.audioCloses;
}
void OnMessage(int code) {
  std::lock_guard lock(s_seen.mutex);
  s_seen.messages.push_back(code);
}
// Non-zero allows: with refused set to ".ts", "lesson000.ts" is refused and "lesson.m3u8" allowed.
int Filter(const char* url) {
  std::lock_guard lock(s_seen.mutex);
  return s_seen.refused.empty() || std::string(url).find(s_seen.refused) == std::string::npos;
}

// The file opener of the test: opens the file, then swaps its path for a link to `s_swapTo`, as an
// attacker racing the player between a check and the read would.
std::string s_swapTo;
// Replaces the path with a link to another lesson once the descriptor is open, then clears
// s_swapTo so only the first call swaps; the kernel must go on reading the opened file.
int OpenThenSwap(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  std::lock_guard lock(s_seen.mutex);
  if (fd >= 0 && !s_swapTo.empty()) {
    std::filesystem::remove(path);
    std::filesystem::create_symlink(s_swapTo, path);
    s_swapTo.clear();
  }
  return fd;
}
// Returning -1 makes stream_open answer null for any local file.
int RefuseEveryFile(const char*) { return -1; }

class PlayerKernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_seen.Reset();
    stream_open_before();
    set_player_data_out_param(&OnFrame, nullptr, &OnAudioOpen, nullptr, &OnAudioClose);
    set_player_msg_notify(&OnMessage);
    set_address_filter(&Filter);
  }
  // The file opener is reset here too, since one test installs its own.
  void TearDown() override {
    stream_close_after();
    set_player_data_out_param(nullptr, nullptr, nullptr, nullptr, nullptr);
    set_player_msg_notify(nullptr);
    set_address_filter(nullptr);
    set_file_opener(nullptr);
  }
  TempFolder m_folder{"kernel"};
};

TEST_F(PlayerKernelTest, UnknownHandlesAreHarmless) {
  // 987654 lies far above the few ids these tests open, so every call below must take its "no
  // stream" path.
  const auto bogus = reinterpret_cast<KernelHandle>(std::uintptr_t{987654});
  stream_close(bogus, 1);
  stream_toggle_pause(bogus);
  stream_seek(bogus, 1000, 0, 0, 0);
  EXPECT_EQ(get_master_clock(bogus), 0.0);
  KernelStreamState state;
  EXPECT_FALSE(get_stream_state(bogus, &state));
  unsigned char audio[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  get_audio_data(bogus, audio, sizeof audio);
  // get_audio_data overwrites the whole buffer with zeros for an unknown stream.
  EXPECT_EQ(std::count(audio, audio + 8, 0), 8) << "silence for an unknown stream";
}

TEST_F(PlayerKernelTest, AddressesThatCannotPlayAreRefused) {
  const auto garbage = m_folder.Path() / "garbage.mp4";
  std::ofstream(garbage) << "not a media file";
  LessonOptions options;
  options.seconds = 2;
  ASSERT_TRUE(MakeLesson(m_folder.Path() / "lesson.m3u8", options));
  {
    std::lock_guard lock(s_seen.mutex);
    // The playlist passes the filter and opens, but every segment is refused, so the stream cannot
    // be probed and stream_open answers null.
    s_seen.refused = ".ts";  // the playlist is allowed, its segments are not
  }
  struct Case {
    std::string url;
    const char* why;
  };
  const Case cases[] = {
      {"", "empty"},
      {garbage.string(), "not media"},
      {(m_folder.Path() / "missing.mp4").string(), "missing"},
      {(m_folder.Path() / "lesson.m3u8").string(), "segments refused by the filter"},
      {"concat:" + garbage.string(), "protocol outside the whitelist"},
  };
  // The empty address is refused before anything is opened.
  for (const Case& c : cases) EXPECT_EQ(stream_open(c.url.c_str(), kKernelOpenModeDefault), nullptr) << c.why;
}

TEST_F(PlayerKernelTest, ALocalFileIsReadThroughTheDescriptorItsOpenerChecked) {
  const auto lesson = m_folder.Path() / "lesson.mp4";
  const auto other = m_folder.Path() / "other.mp4";
  LessonOptions options;
  options.seconds = 1;
  options.width = 64;
  options.height = 48;
  ASSERT_TRUE(MakeLesson(lesson, options));
  options.width = 32;
  options.height = 24;
  ASSERT_TRUE(MakeLesson(other, options));

  set_file_opener(&RefuseEveryFile);
  // With an opener that refuses everything, a local path never reaches FFmpeg.
  EXPECT_EQ(stream_open(lesson.c_str(), kKernelOpenModeDefault), nullptr);

  set_file_opener(&OpenThenSwap);
  {
    std::lock_guard lock(s_seen.mutex);
    s_swapTo = other.string();
  }
  const KernelHandle handle = stream_open(lesson.c_str(), kKernelOpenModeDefault);
  ASSERT_NE(handle, nullptr);
  // The swap happened during stream_open, before the stream was probed.
  ASSERT_TRUE(std::filesystem::is_symlink(lesson)) << "the path was swapped after the check";
  int info[kInfoCount] = {};
  get_media_info(handle, info);
  // 64×48 rather than the swapped-in 32×24 shows the kernel read through the descriptor, not the
  // path.
  EXPECT_EQ(info[kInfoWidth], 64);
  EXPECT_EQ(info[kInfoHeight], 48);
  stream_close(handle, 1);
}

TEST_F(PlayerKernelTest, PicturesOverTheSideCapAreNotPlayedButTheirSoundIs) {
  struct Case {
    int width;
    int height;
    bool video;  // the picture is played; the tone is played in every case
  };
  // 8192 on a side is played, 8194 on either side is not; the tone plays in all three cases.
  for (const Case& c : {Case{8192, 16, true}, Case{8194, 16, false}, Case{16, 8194, false}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const auto file = m_folder.Path() / ("side-" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".mkv");
    LessonOptions options;
    options.seconds = 2;
    options.frameRate = 2;
    options.width = c.width;
    options.height = c.height;
    options.videoSource = "color=c=black";
    ASSERT_TRUE(MakeLesson(file, options));
    // An ended stream is freed and has no state: an audio output that takes no sound keeps this one
    // from ending, however fast it decodes (without an output and with its picture refused, nothing
    // would pace it).
    {
      std::lock_guard lock(s_seen.mutex);
      s_seen.audioOpenResult = 0;
    }
    const KernelHandle handle = stream_open(file.c_str(), kKernelOpenModeDefault);
    ASSERT_NE(handle, nullptr);
    KernelStreamState state;
    // The state is read right after opening, before the stream could end and be freed.
    ASSERT_TRUE(get_stream_state(handle, &state));
    EXPECT_EQ(state.hasVideo, c.video);
    EXPECT_TRUE(state.hasAudio);
    stream_close(handle, 1);
  }
}

TEST_F(PlayerKernelTest, PlaysOnTheWallClockWithoutAudioOutputAndEndsByItself) {
  // Top half red, bottom half black: shows the byte order and the bottom-up rows.
  const auto file = m_folder.Path() / "lesson.mp4";
  LessonOptions options;
  options.seconds = 2;
  options.width = 64;
  options.height = 48;
  options.videoSource = "color=c=black";
  options.videoFilter = "drawbox=x=0:y=0:w=iw:h=ih/2:color=red:t=fill";
  ASSERT_TRUE(MakeLesson(file, options));
  const KernelHandle handle = stream_open(file.c_str(), kKernelOpenModeDefault);
  ASSERT_NE(handle, nullptr);
  KernelStreamState state;
  ASSERT_TRUE(get_stream_state(handle, &state));
  EXPECT_TRUE(state.hasAudio);
  EXPECT_TRUE(state.hasVideo);
  EXPECT_TRUE(state.hasMediaDescription);
  // Two seconds within 100 ms.
  EXPECT_NEAR(state.durationMicroseconds, 2'000'000, 100'000);

  ASSERT_TRUE(WaitUntil([] { return s_seen.HasMessage(kKernelMessageEnded); }, 10s));
  {
    std::lock_guard lock(s_seen.mutex);
    EXPECT_EQ(s_seen.audioOpens, 1);
    EXPECT_EQ(s_seen.audioCloses, 1) << "closed before the end message";
    EXPECT_EQ(s_seen.format, kKernelFrameBgr24);
    EXPECT_EQ(s_seen.width, 64);
    EXPECT_EQ(s_seen.height, 48);
    // Two seconds at 25 frames a second give 50 frames.
    EXPECT_EQ(s_seen.frames, 50);
    ASSERT_EQ(s_seen.firstFrame.size(), 64u * 48 * 3);
    const unsigned char* bottomRow = s_seen.firstFrame.data();
    // Rows are bottom-up, so the top row is the last of 48: offset 47 × 64 × 3 = 9024.
    const unsigned char* topRow = s_seen.firstFrame.data() + 47 * 64 * 3;
    EXPECT_LT(bottomRow[2], 40) << "first row is the bottom of the picture (black)";
    EXPECT_GT(topRow[2], 200) << "red is the third byte";
    EXPECT_LT(topRow[0], 60) << "blue is the first byte";
    // A buffering-end message must follow the first buffering-start.
    const auto buffering = std::find(s_seen.messages.begin(), s_seen.messages.end(), kKernelMessageBufferingStart);
    ASSERT_NE(buffering, s_seen.messages.end());
    EXPECT_NE(std::find(buffering, s_seen.messages.end(), kKernelMessageBufferingEnd), s_seen.messages.end());
  }
  // The kernel frees the ended stream itself; the stale handle stays harmless.
  ASSERT_TRUE(WaitUntil([&] { return !get_stream_state(handle, &state); }, 5s));
  // The freed stream's handle: stream_close does nothing and the clock reads 0.
  stream_close(handle, 1);
  EXPECT_EQ(get_master_clock(handle), 0.0);
}

TEST_F(PlayerKernelTest, SeekIsPendingUntilPlaybackResumesAtAKeyFrame) {
  const auto file = m_folder.Path() / "lesson.mp4";
  LessonOptions options;
  options.seconds = 4;
  ASSERT_TRUE(MakeLesson(file, options));
  const KernelHandle handle = stream_open(file.c_str(), kKernelOpenModeDefault);
  ASSERT_NE(handle, nullptr);
  // More than two frames shown means playback is under way before pausing.
  ASSERT_TRUE(WaitUntil([] { std::lock_guard lock(s_seen.mutex); return s_seen.frames > 2; }, 5s));
  stream_toggle_pause(handle);
  const double pausedAt = get_master_clock(handle);
  stream_seek(handle, 2'500'000, 0, 0, 0);
  KernelStreamState state;
  ASSERT_TRUE(get_stream_state(handle, &state));
  EXPECT_TRUE(state.seekPending);
  EXPECT_EQ(state.seekTargetMicroseconds, 2'500'000);
  // Exactly the target, 2.5 s, while the seek is pending, even though the pause held the clock
  // below 2 s.
  EXPECT_DOUBLE_EQ(get_master_clock(handle), 2.5) << "the clock reports the target while pending";
  EXPECT_LT(pausedAt, 2.0);
  stream_toggle_pause(handle);
  ASSERT_TRUE(WaitUntil([&] { get_stream_state(handle, &state); return !state.seekPending; }, 5s));
  // Key frames every second: the file seek lands on the one at 2 s, before the target.
  const double clock = get_master_clock(handle);
  // Key frames fall every 25 frames, so the file seek to 2.5 s lands on the key frame at 2 s and
  // the clock cannot read below it.
  EXPECT_GE(clock, 1.99);
  EXPECT_LT(clock, 3.9);
  stream_close(handle, 1);
  EXPECT_FALSE(get_stream_state(handle, &state));
}

TEST_F(PlayerKernelTest, HlsSeekResumesAtTheFirstKeyFrameAtOrAfterTheTarget) {
  // Key frames every second; the demuxer lands on the start of the segment that holds the target.
  struct Case {
    int segmentSeconds;
    std::int64_t target;  // microseconds
    double resumesAt;     // seconds
  };
  // With key frames each second, the resume point is the first key frame at or after the target:
  // 2.5 s resumes at 3 s, 3.0 at 3, and 5.2 at 6, whether the demuxer lands at 2 s or at 0 or 4 s.
  const Case cases[] = {{2, 2'500'000, 3.0}, {2, 3'000'000, 3.0}, {4, 2'500'000, 3.0}, {4, 5'200'000, 6.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE("segments of " + std::to_string(c.segmentSeconds) + " s, seek to " + std::to_string(c.target) + " us");
    const auto playlist = m_folder.Path() / ("lesson" + std::to_string(c.segmentSeconds) + ".m3u8");
    LessonOptions options;
    options.seconds = 8;
    options.segmentSeconds = c.segmentSeconds;
    // Each playlist is made once per segment length and reused by later cases.
    if (!std::filesystem::exists(playlist)) {
      ASSERT_TRUE(MakeLesson(playlist, options));
    }
    // Reset is needed because several streams are opened within one test.
    s_seen.Reset();
    const KernelHandle handle = stream_open(playlist.c_str(), kKernelOpenModeDefault);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(WaitUntil([] { std::lock_guard lock(s_seen.mutex); return s_seen.frames > 2; }, 5s));
    stream_seek(handle, c.target, 0, 0, 0);
    KernelStreamState state;
    ASSERT_TRUE(WaitUntil([&] { get_stream_state(handle, &state); return !state.seekPending; }, 5s));
    // The clock starts at the first frame shown after the seek and runs on from there.
    const double clock = get_master_clock(handle);
    EXPECT_GE(clock, c.resumesAt - 0.01);
    // Half a second of slack for frames shown before the clock is read.
    EXPECT_LT(clock, c.resumesAt + 0.5);
    stream_close(handle, 1);
  }
}

// Picture that outlasts the sound: once the audio is out, the video goes on by the wall clock.
TEST(KernelPlayback, VideoLongerThanItsAudioPlaysAllFramesAndEnds) {
  TempFolder folder("kernel-short-audio");
  const auto file = folder.Path() / "lesson.mp4";
  LessonOptions options;
  options.seconds = 3;
  options.audioSeconds = 2.5;
  ASSERT_TRUE(MakeLesson(file, options));
  // KernelTestPlayer registers its own callbacks and calls stream_open_before and
  // stream_close_after itself, hence no fixture.
  const auto played = KernelTestPlayer::Play(file.string(), 20s);
  ASSERT_TRUE(played.opened);
  EXPECT_TRUE(played.audioOpened);
  EXPECT_TRUE(played.ended) << "the end message came";
  // Three seconds at 25 frames a second give 75 frames, including the half second after the audio
  // ends at 2.5 s.
  EXPECT_EQ(played.frames, 75);
  // Above 2.8 shows the master clock kept running at wall-clock pace past the audio's end at 2.5
  // s.
  EXPECT_GT(played.lastClock, 2.8);
}

}  // namespace
