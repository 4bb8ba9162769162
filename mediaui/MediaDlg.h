#pragma once
// The recorded-lesson player window: a skinned window with a caption bar, the video area and the
// play bar, driving the player engine and receiving its events.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mediaui/PlayBar.h"
#include "mediaui/PlayMFCUI.h"
#include "platform/TickSource.h"
#include "playerengine/IPlayerEngine.h"
#include "ui/skin/WindowImplBase.h"

namespace melno::mediaui {

// Engine events for an owner's member functions, taken under a lock (the kernel's threads call).
template <class T>
class PLEventHelper : public IPLEventHandler {
 public:
  using Handler = void (T::*)(void*);
  void OnEvent(std::int32_t id, void* data, std::int32_t, std::int32_t, std::int32_t) override {
    std::lock_guard guard(m_lock);
    if (id < 1 || id > 7) return;
    auto it = m_events.find(id);
    if (it != m_events.end() && it->second) (static_cast<T*>(this)->*(it->second))(data);
  }

 protected:
  ~PLEventHelper() = default;
  IPlayerEngine* m_engine = nullptr;
  std::map<std::int32_t, Handler> m_events;
  std::mutex m_lock;
};

// The quality address: the address with its last path segment's extension replaced by ".m3u8"
// (1), "_L.m3u8" (2) or "_H.m3u8" (3); a web address without its query and fragment. None when
// the last segment has no '.'.
std::optional<std::u16string> QualityAddress(const std::u16string& address, int quality);
// "file='cd.png' dest='0,0,35,31' source='0,0,35,31'" and the hot and pushed forms, by quality.
std::wstring FormatImage(int quality, int state);
// A local lesson: a path beginning with "/".
bool IsLocalAddress(const std::u16string& address);

class TMediaDlg : public skin::WindowImplBase, public PLEventHelper<TMediaDlg>, public IPLLogger {
 public:
  enum State { kPlaying = 0, kPaused = 1, kStopped = 2 };
  static constexpr UINT kTimerPosition = 1025;
  static constexpr UINT kTimerDuration = 1026;
  static constexpr int kPlayBarHeight = 62;

  TMediaDlg(IPlayerEngine& engine, platform::TickSource& ticks);
  ~TMediaDlg() override;

  std::wstring GetWindowClassName() const override { return L"PlayClass"; }
  std::wstring GetSkinFile() const override { return L"MediaDlg.xml"; }
  UINT GetResourceID() const override;
  skin::CControlUI* CreateControl(const std::wstring& className) override;
  void InitWindow() override;
  void Notify(skin::TNotifyUI& msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void PostNcDestroy() override;
  void OnEngineLog(const char*) override {}

  // Where the owner keeps this window: cleared when the window ends.
  void SetOwnerField(TMediaDlg** field) { m_ownerField = field; }
  // A new lesson: its address and quality count; quality 1, the pop-up and "BtnFormat" as the
  // skin has them.
  void SetMedia(const std::u16string& address, int qualityCount);
  // Ends the window as its close button does: the engine let go first, then the window.
  void CloseWindow();

  void Play();
  void PauseToggle();
  void Stop();
  void ToggleFullScreen();
  void EnterFullScreen();
  void LeaveFullScreen();

  // From the play bar and the video dialog.
  void OnClickNotify(skin::TNotifyUI& msg);
  void OnValueChanged(skin::TNotifyUI& msg);
  void OnBarLButtonDown(CPoint barPoint);
  void OnBarLButtonUp();
  void OnQuality(void* quality);

  State GetState() const { return m_state; }
  bool IsFullScreen() const { return m_fullScreen; }
  int CurrentQuality() const { return m_currentQuality; }
  const std::u16string& Address(int quality) const;
  TPlayBarWnd& PlayBar() { return m_playBar; }
  TPlayMFCUI* VideoDialog() const { return m_video.get(); }
  TMediaSelectDlg* QualityPopup() const { return m_popup.get(); }
  CBroltSliderUI* PositionSlider() const;
  const std::wstring& DurationText() const { return m_durationText; }

 private:
  void OnKernelMessage(void* data);
  void OnIgnoredEvent(void*) {}
  void CheckDuration();
  void UpdatePosition();
  void OnKey(UINT key);
  // An arrow key's seek by the slider's step: -1 back, 1 forward.
  void KeySeek(int direction);
  void ChangeVolume(int delta);
  void UpdateMuteButtons(int volume);
  void UpdateRenderTarget();
  void ShowQualityPopup();
  void ShowControl(const wchar_t* name, bool show);
  void EnableControl(const wchar_t* name, bool enable);
  void SetControlText(const wchar_t* name, const std::wstring& text);
  bool IsLocal() const { return m_local.load(); }
  void ReleaseEngine();
  static bool FilterKey(const MSG& message);

  IPlayerEngine& m_engineRef;
  platform::TickSource& m_ticks;
  std::unique_ptr<TMediaSelectDlg> m_popup;
  bool m_initialised = false;
  std::wstring m_durationText;
  std::u16string m_address, m_address2, m_address3;
  std::atomic<bool> m_local{false};
  int m_pickerQuality = 1;
  int m_qualityCount = 1;
  State m_state = kStopped;
  WINDOWPLACEMENT m_placement{};
  bool m_fullScreen = false;
  bool m_sliderPressed = false;
  bool m_keySeek = false;
  bool m_resized = false;
  TMediaDlg** m_ownerField = nullptr;
  std::uint32_t m_lastKeySeek = 0;
  bool m_keySeekDone = false;
  int m_currentQuality = 1;
  TPlayWndDuilibUI* m_videoHost = nullptr;
  TPlayWndDuilibUI* m_barHost = nullptr;
  std::unique_ptr<TPlayMFCUI> m_video;
  TPlayBarWnd m_playBar;
  std::atomic<HWND> m_videoHandle{nullptr};
  std::atomic<HWND> m_selfHandle{nullptr};
  bool m_engineReleased = false;
};

}  // namespace melno::mediaui
