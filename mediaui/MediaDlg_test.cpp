// The player window headless, over a fake engine that records its calls: playback states, kernel
// messages, keys, clicks on the video, sliders, the quality pop-up and addresses, a new lesson in
// an open window, failures, and every way the window ends.
#include "mediaui/MediaDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mediaui/MediaPlay.h"
#include "platform/ProgramFolder.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"

namespace melno::mediaui {
namespace {

using ui::Kit;
using ui::MouseAction;
using ui::MouseButton;
using ui::MouseInput;

// An engine that records what it is asked and answers from its fields.
class FakeEngine final : public IPlayerEngine {
 public:
  // Each fake call records its name in calls and then returns through the comma operator. Tests
  // read the result back with Called, Since or calls.back().
  bool Init() override { return Log("Init"), true; }
  bool Uninit() override { return Log("Uninit"), true; }
  // Adding a handler is logged but removing a single one is not. The close-order check therefore
  // sees RemoveAllEventHandlers and no per-handler removal.
  void AddEventHandler(IPLEventHandler* h) override {
    Log("AddEventHandler");
    std::lock_guard g(handlersLock);
    // The handler list is guarded by handlersLock because SendKernelMessage walks it from another
    // thread while the window may be adding or removing itself.
    handlers.push_back(h);
  }
  void RemoveEventHandler(IPLEventHandler* h) override {
    std::lock_guard g(handlersLock);
    handlers.erase(std::remove(handlers.begin(), handlers.end(), h), handlers.end());
  }
  void RemoveAllEventHandlers() override {
    Log("RemoveAllEventHandlers");
    std::lock_guard g(handlersLock);
    handlers.clear();
  }
  std::int32_t Reserved1(std::int32_t) override { return 0; }
  // The rect is stored only when one is passed, so renderRect keeps its last value across null
  // calls.
  std::int32_t SetRenderTarget(HWND, const RECT* r) override {
    Log("SetRenderTarget");
    if (r) renderRect = *r;
    return 0;
  }
  // The volume is stored as well as logged, so a later GetVolume reads back what the window set.
  // It starts at 67, which the first test expects on "SliderVoice" right after opening.
  std::int32_t SetVolume(std::int32_t v) override { return Log("SetVolume " + std::to_string(v)), volume = v, 0; }
  // The stored volume is written out whatever the result is. A nonzero getVolumeResult makes the
  // read report failure while still filling the value.
  std::int32_t GetVolume(std::int32_t* v) override { return *v = volume, getVolumeResult; }
  std::int32_t UpdateRenderRect(const RECT*) override { return 0; }
  std::int32_t GetRenderRect(RECT*) override { return 0; }
  std::int32_t SetOpenMode(std::int32_t m) override { return Log("SetOpenMode " + std::to_string(m)), 0; }
  // The address is logged as given. Setting openResult to nonzero makes the window take the open
  // as failed: it shows the failure box and the stopped look.
  std::int32_t Open(const char* url) override { return Log(std::string("Open ") + url), openResult; }
  std::int32_t Close() override { return Log("Close"), 0; }
  std::int32_t Pause(bool p) override { return Log(p ? "Pause 1" : "Pause 0"), 0; }
  std::int32_t Seek(std::uint32_t ms) override { return Log("Seek " + std::to_string(ms)), 0; }
  // With the default 3,723,000 ms (3,600,000 + 120,000 + 3,000), the window shows "01:02:03" and
  // uses that as the position slider's maximum.
  std::int32_t GetDuration(std::int32_t* ms) override { return *ms = duration, 0; }
  std::int32_t GetMediaInfo(std::int32_t*) override { return 0; }
  std::int32_t GetPosition(std::uint32_t* ms) override { return *ms = position, 0; }
  std::int32_t GetBufferedPosition(std::int32_t* ms) override { return *ms = buffered, 0; }
  // Logged as "window" or "null" plus the flag. The window attaches itself with flag 1 when it
  // opens and detaches with null and 0 as one of its last steps when closing.
  bool SetLogger(IPLLogger* logger, std::int32_t f) override {
    return Log(std::string("SetLogger ") + (logger ? "window " : "null ") + std::to_string(f)), true;
  }
  bool Reserved2(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return false;
  }

  // A kernel message from another thread, as the kernel sends it.
  void SendKernelMessage(std::int32_t code) {
    // The lambda captures code by reference. That is sound only because join() waits for the
    // thread before code goes out of scope. The handlers run on this other thread while the lock
    // is held, as they would from the kernel.
    std::thread([&] {
      std::lock_guard g(handlersLock);
      for (auto* h : handlers) h->OnEvent(kEventMessage, &code, 0, 0, 0);
    }).join();
  }
  // Read under the lock for the same reason as the list's other users.
  std::size_t HandlerCount() {
    std::lock_guard g(handlersLock);
    return handlers.size();
  }
  void Log(const std::string& call) { calls.push_back(call); }
  bool Called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  // Copies the calls from index from onward. A test takes calls.size() before an action and passes
  // it here to see only that action's calls.
  std::vector<std::string> Since(std::size_t from) const { return {calls.begin() + from, calls.end()}; }

  std::vector<std::string> calls;
  std::int32_t openResult = 0;
  // 3,723,000 ms is 1 h 2 min 3 s. The text and slider checks in the first test and in the slider
  // test are built on it.
  std::int32_t duration = 3'723'000;
  std::uint32_t position = 0;
  std::int32_t buffered = 0;
  std::int32_t volume = 67;
  std::int32_t getVolumeResult = 0;
  RECT renderRect{};
  std::mutex handlersLock;
  std::vector<IPLEventHandler*> handlers;
};

class PlayerWindowTest : public ::testing::Test {
 protected:
  // The program folder's "VideoFolder" gets a small x.mp4, the local lesson used by the buffering
  // test. TearDown removes the folder again.
  void SetUp() override {
    // The program folder (MELNO_HOME, set by the test's environment) holds the video folder.
    home = platform::GetProgramFolder();
    std::filesystem::create_directories(home / "VideoFolder");
    std::ofstream(home / "VideoFolder" / "x.mp4") << "lesson";
    ::setenv("MELNO_LESSON_HOSTS", "127.0.0.1", 1);
    // Message boxes go to the scripted provider, which records each request instead of showing it.
    // BoxTexts reads those records.
    ui::DialogService::SetProvider(&boxes);
    play = std::make_unique<IMeidaPlayImp>();
    // The engine and tick source are injected before any Show, so every window the object creates
    // drives this fake and these ticks.
    play->SetEngineForTest(&engine, &ticks);
  }
  // The player object is destroyed first, so its window ends while the fake engine and the
  // provider still exist. Pending messages are then pumped so posted teardown runs before the
  // provider is cleared and the folder removed.
  void TearDown() override {
    play.reset();
    Kit::ProcessPendingMessages();
    ui::DialogService::SetProvider(nullptr);
    ::unsetenv("MELNO_LESSON_HOSTS");
    std::filesystem::remove_all(home / "VideoFolder");
  }
  // The quality count is set before the address and the non-modal Show. Pending messages are
  // pumped so the window has opened the lesson before the pointer is returned, which is null if no
  // window exists.
  TMediaDlg* Open(const std::u16string& url = u"http://127.0.0.1/a/b.m3u8", int count = 3) {
    play->SetQualityCount(count);
    play->SetUrl(url.c_str());
    play->Show(nullptr, false);
    Kit::ProcessPendingMessages();
    return play->Window();
  }
  // Dereferences without a check, so it is only valid while a window is open.
  TMediaDlg& W() { return *play->Window(); }
  skin::CControlUI* Bar(const wchar_t* name) { return W().PlayBar().FindControl(name); }
  // A control of the play bar in the player window's client coordinates.
  CPoint BarPoint(const wchar_t* name, CPoint offset = {-1, -1}) {
    CRect bar = Kit::RectInTopLevel(W().PlayBar().m_hWnd);
    CRect r = Bar(name)->GetPos();
    // The default offset of {-1,-1} means the control's centre; any other offset is measured from
    // its top-left. Example: a control at (10,10,30,30) in a bar whose origin is (0,500) gives
    // (20,520).
    CPoint p = offset.x < 0 ? CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2)
                            : CPoint(r.left + offset.x, r.top + offset.y);
    return {bar.left + p.x, bar.top + p.y};
  }
  // Move, press and release share one optional timestamp. Two clicks stamped 20,000 and 20,100 are
  // therefore 100 ms apart, which the video treats as a double click.
  void ClickAt(CPoint p, std::optional<std::uint32_t> time = {}) {
    HWND top = W().m_hWnd;
    Kit::InjectMouse(top, {MouseAction::Move, MouseButton::Left, p, 0, 0, time});
    Kit::InjectMouse(top, {MouseAction::Press, MouseButton::Left, p, 0, 0, time});
    Kit::InjectMouse(top, {MouseAction::Release, MouseButton::Left, p, 0, 0, time});
    Kit::ProcessPendingMessages();
  }
  void ClickBar(const wchar_t* name) { ClickAt(BarPoint(name)); }
  // repeat marks an auto-repeated key-down, which the arrow-key test expects to be swallowed.
  void Key(UINT key, bool repeat = false) {
    Kit::InjectKey(W().m_hWnd, key, true, repeat);
    Kit::ProcessPendingMessages();
  }
  void KeyUp(UINT key) {
    Kit::InjectKey(W().m_hWnd, key, false);
    Kit::ProcessPendingMessages();
  }
  std::vector<std::wstring> BoxTexts() {
    std::vector<std::wstring> texts;
    for (const auto& b : boxes.MessageBoxes()) texts.push_back(b.text);
    return texts;
  }
  bool Visible(const wchar_t* name) { return Bar(name)->IsVisible(); }
  bool Enabled(const wchar_t* name) { return Bar(name)->IsEnabled(); }
  // The stopped look checked after stop, a finished stream, a failed open and a refused address.
  // It means the state is stopped, play is shown and pause hidden, full screen is disabled, and
  // the loading picture is off.
  void ExpectStoppedLook() {
    EXPECT_EQ(W().GetState(), TMediaDlg::kStopped);
    EXPECT_TRUE(Visible(L"PlayBtn"));
    EXPECT_FALSE(Visible(L"BtnPause"));
    EXPECT_FALSE(Enabled(L"BtnFull"));
    EXPECT_FALSE(W().VideoDialog()->IsLoading());
  }

  std::filesystem::path home;
  FakeEngine engine;
  // Starts at 1,000,000 and moves only on Advance. Key-seek spacing therefore depends only on the
  // test's own Advance calls.
  platform::ManualTickSource ticks{1'000'000};
  ui::ScriptedDialogProvider boxes;
  std::unique_ptr<IMeidaPlayImp> play;
};

TEST_F(PlayerWindowTest, PlayPauseStopAndTheEndOfTheStream) {
  ASSERT_NE(Open(), nullptr);
  // Init must come first and the logger second, with flag 1. The other open steps are checked only
  // for presence, not order.
  EXPECT_EQ(engine.calls[0], "Init");
  EXPECT_EQ(engine.calls[1], "SetLogger window 1");
  EXPECT_TRUE(engine.Called("AddEventHandler"));
  EXPECT_TRUE(engine.Called("SetRenderTarget"));
  EXPECT_TRUE(engine.Called("SetOpenMode 2"));
  EXPECT_TRUE(engine.Called("Open http://127.0.0.1/a/b.m3u8"));
  EXPECT_EQ(W().GetState(), TMediaDlg::kPlaying);
  EXPECT_TRUE(Visible(L"BtnPause"));
  EXPECT_FALSE(Visible(L"PlayBtn"));
  EXPECT_TRUE(Enabled(L"BtnFull"));
  EXPECT_TRUE(W().VideoDialog()->IsLoading());
  // 3,723,000 ms.
  EXPECT_EQ(W().DurationText(), L"01:02:03");
  EXPECT_EQ(Bar(L"TextUIMovieTime")->GetText(), L"00:00:00/01:02:03");
  EXPECT_EQ(W().PositionSlider()->GetMaxValue(), 3'723'000);
  EXPECT_EQ(W().PositionSlider()->GetChangeStep(), 3000);
  EXPECT_EQ(static_cast<skin::CSliderUI*>(Bar(L"SliderVoice"))->GetValue(), 67);
  engine.position = 61'000;
  engine.buffered = 90'000;
  // Sent directly instead of waiting for the timer, so the position refresh runs at once with the
  // fake's position and buffered values.
  W().SendMessage(WM_TIMER, TMediaDlg::kTimerPosition, 0);
  EXPECT_EQ(Bar(L"TextUIMovieTime")->GetText(), L"00:01:01/01:02:03");
  EXPECT_EQ(W().PositionSlider()->GetValue(), 61'000);
  EXPECT_EQ(W().PositionSlider()->GetBufferedMark(), 90'000);

  ClickBar(L"BtnPause");
  EXPECT_EQ(W().GetState(), TMediaDlg::kPaused);
  EXPECT_TRUE(Visible(L"PlayBtn"));
  ClickBar(L"PlayBtn");
  EXPECT_EQ(W().GetState(), TMediaDlg::kPlaying);
  // The pause click and the play click together leave two "Pause 1" calls.
  EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "Pause 1"), 2);
  ClickBar(L"StopBtn");
  ExpectStoppedLook();
  EXPECT_EQ(W().PositionSlider()->GetValue(), 0);
  EXPECT_EQ(W().PositionSlider()->GetBufferedMark(), 0);
  // Stopping ends with the engine's Close. Before that, both the slider value and the buffered
  // mark return to 0.
  EXPECT_EQ(engine.calls.back(), "Close");

  // Kernel message 3 from the kernel's thread: back to stopped on the window's thread.
  ClickBar(L"PlayBtn");
  EXPECT_EQ(W().GetState(), TMediaDlg::kPlaying);
  // The message arrives on another thread and only posts work to the window. The state is
  // unchanged until pending messages are pumped on this thread.
  engine.SendKernelMessage(3);
  EXPECT_EQ(W().GetState(), TMediaDlg::kPlaying) << "only posted";
  Kit::ProcessPendingMessages();
  ExpectStoppedLook();
}

TEST_F(PlayerWindowTest, BufferingMessagesTurnTheLoadingPictureExceptForALocalFile) {
  ASSERT_NE(Open(), nullptr);
  // Kernel message 6 turns the loading picture off; message 5 turns it back on.
  engine.SendKernelMessage(6);
  Kit::ProcessPendingMessages();
  EXPECT_FALSE(W().VideoDialog()->IsLoading());
  engine.SendKernelMessage(5);
  Kit::ProcessPendingMessages();
  EXPECT_TRUE(W().VideoDialog()->IsLoading());
  ClickBar(L"StopBtn");

  // A lesson in the video folder: its name in the caption, no buffered mark, messages ignored.
  const std::string local = (home / "VideoFolder" / "x.mp4").string();
  // Each char becomes one char16_t, which keeps the text unchanged for an ASCII path.
  play->SetUrl(std::u16string(local.begin(), local.end()).c_str());
  play->Show(nullptr, false);
  Kit::ProcessPendingMessages();
  EXPECT_TRUE(engine.Called("Open " + local));
  EXPECT_EQ(W().FindControl(L"LabelUIMovieName")->GetText(), L"x.mp4");
  // The loading picture shows until the lesson plays: the first position past the start.
  EXPECT_TRUE(W().VideoDialog()->IsLoading());
  // A position of 0 keeps the loading picture. The first position past 0 (40 ms here) turns it off
  // for a local lesson.
  engine.position = 0;
  W().SendMessage(WM_TIMER, TMediaDlg::kTimerPosition, 0);
  Kit::ProcessPendingMessages();
  EXPECT_TRUE(W().VideoDialog()->IsLoading());
  engine.position = 40;
  W().SendMessage(WM_TIMER, TMediaDlg::kTimerPosition, 0);
  Kit::ProcessPendingMessages();
  EXPECT_FALSE(W().VideoDialog()->IsLoading());
  // For a local lesson, buffering message 5 no longer brings the loading picture back.
  engine.SendKernelMessage(5);
  Kit::ProcessPendingMessages();
  EXPECT_FALSE(W().VideoDialog()->IsLoading());
  // A local lesson keeps its buffered mark at 0 even when the engine reports 50,000.
  engine.buffered = 50'000;
  W().SendMessage(WM_TIMER, TMediaDlg::kTimerPosition, 0);
  EXPECT_EQ(W().PositionSlider()->GetBufferedMark(), 0);
  // A Windows-style path is no lesson address here: refused, the box and the stopped look.
  play->SetUrl(u"D:\\lessons\\x.mp4");
  play->Show(nullptr, false);
  Kit::ProcessPendingMessages();
  EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"视频加载失败!"});
  ExpectStoppedLook();
}

TEST_F(PlayerWindowTest, AFailedOpenGivesTheBoxAndTheStoppedLook) {
  // A nonzero Open result makes the window report failure even though the address itself is
  // accepted.
  engine.openResult = 1;
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"视频加载失败!"});
  ExpectStoppedLook();
  // A refused address never reaches the engine.
  engine.openResult = 0;
  // Counts the "Open " calls before the refused address so the check afterwards can prove the
  // engine was never asked to open it.
  const std::size_t opens = std::count_if(engine.calls.begin(), engine.calls.end(),
                                          [](const std::string& c) { return c.rfind("Open ", 0) == 0; });
  play->SetUrl(u"http://elsewhere.example/a.m3u8");
  play->Show(nullptr, false);
  Kit::ProcessPendingMessages();
  EXPECT_EQ(BoxTexts().size(), 2u);
  ExpectStoppedLook();
  EXPECT_EQ(std::count_if(engine.calls.begin(), engine.calls.end(),
                          [](const std::string& c) { return c.rfind("Open ", 0) == 0; }),
            static_cast<long>(opens));
}

TEST_F(PlayerWindowTest, ArrowKeysSeekOncePer200MsAndRepeatsAreConsumed) {
  ASSERT_NE(Open(), nullptr);
  ::SetActiveWindow(W().m_hWnd);
  // The position timer first tells the window it is at 2,000 ms. The first Left then asks for
  // 2,000 − 3,000 and is held at 1,000.
  engine.position = 2000;
  W().SendMessage(WM_TIMER, TMediaDlg::kTimerPosition, 0);
  Key(VK_LEFT);
  EXPECT_EQ(engine.calls.back(), "Seek 1000") << "never below 1000";
  EXPECT_EQ(W().PositionSlider()->GetValue(), 1000);
  // Only 150 ms after the first seek: a fresh Left is ignored, and so are the repeated Left and
  // Right. The test expects just one Seek in all.
  ticks.Advance(150);
  Key(VK_LEFT);
  Key(VK_LEFT, true);
  Key(VK_RIGHT, true);
  EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "Seek 1000"), 1);
  EXPECT_EQ(std::count_if(engine.calls.begin(), engine.calls.end(),
                          [](const std::string& c) { return c.rfind("Seek", 0) == 0; }),
            1);
  // Now 210 ms have passed since the first seek. Right steps 3,000 forward from 1,000 to 4,000.
  ticks.Advance(60);
  Key(VK_RIGHT);
  EXPECT_EQ(engine.calls.back(), "Seek 4000");
  KeyUp(VK_RIGHT);
  // Up and Down: volume by 10, clamped.
  Key(VK_UP);
  EXPECT_EQ(engine.calls.back(), "SetVolume 77");
  for (int i = 0; i < 4; ++i) Key(VK_UP);
  EXPECT_EQ(engine.calls.back(), "SetVolume 100");
  // Space pauses; Right while paused seeks and resumes.
  Key(VK_SPACE);
  EXPECT_EQ(W().GetState(), TMediaDlg::kPaused);
  // 300 ms later Right is past the 200 ms spacing; it seeks and also resumes the paused lesson.
  ticks.Advance(300);
  Key(VK_RIGHT);
  EXPECT_EQ(W().GetState(), TMediaDlg::kPlaying);
  // Enter toggles full screen; Esc leaves it.
  Key(VK_RETURN);
  EXPECT_TRUE(W().IsFullScreen());
  // Esc while in full screen only leaves full screen. No close question is asked, so no box is
  // recorded.
  Key(VK_ESCAPE);
  EXPECT_FALSE(W().IsFullScreen());
  EXPECT_TRUE(boxes.MessageBoxes().empty());
}

// Answers a box by pressing Esc again first: a second question must not open.
class ReentrantBoxes : public ui::ScriptedDialogProvider {
 public:
  // The base records the request and gives the scripted answer. On the first box only, Esc is
  // pressed again before returning, as a user would press it while the question is still open.
  int ShowMessageBox(const ui::MessageBoxRequest& request) override {
    int answer = ScriptedDialogProvider::ShowMessageBox(request);
    if (pressAgain) {
      pressAgain = false;
      Kit::InjectKey(request.owner, VK_ESCAPE, true);
      Kit::InjectKey(request.owner, VK_ESCAPE, false);
    }
    return answer;
  }
  bool pressAgain = true;
};

TEST_F(PlayerWindowTest, OneCloseQuestionAtATimeAndOkCloses) {
  ReentrantBoxes questions;
  ui::DialogService::SetProvider(&questions);
  // The provider is swapped before opening so both close questions go to the re-entrant one.
  ASSERT_NE(Open(), nullptr);
  ::SetActiveWindow(W().m_hWnd);
  questions.AnswerMessageBox(IDCANCEL);
  Key(VK_ESCAPE);
  // The Esc pressed inside the box must not raise a second question, so exactly one box is
  // recorded.
  ASSERT_EQ(questions.MessageBoxes().size(), 1u);
  EXPECT_EQ(questions.MessageBoxes()[0].text, L"是否关闭程序?");
  EXPECT_EQ(questions.MessageBoxes()[0].caption, L"提示");
  ASSERT_NE(play->Window(), nullptr);
  // An OK answer ends the window. After pumping, the object has no window and the engine's last
  // call is Uninit.
  questions.AnswerMessageBox(IDOK);
  Key(VK_ESCAPE);
  Kit::ProcessPendingMessages();
  EXPECT_EQ(play->Window(), nullptr);
  EXPECT_EQ(engine.calls.back(), "Uninit");
  // questions is a local and is destroyed at the end of the test. Handing the service back to
  // boxes keeps it from pointing at a dead provider during TearDown.
  ui::DialogService::SetProvider(&boxes);
}

TEST_F(PlayerWindowTest, AClickOnTheVideoPausesLaterADoubleClickGoesFullScreen) {
  ASSERT_NE(Open(), nullptr);
  CRect normal;
  W().GetWindowRect(&normal);
  TPlayMFCUI* video = W().VideoDialog();
  CRect area = Kit::RectInTopLevel(video->m_hWnd);
  const CPoint centre((area.left + area.right) / 2, (area.top + area.bottom) / 2);
  // One click: a timer of 500 ms, then the pause.
  ClickAt(centre, 10'000);
  EXPECT_EQ(W().GetState(), TMediaDlg::kPlaying);
  video->SendMessage(WM_TIMER, TPlayMFCUI::kTimerClick, 0);
  EXPECT_EQ(W().GetState(), TMediaDlg::kPaused);
  // Firing the timer once more toggles playback back to playing.
  video->SendMessage(WM_TIMER, TPlayMFCUI::kTimerClick, 0);  // resumes
  // A double click: full screen, no pause.
  ClickAt(centre, 20'000);
  ClickAt(centre, 20'100);
  EXPECT_TRUE(W().IsFullScreen());
  EXPECT_EQ(W().GetState(), TMediaDlg::kPlaying);
  CRect rect;
  W().GetWindowRect(&rect);
  EXPECT_EQ(rect, Kit::ScreenRect());
  EXPECT_FALSE(W().PlayBar().IsWindowVisible());
  EXPECT_FALSE(W().FindControl(L"ConCaption")->IsVisible());
  // The bar shows over the bottom 62 pixels while the pointer is there.
  area = Kit::RectInTopLevel(video->m_hWnd);
  // 10 pixels above the bottom lies within the bottom 62 pixels, so the bar appears, 62 high and
  // flush with the screen's bottom. Moving the pointer to the top hides it again.
  Kit::InjectMouse(W().m_hWnd, {MouseAction::Move, MouseButton::Left, {area.left + 50, area.bottom - 10}});
  Kit::ProcessPendingMessages();
  EXPECT_TRUE(W().PlayBar().IsWindowVisible());
  CRect bar;
  W().PlayBar().GetWindowRect(&bar);
  EXPECT_EQ(bar.Height(), 62);
  EXPECT_EQ(bar.bottom, Kit::ScreenRect().bottom);
  Kit::InjectMouse(W().m_hWnd, {MouseAction::Move, MouseButton::Left, {area.left + 50, area.top + 50}});
  Kit::ProcessPendingMessages();
  EXPECT_FALSE(W().PlayBar().IsWindowVisible());
  // A long press pauses at once on release.
  ClickAt({area.left + 50, area.top + 50}, 30'000);  // the first of a pair is a plain click
  video->SendMessage(WM_TIMER, TPlayMFCUI::kTimerClick, 0);
  EXPECT_EQ(W().GetState(), TMediaDlg::kPaused);
  // Press at 40,000 and release 800 ms later: playback toggles on release at once, with no timer,
  // so the paused lesson plays again.
  Kit::InjectMouse(W().m_hWnd, {MouseAction::Press, MouseButton::Left, {area.left + 60, area.top + 60}, 0, 0, 40'000});
  ticks.Advance(800);
  Kit::InjectMouse(W().m_hWnd, {MouseAction::Release, MouseButton::Left, {area.left + 60, area.top + 60}, 0, 0, 40'800});
  Kit::ProcessPendingMessages();
  EXPECT_EQ(W().GetState(), TMediaDlg::kPlaying);
  // Double click again leaves full screen with the bar back in place.
  ClickAt(centre, 50'000);
  ClickAt(centre, 50'100);
  EXPECT_FALSE(W().IsFullScreen());
  EXPECT_TRUE(W().PlayBar().IsWindowVisible());
  EXPECT_EQ(::GetParent(W().PlayBar().m_hWnd), W().m_hWnd);
  W().GetWindowRect(&rect);
  EXPECT_EQ(rect, normal);
  EXPECT_EQ(W().FindControl(L"closebtn")->GetPos().right, normal.Width() - 6);
}

TEST_F(PlayerWindowTest, SlidersSeekResumeAndSetTheVolumeWithItsTooltip) {
  ASSERT_NE(Open(), nullptr);
  ClickBar(L"BtnPause");
  ASSERT_EQ(W().GetState(), TMediaDlg::kPaused);
  // A press on the position slider's middle: seek there and resume.
  ClickAt(BarPoint(L"SliderPlay"));
  EXPECT_EQ(W().GetState(), TMediaDlg::kPlaying);
  const int value = W().PositionSlider()->GetValue();
  EXPECT_NEAR(value, 3'723'000 / 2, 3'723'000 / 100);
  EXPECT_TRUE(engine.Called("Seek " + std::to_string(value)));
  EXPECT_EQ(W().PositionSlider()->GetBufferedMark(), value);

  // Drag the volume thumb to the far right: 100, and the tooltip reads 100.
  auto* voice = static_cast<skin::CSliderUI*>(Bar(L"SliderVoice"));
  CRect thumb = voice->GetThumbRect();
  CRect bar = Kit::RectInTopLevel(W().PlayBar().m_hWnd);
  CPoint from(bar.left + (thumb.left + thumb.right) / 2, bar.top + (thumb.top + thumb.bottom) / 2);
  // The drag target is 40 pixels past the slider's right end, so the value is held at 100.
  CPoint to(bar.left + voice->GetPos().right + 40, from.y);
  Kit::InjectMouse(W().m_hWnd, {MouseAction::Move, MouseButton::Left, from});
  Kit::InjectMouse(W().m_hWnd, {MouseAction::Press, MouseButton::Left, from});
  Kit::ProcessPendingMessages();
  // The tooltip is shown while the thumb is pressed and follows the value. After release its
  // window is hidden and the engine's last call is SetVolume 100.
  HWND tip = W().PlayBar().TooltipWindow();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(IsWindowVisible(tip));
  Kit::InjectMouse(W().m_hWnd, {MouseAction::Move, MouseButton::Left, to});
  Kit::ProcessPendingMessages();
  EXPECT_EQ(voice->GetValue(), 100);
  EXPECT_EQ(W().PlayBar().TooltipValue(), 100);
  EXPECT_EQ(Kit::Text(tip), L"100");
  Kit::InjectMouse(W().m_hWnd, {MouseAction::Release, MouseButton::Left, to});
  Kit::ProcessPendingMessages();
  EXPECT_EQ(engine.calls.back(), "SetVolume 100");
  EXPECT_FALSE(IsWindowVisible(tip));

  // Mute and back, with the duration learnt in between (a stream that tells it late): unmuting
  // restores the slider's volume, not the engine's muted 0.
  ClickBar(L"VolBtn");
  EXPECT_EQ(engine.calls.back(), "SetVolume 0");
  EXPECT_TRUE(Visible(L"VolZeroBtn"));
  // The duration timer runs between mute and unmute. Unmuting still restores the slider's 100, not
  // the engine's muted 0.
  W().SendMessage(WM_TIMER, TMediaDlg::kTimerDuration, 0);
  ClickBar(L"VolZeroBtn");
  EXPECT_EQ(engine.calls.back(), "SetVolume 100");
  EXPECT_TRUE(Visible(L"VolBtn"));
}

TEST_F(PlayerWindowTest, TheBufferedMarksPixels) {
  ASSERT_NE(Open(), nullptr);
  CBroltSliderUI* slider = W().PositionSlider();
  slider->SetMaxValue(1000);
  slider->SetValue(0);
  const CRect r = slider->GetPos();
  // Row 9 from the slider's top runs through the groove. The pixel is masked to its low 24 bits so
  // only the colour is compared.
  const int y = r.top + 9;  // the groove's row
  auto pixel = [&](int x) {
    Kit::PaintAll();
    return Kit::PixelAt(W().m_hWnd, Kit::RectInTopLevel(W().PlayBar().m_hWnd).left + x,
                        Kit::RectInTopLevel(W().PlayBar().m_hWnd).top + y) & 0xFFFFFF;
  };
  const std::uint32_t back = 0xC4CCD8, groove = 0x969CA6;
  struct Case {
    std::int64_t mark;
    int width;
  } cases[] = {{0, 0}, {500, r.Width() / 2}, {1000, r.Width()}, {5000, r.Width()}};
  for (const auto& c : cases) {
    slider->SetBufferedMark(c.mark);
    EXPECT_EQ(slider->BufferedWidth(), c.mark == 5000 ? r.Width() * 5 : c.width);
    // Inside the mark, 3 pixels before its end, only when the span is wider than 20 pixels.
    if (c.width > 20) {
      EXPECT_EQ(pixel(r.left + c.width - 3), back) << c.mark;
    }
    // 14 pixels beyond the mark must show the groove. This is checked only when that point still
    // lies within the slider.
    if (c.width < r.Width() - 14) {  // past the thumb, which sits at the left
      EXPECT_EQ(pixel(r.left + c.width + 14), groove) << c.mark;
    }
  }
  // Minimum equal to maximum leaves a zero span, which must give a width of 0.
  slider->SetMinValue(7);
  slider->SetMaxValue(7);
  EXPECT_EQ(slider->BufferedWidth(), 0) << "a zero span";
}

TEST_F(PlayerWindowTest, TheQualityPopupsButtonsForEachCount) {
  struct Case {
    int count;
    bool super, high, standard;
  } cases[] = {{0, false, false, true}, {1, false, false, true}, {2, false, true, true}, {3, true, true, true},
               {1, false, false, true}};
  for (const auto& c : cases) {
    Open(u"http://127.0.0.1/a/b.m3u8", c.count);
    TMediaSelectDlg* popup = W().QualityPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->FindControl(L"BtnSuperDistinct")->IsEnabled(), c.super) << c.count;
    EXPECT_EQ(popup->FindControl(L"BtnHigerDistinct")->IsEnabled(), c.high) << c.count;
    EXPECT_EQ(popup->FindControl(L"BtnStandardDistinct")->IsEnabled(), c.standard) << c.count;
  }
}

// Only a '.' in the last path segment counts. Query and fragment are dropped before the swap, and
// a dot in the host or in an earlier segment gives none.
TEST(QualityAddresses, TheLastSegmentsExtensionOnly) {
  struct Case {
    std::u16string address;
    int quality;
    std::optional<std::u16string> expected;
  } cases[] = {
      {u"/a/b.m3u8", 1, u"/a/b.m3u8"},
      {u"/a/b.m3u8", 2, u"/a/b_L.m3u8"},
      {u"/a/b.m3u8", 3, u"/a/b_H.m3u8"},
      {u"http://a.b/c", 2, std::nullopt},
      {u"http://h/x.m3u8?t=1", 2, u"http://h/x_L.m3u8"},
      {u"http://h/x.m3u8#part.2", 3, u"http://h/x_H.m3u8"},
      {u"http://h.example/v1.0/lesson", 2, std::nullopt},
      {u"http://h.example", 2, std::nullopt},
      {u"nodot", 2, std::nullopt},
      {u"http://127.0.0.1:8080/课程/第1课.m3u8", 2, u"http://127.0.0.1:8080/课程/第1课_L.m3u8"},
  };
  for (const auto& c : cases) EXPECT_EQ(QualityAddress(c.address, c.quality), c.expected);
}

// The state picks the source column: left is 38 × state and right is left + 35. State 2 gives 76
// and 111, while dest stays 0,0,35,31.
TEST(QualityAddresses, FormatButtonImagesByteForByte) {
  struct Case {
    int quality, state;
    const wchar_t* expected;
  } cases[] = {
      {1, 0, L"file='cd.png' dest='0,0,35,31' source='0,0,35,31'"},
      {1, 1, L"file='cd.png' dest='0,0,35,31' source='38,0,73,31'"},
      {1, 2, L"file='cd.png' dest='0,0,35,31' source='76,0,111,31'"},
      {2, 0, L"file='HD.png' dest='0,0,35,31' source='0,0,35,31'"},
      {2, 1, L"file='HD.png' dest='0,0,35,31' source='38,0,73,31'"},
      {2, 2, L"file='HD.png' dest='0,0,35,31' source='76,0,111,31'"},
      {3, 0, L"file='Ultra-clear.png' dest='0,0,35,31' source='0,0,35,31'"},
      {3, 1, L"file='Ultra-clear.png' dest='0,0,35,31' source='38,0,73,31'"},
      {3, 2, L"file='Ultra-clear.png' dest='0,0,35,31' source='76,0,111,31'"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatImage(c.quality, c.state), c.expected);
}

TEST_F(PlayerWindowTest, ChoosingAQualityAndANewLessonInTheOpenWindow) {
  ASSERT_NE(Open(u"http://127.0.0.1/a/b.m3u8", 3), nullptr);
  TMediaSelectDlg* popup = W().QualityPopup();
  ClickBar(L"BtnFormat");
  EXPECT_TRUE(popup->IsWindowVisible());
  // Its top-left 80 pixels above "BtnFormat".
  CRect format = Bar(L"BtnFormat")->GetPos();
  W().PlayBar().ClientToScreen(&format);
  CRect at;
  popup->GetWindowRect(&at);
  EXPECT_EQ(at.TopLeft(), CPoint(format.left, format.top - 80));
  CRect high = popup->FindControl(L"BtnHigerDistinct")->GetPos();
  Kit::InjectMouse(popup->m_hWnd, {MouseAction::Move, MouseButton::Left, {high.left + 5, high.top + 5}});
  Kit::InjectMouse(popup->m_hWnd, {MouseAction::Press, MouseButton::Left, {high.left + 5, high.top + 5}});
  // Choosing high hides the pop-up, sets quality 2 and opens the "_L" address. The format button
  // gets the HD images, and Address(2) holds the derived address beside the original.
  Kit::InjectMouse(popup->m_hWnd, {MouseAction::Release, MouseButton::Left, {high.left + 5, high.top + 5}});
  Kit::ProcessPendingMessages();
  EXPECT_FALSE(popup->IsWindowVisible());
  EXPECT_EQ(W().CurrentQuality(), 2);
  EXPECT_TRUE(engine.Called("Open http://127.0.0.1/a/b_L.m3u8"));
  auto* button = static_cast<skin::CButtonUI*>(Bar(L"BtnFormat"));
  EXPECT_EQ(button->GetNormalImage(), L"file='HD.png' dest='0,0,35,31' source='0,0,35,31'");
  EXPECT_EQ(button->GetHotImage(), L"file='HD.png' dest='0,0,35,31' source='38,0,73,31'");
  EXPECT_EQ(W().Address(1), u"http://127.0.0.1/a/b.m3u8");
  EXPECT_EQ(W().Address(2), u"http://127.0.0.1/a/b_L.m3u8");

  // Another lesson while playing: stopped, quality 1, the pop-up, "cd.png" and the new address.
  const std::size_t from = engine.calls.size();
  Open(u"http://127.0.0.1/other/c.m3u8", 1);
  auto since = engine.Since(from);
  auto close = std::find(since.begin(), since.end(), "Close");
  auto open = std::find(since.begin(), since.end(), "Open http://127.0.0.1/other/c.m3u8");
  ASSERT_NE(close, since.end());
  ASSERT_NE(open, since.end());
  // The running lesson is closed before the new one opens.
  EXPECT_LT(close, open);
  EXPECT_EQ(W().CurrentQuality(), 1);
  // The new lesson resets quality to 1, clears the derived address and applies count 1 to the
  // pop-up. The button returns to "cd.png".
  EXPECT_TRUE(W().Address(2).empty());
  EXPECT_FALSE(popup->FindControl(L"BtnHigerDistinct")->IsEnabled());
  EXPECT_EQ(button->GetNormalImage(), L"file='cd.png' dest='0,0,35,31' source='0,0,35,31'");
  // Quality choices while stopped, or for the current quality, do nothing.
  ClickBar(L"StopBtn");
  const std::size_t stopped = engine.calls.size();
  // The quality travels as a pointer-sized integer in the same void* form as event data. While
  // stopped it causes no engine call.
  W().OnQuality(reinterpret_cast<void*>(std::intptr_t{3}));
  EXPECT_EQ(engine.calls.size(), stopped);
}

TEST_F(PlayerWindowTest, TheCloseButtonEndsTheWindowInOrder) {
  ASSERT_NE(Open(), nullptr);
  HWND hwnd = W().m_hWnd;
  const std::size_t from = engine.calls.size();
  CRect close = W().FindControl(L"closebtn")->GetPos();
  // Clicking the caption's close button ends the window. The engine is let go in a fixed order:
  // handlers removed, Close, logger detached with null and 0, then Uninit.
  ClickAt({(close.left + close.right) / 2, (close.top + close.bottom) / 2});
  Kit::ProcessPendingMessages();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(play->Window(), nullptr);
  EXPECT_EQ(engine.Since(from),
            (std::vector<std::string>{"RemoveAllEventHandlers", "Close", "SetLogger null 0", "Uninit"}));
  // A later Show makes a new window.
  ASSERT_NE(Open(), nullptr);
  EXPECT_NE(W().m_hWnd, hwnd);
}

TEST_F(PlayerWindowTest, AModalShowReturnsOnceTheWindowIsClosed) {
  play->SetUrl(u"http://127.0.0.1/a/b.m3u8");
  // The task is queued before the modal Show and runs inside its loop. It posts WM_CLOSE to the
  // window Show created, so Show can return.
  Kit::PostTask(nullptr, [&] {
    ASSERT_NE(play->Window(), nullptr);
    play->Window()->PostMessage(WM_CLOSE);
  });
  play->Show(nullptr, true);
  // A modal Show returns with no window left and Uninit as the last call. A later non-modal Open
  // still works.
  EXPECT_EQ(play->Window(), nullptr);
  EXPECT_EQ(engine.calls.back(), "Uninit");
  ASSERT_NE(Open(), nullptr);
}

TEST_F(PlayerWindowTest, DestroyingTheObjectWithTheWindowOpenLetsTheEngineGo) {
  ASSERT_NE(Open(), nullptr);
  HWND hwnd = W().m_hWnd;
  HWND video = W().VideoDialog()->m_hWnd;
  // Released from the unique_ptr so TearDown's reset does not destroy the object a second time.
  IMediaPlay* raw = play.release();
  // Destroying the object with its window open destroys the window and the video dialog, ends with
  // Uninit and leaves no handlers. The kernel message that follows reaches nobody.
  DestroyMediaPlay(raw);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindow(video));
  EXPECT_EQ(engine.calls.back(), "Uninit");
  EXPECT_EQ(engine.HandlerCount(), 0u);
  engine.SendKernelMessage(3);  // delivered to nobody
  Kit::ProcessPendingMessages();
}

}  // namespace
}  // namespace melno::mediaui
