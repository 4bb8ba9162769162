/*
 * Tests CPlayerEngine against a scripted kernel. The lambdas in kFakeApi record each engine call
 * into the FakeKernel that s_fake points at, and keep the callbacks the engine registers so a test
 * can call them as the kernel's threads would. The fixture runs its steps in a fixed order: point
 * s_fake at its own FakeKernel, register a TestFrameTarget for a fake window, swap the sound
 * device's sink for a null sink, then build and Init the engine. TearDown undoes these steps in
 * reverse. Each test drives IPlayerEngine and the captured callbacks, then checks the fake's
 * counters, the target's presents and the events a handler recorded.
 */
#include "playerengine/PlayerEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "av/sound/SoundDevice.h"
#include "playerengine/TestFrameTarget.h"
#include "ui/core/Kit.h"

namespace melno::player {
namespace {

using testing::TestFrameTarget;

// A scripted kernel: records the engine's calls and keeps the callbacks the engine registers, so
// a test can play the kernel's threads.
struct FakeKernel {
  // When set, the open lambda returns a null handle, and the engine's Open then reports 1.
  bool openFails = false;
  std::string openedUrl;
  // befores and afters count the first two API entries; the tests show Init calls the first and
  // Uninit calls the second.
  int opens = 0, closes = 0, toggles = 0, seeks = 0, befores = 0, afters = 0;
  // Stays at -1 until a seek reaches the kernel.
  std::int64_t lastSeek = -1;
  // Returned by the state query; the seek lambda marks a seek as pending here, so the engine reads
  // the stream as mid-seek until a test clears it.
  KernelStreamState state;
  bool stateKnown = true;
  // Stream clock in seconds: 91.2345 reads back as 91234 ms.
  double clock = 0;
  int mediaInfo[kInfoCount] = {};
  // Null until Init registers the callbacks; Uninit sets them back to null.
  PlayerVideoFrameFn videoFrame = nullptr;
  PlayerAudioOpenFn audioOpen = nullptr;
  PlayerAudioPauseFn audioPause = nullptr;
  PlayerAudioCloseFn audioClose = nullptr;
  PlayerProgressFn progress = nullptr;
  PlayerFrameParam3Fn three = nullptr;
  PlayerFrameParam6Fn six = nullptr;
  PlayerFrameParam9Fn nine = nullptr;
  PlayerMessageFn message = nullptr;
  PlayerAddressFilterFn filter = nullptr;
  PlayerFileOpenFn fileOpener = nullptr;
};
// Global because the entries of kFakeApi are captureless lambdas and can reach the fake no other
// way; only one fixture may use it at a time.
FakeKernel* s_fake = nullptr;
// Any non-null value serves as the handle; the engine only passes it back to the kernel.
const KernelHandle kHandle = reinterpret_cast<KernelHandle>(std::uintptr_t{42});

const KernelApi kFakeApi{
    [] { ++s_fake->befores; },
    [] { ++s_fake->afters; },
    [](const char* url, int) -> KernelHandle {
      ++s_fake->opens;
      s_fake->openedUrl = url;
      return s_fake->openFails ? nullptr : kHandle;
    },
    [](KernelHandle) { ++s_fake->toggles; },
    [](KernelHandle, std::int64_t position, int, int, int) {
      ++s_fake->seeks;
      s_fake->lastSeek = position;
      s_fake->state.seekPending = true;
      s_fake->state.seekTargetMicroseconds = position;
    },
    [](KernelHandle, int) { ++s_fake->closes; },
    [](KernelHandle) { return s_fake->clock; },
    [](KernelHandle, int info[kInfoCount]) { std::memcpy(info, s_fake->mediaInfo, sizeof s_fake->mediaInfo); },
    [](KernelAudioContext, unsigned char* buffer, int count) { std::memset(buffer, 0, count); },
    [](KernelHandle, KernelStreamState* state) {
      *state = s_fake->state;
      return s_fake->stateKnown;
    },
    [](PlayerVideoFrameFn video, PlayerHookFn, PlayerAudioOpenFn open, PlayerAudioPauseFn pause,
       PlayerAudioCloseFn close) {
      s_fake->videoFrame = video;
      s_fake->audioOpen = open;
      s_fake->audioPause = pause;
      s_fake->audioClose = close;
    },
    [](PlayerProgressFn progress, PlayerHookFn) { s_fake->progress = progress; },
    [](PlayerFrameParam6Fn six, PlayerFrameParam9Fn nine, PlayerFrameParam3Fn three) {
      s_fake->six = six;
      s_fake->nine = nine;
      s_fake->three = three;
    },
    [](PlayerMessageFn message) { s_fake->message = message; },
    [](PlayerLogFn) {},
    [](PlayerAddressFilterFn filter) { s_fake->filter = filter; },
    [](PlayerFileOpenFn opener) { s_fake->fileOpener = opener; },
};

struct RecordedEvent {
  std::int32_t id;
  std::vector<std::int32_t> data;
};

class RecordingHandler final : public IPLEventHandler {
 public:
  void OnEvent(std::int32_t id, void* data, std::int32_t, std::int32_t, std::int32_t) override {
    // Frame-parameter events carry one leading word before their 3, 6 or 9 values; every other
    // event carries one word.
    const int words = id == kEventFrameParam3 ? 4 : id == kEventFrameParam6 ? 7 : id == kEventFrameParam9 ? 10 : 1;
    const auto* values = static_cast<const std::int32_t*>(data);
    // The words are copied so the test can inspect them after OnEvent has returned.
    events.push_back({id, std::vector<std::int32_t>(values, values + words)});
  }
  std::vector<RecordedEvent> events;
};

// The integer only identifies a window: 0x1000 is registered as a frame target, and 0xdead is not.
HWND FakeWindow(std::uintptr_t n) { return reinterpret_cast<HWND>(n); }

class PlayerEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be set before the engine is built, because Init already calls the first kernel entry.
    s_fake = &m_kernel;
    m_kernel.state.hasAudio = m_kernel.state.hasVideo = true;
    m_kernel.state.hasMediaDescription = true;
    m_kernel.state.durationMicroseconds = 120'000'000;
    // Registered before SetRenderTarget runs, so m_window resolves to m_target.
    RegisterFrameTarget(m_window, m_target);
    sound::SoundDevice::SetSinkFactoryForTesting([] { return sound::MakeNullSink(sound::Pacing::Manual); });
    m_engine = std::make_unique<CPlayerEngine>(kFakeApi);
    m_engine->Init();
  }
  void TearDown() override {
    // The engine goes first, so anything it does on destruction still finds the fake kernel and
    // the registered target.
    m_engine.reset();
    UnregisterFrameTarget(m_window);
    sound::SoundDevice::SetSinkFactoryForTesting(nullptr);
    s_fake = nullptr;
  }

  // Builds width × height × 3 bytes (64×48 gives 9216) and passes the address of the pointer, as
  // the kernel does. It returns the callback's result: 0 when the frame is accepted, 1 when
  // refused.
  int SendFrame(int width, int height, int format = kKernelFrameBgr24, std::uint8_t fill = 0x40) {
    std::vector<unsigned char> frame(std::size_t(width) * height * 3, fill);
    unsigned char* bytes = frame.data();
    return m_kernel.videoFrame(&bytes, format, width, height);
  }

  FakeKernel m_kernel;
  HWND m_window = FakeWindow(0x1000);
  std::shared_ptr<TestFrameTarget> m_target = std::make_shared<TestFrameTarget>();
  std::unique_ptr<CPlayerEngine> m_engine;
};

// No fixture: the exported functions hand out one engine per process.
TEST(PlayerEngineExportsTest, OneEnginePerProcessUntilDestroyed) {
  IPlayerEngine* first = CreatePlayerEngine();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CreatePlayerEngine(), first);
  DestroyPlayerEngine(first);
  IPlayerEngine* second = CreatePlayerEngine();
  ASSERT_NE(second, nullptr);
  // Only forgets the current engine, so the next create may build a new object.
  DestroyPlayerEngine(nullptr);  // not the engine: only forgets it
  IPlayerEngine* third = CreatePlayerEngine();
  EXPECT_NE(third, nullptr);
  DestroyPlayerEngine(third);
  // When a new engine was built, second was forgotten but not freed; deleting it only then avoids
  // a double delete.
  if (third != second) delete static_cast<CPlayerEngine*>(second);
}

TEST_F(PlayerEngineTest, InitRegistersCallbacksAndUninitRemovesThem) {
  EXPECT_EQ(m_kernel.befores, 1);
  EXPECT_NE(m_kernel.videoFrame, nullptr);
  EXPECT_NE(m_kernel.filter, nullptr);
  m_engine->Uninit();
  EXPECT_EQ(m_kernel.afters, 1);
  EXPECT_EQ(m_kernel.videoFrame, nullptr);
  EXPECT_EQ(m_kernel.message, nullptr);
}

TEST_F(PlayerEngineTest, FailedOpensLeaveTheEngineClosed) {
  // A null URL fails before the kernel is reached; a kernel open that fails also returns 1.
  EXPECT_EQ(m_engine->Open(nullptr), 1);
  m_kernel.openFails = true;
  EXPECT_EQ(m_engine->Open("http://127.0.0.1/a.m3u8"), 1);
  std::uint32_t position = 7;
  EXPECT_EQ(m_engine->GetPosition(&position), 1);
  // The output is set to 0 even though the call fails.
  EXPECT_EQ(position, 0u);
  std::int32_t duration = 7;
  EXPECT_EQ(m_engine->GetDuration(&duration), 1);
  EXPECT_EQ(duration, 0);
  EXPECT_EQ(m_engine->Seek(1000), 1);
  EXPECT_EQ(m_engine->OpenState(), 0);
}

TEST_F(PlayerEngineTest, OpenKeepsALongUrlWholeAndSetsTheOpenState) {
  // A 400-character URL checks that the URL is kept whole rather than cut.
  const std::string url = "http://127.0.0.1/" + std::string(400, 'a') + ".m3u8";
  m_engine->SetOpenMode(2);
  ASSERT_EQ(m_engine->Open(url.c_str()), 0);
  EXPECT_EQ(m_kernel.openedUrl, url);
  EXPECT_EQ(m_engine->Url(), url);
  EXPECT_EQ(m_engine->OpenState(), 2);
  m_engine->SetOpenMode(1);
  ASSERT_EQ(m_engine->Open(url.c_str()), 0);
  // Reopening closes the earlier stream exactly once.
  EXPECT_EQ(m_kernel.closes, 1) << "Open closes the previous stream";
  EXPECT_EQ(m_engine->OpenState(), 1);
}

TEST_F(PlayerEngineTest, PauseTogglesOnlyOnTrue) {
  ASSERT_EQ(m_engine->Open("x"), 0);
  m_engine->Pause(true);
  m_engine->Pause(true);
  m_engine->Pause(false);
  // Each Pause(true) toggles the kernel and Pause(false) never does, so the count is 2.
  EXPECT_EQ(m_kernel.toggles, 2);
}

TEST_F(PlayerEngineTest, PositionsWhileASeekIsPendingAndAfter) {
  ASSERT_EQ(m_engine->Open("x"), 0);
  ASSERT_EQ(m_engine->Seek(90000), 0);
  // Seek takes milliseconds and the kernel gets microseconds: 90000 × 1000.
  EXPECT_EQ(m_kernel.lastSeek, 90'000'000);
  std::uint32_t position = 0;
  std::int32_t buffered = 0;
  EXPECT_EQ(m_engine->GetPosition(&position), 0);
  EXPECT_EQ(m_engine->GetBufferedPosition(&buffered), 0);
  // While the seek is pending, both the position and the buffered position report the seek target.
  EXPECT_EQ(position, 90000u);
  EXPECT_EQ(buffered, 90000);

  m_kernel.state.seekPending = false;
  m_kernel.state.bufferedSeconds = 95;
  m_kernel.clock = 91.2345;
  EXPECT_EQ(m_engine->GetPosition(&position), 0);
  // 91.2345 s truncates to 91234 ms, and 95 buffered seconds read as 95000.
  EXPECT_EQ(position, 91234u);
  EXPECT_EQ(m_engine->GetBufferedPosition(&buffered), 0);
  EXPECT_EQ(buffered, 95000);
  m_kernel.clock = 121;  // past the duration
  EXPECT_EQ(m_engine->GetPosition(&position), 0);
  // A clock past the 120 s duration reads as 0; it is not clamped to the end.
  EXPECT_EQ(position, 0u);
  std::int32_t duration = 0;
  EXPECT_EQ(m_engine->GetDuration(&duration), 0);
  EXPECT_EQ(duration, 120000);
  m_kernel.state.hasAudio = m_kernel.state.hasVideo = false;
  // With neither audio nor video, the position fails, but the duration succeeds with 0.
  EXPECT_EQ(m_engine->GetPosition(&position), 1);
  EXPECT_EQ(m_engine->GetDuration(&duration), 0);
  EXPECT_EQ(duration, 0);
}

TEST_F(PlayerEngineTest, RenderTargetIsRoundedToMultiplesOfFour) {
  const RECT given{1, 2, 643, 481};
  m_engine->SetRenderTarget(m_window, &given);
  RECT stored;
  ASSERT_EQ(m_engine->GetRenderRect(&stored), 0);
  // Each edge rounds down to a multiple of four: 1→0, 2→0, 643→640, 481→480.
  EXPECT_EQ(stored.left, 0);
  EXPECT_EQ(stored.top, 0);
  EXPECT_EQ(stored.right, 640);
  EXPECT_EQ(stored.bottom, 480);
  EXPECT_EQ(m_engine->GetRenderRect(nullptr), 1);

  // An empty rectangle or a window without a target clears the window and keeps the rectangle.
  const RECT empty{10, 10, 11, 11};  // rounds to nothing
  // 10 and 11 both round down to 8, leaving zero width and height.
  m_engine->SetRenderTarget(m_window, &empty);
  m_engine->SetRenderTarget(FakeWindow(0xdead), &given);
  ASSERT_EQ(m_engine->GetRenderRect(&stored), 0);
  EXPECT_EQ(stored.right, 640);
  ASSERT_EQ(m_engine->Open("x"), 0);
  // Two frames are sent, because the first only sets the renderer up.
  SendFrame(64, 48);
  SendFrame(64, 48);
  EXPECT_EQ(m_target->Presents(), 0) << "no window: nothing is drawn";
}

TEST_F(PlayerEngineTest, FirstFrameSetsUpTheRendererAndLaterFramesDraw) {
  const RECT area{0, 0, 320, 240};
  m_engine->SetRenderTarget(m_window, &area);
  EXPECT_EQ(SendFrame(64, 48), 1) << "no stream";
  ASSERT_EQ(m_engine->Open("x"), 0);
  // The first frame after Open builds the renderer and draws nothing; the second presents at the
  // rectangle's width of 320, not the frame's 64.
  EXPECT_EQ(SendFrame(64, 48), 0);
  EXPECT_EQ(m_target->Presents(), 0);
  EXPECT_EQ(SendFrame(64, 48), 0);
  EXPECT_EQ(m_target->Presents(), 1);
  EXPECT_EQ(m_target->lastWidth, 320);

  struct Case {
    int width, height, format;
  };
  for (const Case& c : {Case{64, 48, 1}, Case{0, 48, 2}, Case{64, 0, 2}})
    EXPECT_EQ(SendFrame(c.width, c.height, c.format), 1) << c.width << "x" << c.height << " format " << c.format;
  EXPECT_EQ(m_target->Presents(), 1) << "refused frames draw nothing";
}

TEST_F(PlayerEngineTest, AFrameOfANewSizeReinitialisesTheRenderer) {
  const RECT area{0, 0, 64, 48};
  m_engine->SetRenderTarget(m_window, &area);
  ASSERT_EQ(m_engine->Open("x"), 0);
  SendFrame(32, 24, kKernelFrameBgr24, 0x10);
  SendFrame(32, 24, kKernelFrameBgr24, 0x10);
  // A frame of a new size rebuilds the renderer and still draws in the same call, unlike the very
  // first frame: presents go from 1 to 2.
  ASSERT_EQ(SendFrame(128, 96, kKernelFrameBgr24, 0x80), 0);
  ASSERT_EQ(m_target->Presents(), 2);
  // Fill 0x80 in every channel becomes opaque grey in the last pixel, which shows the whole 128×96
  // frame was used.
  EXPECT_EQ(m_target->lastPixels.back(), 0xFF808080u) << "drawn from the whole new frame";
  // Redraws after a resize use the newest frame.
  const RECT bigger{0, 0, 128, 96};
  // Changing the rectangle redraws the kept last frame without waiting for a new one.
  m_engine->SetRenderTarget(m_window, &bigger);
  EXPECT_EQ(m_target->Presents(), 3);
  EXPECT_EQ(m_target->lastWidth, 128);
}

TEST_F(PlayerEngineTest, DrawsIntoAKitWindowTheRightWayUp) {
  // A real kit window with no registered target: the engine makes its own surface on it.
  CWnd window;
  ASSERT_TRUE(window.Create(L"video", WS_POPUP | WS_VISIBLE, CRect(0, 0, 80, 64), nullptr));
  // Every edge is already a multiple of four, so nothing moves.
  const RECT area{8, 8, 72, 56};
  m_engine->SetRenderTarget(window.m_hWnd, &area);
  ASSERT_EQ(m_engine->Open("x"), 0);
  // Rows bottom-up: the first half of the rows is the bottom of the picture (blue), then red.
  std::vector<unsigned char> frame(32 * 24 * 3);
  for (int row = 0; row < 24; ++row)
    for (int column = 0; column < 32; ++column) {
      unsigned char* pixel = &frame[(row * 32 + column) * 3];
      pixel[0] = row < 12 ? 255 : 0;  // blue
      pixel[2] = row < 12 ? 0 : 255;  // red
    }
  for (int i = 0; i < 2; ++i) {
    unsigned char* bytes = frame.data();
    ASSERT_EQ(m_kernel.videoFrame(&bytes, kKernelFrameBgr24, 32, 24), 0);
  }
  ui::Kit::ProcessPendingMessages();
  // The area spans y 8 to 56, so y 12 lies in its upper half and y 52 in its lower half.
  EXPECT_EQ(ui::Kit::PixelAt(window.m_hWnd, 40, 12), 0xFFFF0000u) << "red at the top";
  EXPECT_EQ(ui::Kit::PixelAt(window.m_hWnd, 40, 52), 0xFF0000FFu) << "blue at the bottom";
  m_engine->Close();
  ui::Kit::ProcessPendingMessages();
  EXPECT_EQ(ui::Kit::PixelAt(window.m_hWnd, 40, 12), 0xFF000000u) << "closing blacks the area out";

  // Once the window is destroyed, SetRenderTarget leaves the stored rectangle unchanged.
  window.DestroyWindow();
  const RECT other{0, 0, 16, 16};
  m_engine->SetRenderTarget(window.m_hWnd, &other);
  RECT stored;
  m_engine->GetRenderRect(&stored);
  EXPECT_EQ(stored.right, 72) << "a destroyed window is no target";
}

TEST_F(PlayerEngineTest, EndMessageClosesWithoutStreamCloseAndFiresTheEvent) {
  RecordingHandler handler;
  m_engine->AddEventHandler(&handler);
  // The second add is a duplicate; the set keeps the handler once.
  m_engine->AddEventHandler(&handler);
  const RECT area{0, 0, 64, 48};
  m_engine->SetRenderTarget(m_window, &area);
  ASSERT_EQ(m_engine->Open("x"), 0);
  SendFrame(64, 48);
  // The end message closes the engine's state and drops the renderer, but it does not call the
  // kernel's close.
  m_kernel.message(kKernelMessageEnded);
  EXPECT_EQ(m_engine->OpenState(), 0);
  EXPECT_EQ(m_engine->Url(), "");
  EXPECT_EQ(m_target->blackFills, 1) << "the renderer went away";
  m_engine->Close();
  // Close after the end message finds nothing open, so the kernel's close is never called.
  EXPECT_EQ(m_kernel.closes, 0);
  ASSERT_EQ(handler.events.size(), 1u) << "the handler is in the set once";
  EXPECT_EQ(handler.events[0].id, kEventMessage);
  EXPECT_EQ(handler.events[0].data[0], kKernelMessageEnded);
  // Messages still reach the handlers after the stream is closed.
  m_kernel.message(kKernelMessageBufferingStart);
  EXPECT_EQ(handler.events.size(), 2u);
  m_engine->RemoveEventHandler(&handler);
  m_kernel.message(kKernelMessageBufferingEnd);
  EXPECT_EQ(handler.events.size(), 2u);
}

TEST_F(PlayerEngineTest, EventsCarryTheKernelValues) {
  RecordingHandler handler;
  m_engine->AddEventHandler(&handler);
  // Progress with no open stream carries 0.
  m_kernel.progress();
  ASSERT_EQ(m_engine->Open("x"), 0);
  // 12.5 s is reported as 12500 ms.
  m_kernel.clock = 12.5;
  m_kernel.progress();
  m_kernel.three(1, 2, 3);
  m_kernel.six(1, 2, 3, 4, 5, 6);
  m_kernel.nine(1, 2, 3, 4, 5, 6, 7, 8, 9);
  ASSERT_EQ(handler.events.size(), 5u);
  EXPECT_EQ(handler.events[0].data, std::vector<std::int32_t>{0}) << "no stream";
  EXPECT_EQ(handler.events[1].data, std::vector<std::int32_t>{12500});
  EXPECT_EQ(handler.events[2].id, kEventFrameParam3);
  EXPECT_EQ(handler.events[2].data, (std::vector<std::int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(handler.events[3].id, kEventFrameParam6);
  // The six-value event carries a leading 2 and keeps its values in order.
  EXPECT_EQ(handler.events[3].data, (std::vector<std::int32_t>{2, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(handler.events[4].id, kEventFrameParam9);
  // The nine-value event carries a leading 1 and reorders the values: 1, 2, 6 to 9, then 3 to 5.
  EXPECT_EQ(handler.events[4].data, (std::vector<std::int32_t>{1, 1, 2, 6, 7, 8, 9, 3, 4, 5}));
  m_engine->RemoveAllEventHandlers();
  m_kernel.progress();
  EXPECT_EQ(handler.events.size(), 5u);
}

TEST_F(PlayerEngineTest, VolumeWithoutSoundRendererAndAcrossAudioReopens) {
  std::int32_t volume = -1;
  // Without an open stream, reading the volume fails.
  EXPECT_EQ(m_engine->GetVolume(&volume), 1) << "no stream";
  ASSERT_EQ(m_engine->Open("x"), 0);
  EXPECT_EQ(m_engine->GetVolume(nullptr), 1);
  EXPECT_EQ(m_engine->GetVolume(&volume), 0);
  // Before audio opens, the stored volume is reported as is.
  EXPECT_EQ(volume, 67) << "no audio yet: the volume the audio will get";
  EXPECT_EQ(m_engine->SetVolume(30), 0);
  EXPECT_EQ(m_engine->GetVolume(&volume), 0);
  EXPECT_EQ(volume, 30);

  const auto context = reinterpret_cast<KernelAudioContext>(std::uintptr_t{1});
  for (int reopen = 0; reopen < 2; ++reopen) {
    // Stereo 16-bit at 44100 Hz; the volume set earlier is applied again on every open.
    ASSERT_EQ(m_kernel.audioOpen(context, 2, 16, 44100, KernelAudioFlagsForBytesPerSample(2)), 0);
    EXPECT_EQ(m_engine->GetVolume(&volume), 0);
    // Once audio is open, the sound renderer's conversion makes 30 read back as 29, the same on
    // both opens.
    EXPECT_EQ(volume, 29) << "30 reads back just below 30";
    m_kernel.audioPause(0);
    m_kernel.audioClose();
  }
  // Zero channels is refused with -1; the close is still sent afterwards.
  EXPECT_EQ(m_kernel.audioOpen(context, 0, 16, 44100, 8), -1) << "a format the output refuses";
  m_kernel.audioClose();
}

}  // namespace
}  // namespace melno::player
