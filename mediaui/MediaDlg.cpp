/*
 * The lesson player window. CreateControl hosts a video dialog and a play bar. The window drives
 * the engine through Play, PauseToggle, Stop, seeking and volume, and tracks kStopped, kPlaying
 * and kPaused. After Open, a 50 ms duration timer polls until the engine knows the length, then
 * gives way to a 200 ms position timer. Engine-thread messages become posts to the window's
 * thread. Keys arrive through a global key filter bound to the single live window. ReleaseEngine
 * runs once from close, destroy or destruction, and the object deletes itself once its window is
 * destroyed.
 */
#include "mediaui/MediaDlg.h"

#include "ui/core/WorkerSurface.h"

#include <algorithm>
#include <cstdio>

#include "mediaui/MediaUiResources.h"
#include "platform/TextConvert.h"
#include "ui/core/Kit.h"
#include "ui/core/Resources.h"

namespace melno::mediaui {
namespace {

// The stop request of the kernel's end message, posted to the window's own thread.
constexpr UINT kMsgStopRequest = WM_USER + 0x301;
constexpr UINT kPositionPeriodMs = 200;
constexpr UINT kDurationPeriodMs = 50;
// Used as the slider's change step. Positions are in ms (FormatTime reads them so), so an arrow
// key moves 3 s.
constexpr int kSeekStep = 3000;
// A key seek arriving less than 200 ms after the previous one is dropped.
constexpr std::uint32_t kKeySeekGapMs = 200;
// Child, visible, clipping its siblings and children.
constexpr DWORD kPlayBarStyle = 0x56000000;

// The window whose keys the key filter takes; one at a time.
TMediaDlg* s_liveWindow = nullptr;
// Set while the close question is shown.
bool s_closeQuestion = false;

std::wstring Wide(const std::u16string& text) { return ui::FromUtf8(platform::Utf16ToUtf8(text)); }

// Example: 3,723,000 ms gives 01:02:03. Hours do not wrap, and a negative value shows as 00:00:00.
std::wstring FormatTime(std::int64_t ms) {
  if (ms < 0) ms = 0;
  wchar_t text[32];
  std::swprintf(text, std::size(text), L"%02d:%02d:%02d", static_cast<int>(ms / 3'600'000),
                static_cast<int>(ms / 60'000 % 60), static_cast<int>(ms / 1000 % 60));
  return text;
}

}  // namespace

std::optional<std::u16string> QualityAddress(const std::u16string& address, int quality) {
  const char16_t* suffix = quality == 2 ? u"_L.m3u8" : quality == 3 ? u"_H.m3u8" : u".m3u8";
  std::u16string base = address;
  std::size_t pathStart = 0;
  const std::size_t scheme = base.find(u"://");
  if (scheme != std::u16string::npos) {
    // A web address: without its query and fragment, and its host is never a path segment.
    base = base.substr(0, base.find_first_of(u"?#"));
    pathStart = base.find(u'/', scheme + 3);
    if (pathStart == std::u16string::npos) return std::nullopt;
  }
  std::size_t segment = base.find_last_of(u"/\\");
  // With no separator the segment begins at pathStart: 0 for a local path, or the first slash
  // after the host.
  segment = (segment == std::u16string::npos || segment < pathStart) ? pathStart : segment + 1;
  const std::size_t dot = base.rfind(u'.');
  if (dot == std::u16string::npos || dot < segment) return std::nullopt;
  return base.substr(0, dot) + suffix;
}

// The state selects a 35-pixel cell of an image strip at 38-pixel steps. State 2 (pushed) reads
// source x 76 to 111.
std::wstring FormatImage(int quality, int state) {
  const wchar_t* file = quality == 2 ? L"HD.png" : quality == 3 ? L"Ultra-clear.png" : L"cd.png";
  const int left = state * 38;
  wchar_t text[128];
  std::swprintf(text, std::size(text), L"file='%ls' dest='0,0,35,31' source='%d,0,%d,31'", file, left, left + 35);
  return text;
}

bool IsLocalAddress(const std::u16string& address) { return !address.empty() && address[0] == u'/'; }

// A newer dialog replaces the previous one as the window the key filter serves.
TMediaDlg::TMediaDlg(IPlayerEngine& engine, platform::TickSource& ticks)
    : m_engineRef(engine), m_ticks(ticks), m_playBar(this) {
  s_liveWindow = this;
}

// The engine is released before the popup and play bar go. The key filter is unset only if this is
// still the live window.
TMediaDlg::~TMediaDlg() {
  ReleaseEngine();
  if (m_popup && ::IsWindow(m_popup->m_hWnd)) m_popup->DestroyWindow();
  m_popup.reset();
  if (s_liveWindow == this) {
    s_liveWindow = nullptr;
    ui::Kit::SetKeyFilter({});
  }
  if (::IsWindow(m_playBar.m_hWnd)) m_playBar.DestroyWindow();
  // The holder's pointer is cleared so it does not keep a deleted dialog.
  if (m_ownerField && *m_ownerField == this) *m_ownerField = nullptr;
}

UINT TMediaDlg::GetResourceID() const { return kSkinZipId; }

// If the video dialog fails to be created, the host comes back empty and m_video stays null, which
// later code checks before touching video.
skin::CControlUI* TMediaDlg::CreateControl(const std::wstring& className) {
  if (className == L"WndMediaDisplay") {
    auto* host = new TPlayWndDuilibUI();
    m_video = std::make_unique<TPlayMFCUI>(this, m_ticks);
    {
      // The library's template 102 and loading picture, not the program's.
      ui::ScopedResourceModule module(kMediaUiModule);
      if (!m_video->Create(kVideoDialogTemplate, nullptr)) {
        m_video.reset();
        return host;
      }
    }
    m_video->SetParent(this);
    m_video->ShowWindow(SW_SHOW);
    m_video->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    m_videoHandle = m_video->m_hWnd;
    host->SetHostedWindow(m_video->m_hWnd);
    m_videoHost = host;
    return host;
  }
  if (className == L"WndPlayBar") {
    auto* host = new TPlayWndDuilibUI();
    ui::ScopedResourceModule module(kMediaUiModule);
    if (m_playBar.Create(m_hWnd, L"WndPlayBar", kPlayBarStyle, 0)) {
      host->SetHostedWindow(m_playBar.m_hWnd);
      // The video dialog gets the bar's handle only if the display control was created first.
      if (m_video) m_video->SetPlayBar(m_playBar.m_hWnd);
    }
    m_barHost = host;
    return host;
  }
  return nullptr;
}

// m_engine is published under m_lock before the handler is added. The event table is then filled
// under the lock, with ids 1, 2, 4, 5, 6 and 7 mapped to OnIgnoredEvent.
void TMediaDlg::InitWindow() {
  m_selfHandle = m_hWnd;
  m_engineRef.Init();
  m_engineRef.SetLogger(this, 1);
  {
    std::lock_guard guard(m_lock);
    m_engine = &m_engineRef;
  }
  m_engineRef.AddEventHandler(this);
  std::lock_guard guard(m_lock);
  m_events[kEventMessage] = &TMediaDlg::OnKernelMessage;
  for (std::int32_t id : {1, 2, 4, 5, 6, 7}) m_events[id] = &TMediaDlg::OnIgnoredEvent;
}

CBroltSliderUI* TMediaDlg::PositionSlider() const { return m_playBar.Find<CBroltSliderUI>(L"SliderPlay"); }

const std::u16string& TMediaDlg::Address(int quality) const {
  return quality == 2 ? m_address2 : quality == 3 ? m_address3 : m_address;
}

// This and the next two helpers look in the main window first, then in the play bar. A missing
// control is ignored.
void TMediaDlg::ShowControl(const wchar_t* name, bool show) {
  skin::CControlUI* c = FindControl(name);
  if (!c) c = m_playBar.FindControl(name);
  if (c) c->SetVisible(show);
}

void TMediaDlg::EnableControl(const wchar_t* name, bool enable) {
  skin::CControlUI* c = FindControl(name);
  if (!c) c = m_playBar.FindControl(name);
  if (c) c->SetEnabled(enable);
}

void TMediaDlg::SetControlText(const wchar_t* name, const std::wstring& text) {
  skin::CControlUI* c = FindControl(name);
  if (!c) c = m_playBar.FindControl(name);
  if (c) c->SetText(text);
}

// On the root's windowinit the window lays out (unless full screen), sets the render target,
// installs the key filter and builds the quality popup. If the popup fails to be created, m_popup
// is null, and ShowQualityPopup and LeaveFullScreen check for that.
void TMediaDlg::Notify(skin::TNotifyUI& msg) {
  if (msg.sType == L"windowinit" && msg.pSender == GetRoot()) {
    m_initialised = true;
    if (!m_fullScreen) LayoutNow();
    UpdateRenderTarget();
    ui::Kit::SetKeyFilter(&TMediaDlg::FilterKey);
    {
      ui::ScopedResourceModule module(kMediaUiModule);
      m_popup = std::make_unique<TMediaSelectDlg>(m_qualityCount);
      m_popup->Add(KBroltDelegate<TMediaDlg>(this, &TMediaDlg::OnQuality));
      if (!m_popup->Create(m_hWnd, L"选择视频格式", WS_POPUP, 0)) m_popup.reset();
    }
    return;
  }
  if (msg.sType == L"click") {
    OnClickNotify(msg);
    return;
  }
  WindowImplBase::Notify(msg);
}

// Muting and unmuting touch the engine only while playing. Otherwise only the buttons switch.
void TMediaDlg::OnClickNotify(skin::TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::wstring name = msg.pSender->GetName();
  if (name == L"VolBtn") {
    ShowControl(L"VolBtn", false);
    ShowControl(L"VolZeroBtn", true);
    if (m_state == kPlaying) {
      UpdateMuteButtons(0);
      m_engineRef.SetVolume(0);
    }
  } else if (name == L"VolZeroBtn") {
    ShowControl(L"VolBtn", true);
    ShowControl(L"VolZeroBtn", false);
    if (m_state == kPlaying) {
      auto* voice = m_playBar.Find<skin::CSliderUI>(L"SliderVoice");
      const int volume = std::clamp(voice ? voice->GetValue() : 0, 0, 100);
      UpdateMuteButtons(volume);
      m_engineRef.SetVolume(volume);
    }
  } else if (name == L"maxbtn") {
    ShowControl(L"restorebtn", true);
    ShowControl(L"maxbtn", false);
  } else if (name == L"restorebtn") {
    ShowControl(L"maxbtn", true);
    ShowControl(L"restorebtn", false);
  } else if (name == L"PlayBtn") {
    Play();
  } else if (name == L"BtnPause") {
    PauseToggle();
  } else if (name == L"StopBtn") {
    Stop();
  } else if (name == L"BtnFormat") {
    ShowQualityPopup();
  } else if (name == L"BtnFull") {
    if (m_state != kStopped) {
      ShowControl(L"BtnFull", false);
      ShowControl(L"BtnExitFull", true);
      EnterFullScreen();
    }
  } else if (name == L"BtnExitFull") {
    LeaveFullScreen();
    ShowControl(L"BtnFull", true);
    ShowControl(L"BtnExitFull", false);
  }
  // The system buttons' own actions.
  WindowImplBase::OnClick(msg);
}

// A new address drops the derived quality addresses and returns to quality 1. The format button's
// three images are for the normal, hot and pushed states.
void TMediaDlg::SetMedia(const std::u16string& address, int qualityCount) {
  m_address = address;
  m_address2.clear();
  m_address3.clear();
  m_local = IsLocalAddress(address);
  m_qualityCount = qualityCount;
  m_currentQuality = 1;
  m_pickerQuality = 1;
  if (m_popup) m_popup->ResetForCount(qualityCount);
  if (auto* format = m_playBar.Find<skin::CButtonUI>(L"BtnFormat")) {
    format->SetNormalImage(FormatImage(1, 0));
    format->SetHotImage(FormatImage(1, 1));
    format->SetPushedImage(FormatImage(1, 2));
  }
}

// From paused this resumes through PauseToggle. While playing it does nothing.
void TMediaDlg::Play() {
  if (m_state == kPaused) {
    EnableControl(L"BtnFull", true);
    PauseToggle();
    return;
  }
  if (m_state != kStopped) return;
  ::PostMessage(m_videoHandle, kMsgLoadingOn, 0, 0);
  ShowControl(L"BtnPause", true);
  ShowControl(L"PlayBtn", false);
  EnableControl(L"BtnFull", true);
  const std::u16string& address = Address(m_currentQuality);
  // MessageBox runs a modal loop in which the window may be destroyed, so the handle is saved and
  // checked before Stop.
  const HWND self = m_hWnd;
  // An empty address (one the lesson policy refused) or one the engine cannot open: the box, then
  // the stopped look again.
  bool opened = false;
  if (!address.empty()) {
    m_engineRef.SetOpenMode(2);
    // The engine reports a successful open with 0.
    opened = m_engineRef.Open(platform::Utf16ToUtf8(address).c_str()) == 0;
  }
  if (!opened) {
    MessageBox(m_hWnd, L"视频加载失败!", L"提示", MB_OK);
    if (::IsWindow(self)) Stop();
    return;
  }
  // Polled until the engine knows it; CheckDuration ends the polling.
  KillTimer(kTimerDuration);
  SetTimer(kTimerDuration, kDurationPeriodMs);
  CheckDuration();
  // A local lesson's label shows its file name: "/v/a/b.mp4" shows "b.mp4".
  if (IsLocal()) {
    const std::size_t slash = address.find_last_of(u"/\\");
    SetControlText(L"LabelUIMovieName", Wide(address.substr(slash == std::u16string::npos ? 0 : slash + 1)));
  }
  m_state = kPlaying;
}

// Only flips between playing and paused; a stopped player is left alone.
void TMediaDlg::PauseToggle() {
  if (m_state == kPlaying) {
    m_engineRef.Pause(true);
    m_state = kPaused;
    ShowControl(L"PlayBtn", true);
    ShowControl(L"BtnPause", false);
  } else if (m_state == kPaused) {
    m_engineRef.Pause(true);
    m_state = kPlaying;
    ShowControl(L"BtnPause", true);
    ShowControl(L"PlayBtn", false);
  }
}

// Both timers are killed first so no poll reaches the closed engine. Then the slider, labels and
// full-screen button return to the stopped look.
void TMediaDlg::Stop() {
  KillTimer(kTimerPosition);
  KillTimer(kTimerDuration);
  ::PostMessage(m_videoHandle, kMsgLoadingOff, 0, 0);
  m_state = kStopped;
  m_engineRef.Close();
  ShowControl(L"BtnPause", false);
  ShowControl(L"PlayBtn", true);
  if (CBroltSliderUI* slider = PositionSlider()) {
    slider->SetValue(0);
    slider->SetBufferedMark(0);
  }
  SetControlText(L"LabelUIMovieName", L"");
  SetControlText(L"TextUIMovieTime", L"");
  EnableControl(L"BtnFull", false);
  if (m_video) {
    // The engine's last picture, or the black of its closed renderer, gives way to the video
    // dialog's own fill.
    melno::ui::WorkerSurface::ClearWindow(m_video->m_hWnd);
    m_video->Invalidate();
  }
}

// A duration of 0 means not yet known, and the 50 ms timer keeps polling. Once the duration is
// known, the slider's range and step are set and the 200 ms position timer takes over.
void TMediaDlg::CheckDuration() {
  std::int32_t duration = 0;
  m_engineRef.GetDuration(&duration);
  if (duration == 0) return;
  if (CBroltSliderUI* slider = PositionSlider()) {
    slider->SetMaxValue(duration);
    slider->SetChangeStep(kSeekStep);
  }
  KillTimer(kTimerDuration);
  SetTimer(kTimerPosition, kPositionPeriodMs);
  m_durationText = FormatTime(duration);
  SetControlText(L"TextUIMovieTime", L"00:00:00/" + m_durationText);
  // The slider takes the engine's volume, unless muted: then the engine's 0 is the mute and the
  // slider keeps the volume that unmuting restores.
  skin::CControlUI* zero = m_playBar.FindControl(L"VolZeroBtn");
  std::int32_t volume = 0;
  m_engineRef.GetVolume(&volume);
  if (auto* voice = m_playBar.Find<skin::CSliderUI>(L"SliderVoice"); voice && !(zero && zero->IsVisible()))
    voice->SetValue(volume);
}

void TMediaDlg::UpdatePosition() {
  std::uint32_t position = 0;
  std::int32_t buffered = 0;
  m_engineRef.GetPosition(&position);
  m_engineRef.GetBufferedPosition(&buffered);
  CBroltSliderUI* slider = PositionSlider();
  if (slider) {
    // Only network lessons show a buffered mark.
    if (!IsLocal()) slider->SetBufferedMark(buffered);
    slider->SetValue(static_cast<int>(position));
  }
  // A local lesson sends no buffering messages: its loading picture goes once it plays.
  if (IsLocal() && position > 0 && m_video && m_video->IsLoading())
    ::PostMessage(m_videoHandle, kMsgLoadingOff, 0, 0);
  SetControlText(L"TextUIMovieTime", FormatTime(position) + L"/" + m_durationText);
}

// Dragging the position slider seeks the engine. Network lessons also move the buffered mark to
// the target, and seeking while paused resumes through Play.
void TMediaDlg::OnValueChanged(skin::TNotifyUI& msg) {
  if (!msg.pSender) return;
  if (msg.pSender->GetName() == L"SliderPlay") {
    auto* slider = static_cast<skin::CSliderUI*>(msg.pSender);
    const int value = slider->GetValue();
    if (!IsLocal())
      if (auto* position = dynamic_cast<CBroltSliderUI*>(slider)) position->SetBufferedMark(value);
    m_engineRef.Seek(static_cast<std::uint32_t>(std::max(0, value)));
    if (m_state == kPaused) Play();
  } else if (msg.pSender->GetName() == L"SliderVoice") {
    const int volume = std::clamp(static_cast<skin::CSliderUI*>(msg.pSender)->GetValue(), 0, 100);
    UpdateMuteButtons(volume);
    m_engineRef.SetVolume(volume);
  }
}

// Counts as muted when the zero button shows or when GetVolume returns non-zero. The buttons
// switch only when the requested volume disagrees with that state.
void TMediaDlg::UpdateMuteButtons(int volume) {
  skin::CControlUI* zero = m_playBar.FindControl(L"VolZeroBtn");
  std::int32_t current = 0;
  const bool muted = (zero && zero->IsVisible()) || m_engineRef.GetVolume(&current) != 0;
  if (volume <= 0 && !muted) {
    ShowControl(L"VolBtn", false);
    ShowControl(L"VolZeroBtn", true);
  } else if (volume > 0 && muted) {
    ShowControl(L"VolBtn", true);
    ShowControl(L"VolZeroBtn", false);
  }
}

// Example with step 3000: a slider at 2000 moving left computes -1000, which becomes 1000. Moving
// right from 2000 gives 5000. The position timer stays off until key up.
void TMediaDlg::KeySeek(int direction) {
  // Back only while playing; forward also while paused, which then resumes.
  if (m_state != kPlaying && !(direction > 0 && m_state == kPaused)) return;
  KillTimer(kTimerPosition);
  m_keySeek = true;
  CBroltSliderUI* slider = PositionSlider();
  if (!slider) return;
  const std::uint32_t now = m_ticks.Now();
  if (m_keySeekDone && now - m_lastKeySeek < kKeySeekGapMs) return;
  m_keySeekDone = true;
  m_lastKeySeek = now;
  int target = slider->GetValue() + direction * slider->GetChangeStep();
  if (direction < 0 && target <= 0) target = 1000;
  m_engineRef.Seek(static_cast<std::uint32_t>(std::max(0, target)));
  if (!IsLocal()) slider->SetBufferedMark(target);
  slider->SetValue(target);
  if (direction > 0 && m_state == kPaused) Play();
}

// Steps of 10, clamped to 0–100: from 95, up gives 100.
void TMediaDlg::ChangeVolume(int delta) {
  if (m_state != kPlaying) return;
  auto* voice = m_playBar.Find<skin::CSliderUI>(L"SliderVoice");
  if (!voice) return;
  const int volume = std::clamp(voice->GetValue() + delta, 0, 100);
  voice->SetValue(volume);
  UpdateMuteButtons(volume);
  m_engineRef.SetVolume(volume);
}

void TMediaDlg::ToggleFullScreen() {
  if (m_fullScreen)
    LeaveFullScreen();
  else if (m_state != kStopped)
    EnterFullScreen();
}

// The window placement is saved for LeaveFullScreen, and a maximized window is restored first. The
// window is then made larger than the screen by frame plus border on every side, so its frame lies
// off screen. The play bar is detached and hidden.
void TMediaDlg::EnterFullScreen() {
  if (m_fullScreen) return;
  GetWindowPlacement(&m_placement);
  if (IsZoomed()) ShowWindow(SW_RESTORE);
  m_fullScreen = true;
  const int fx = GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXBORDER);
  const int fy = GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYBORDER);
  SetWindowPos(nullptr, -fx, -fy, GetSystemMetrics(SM_CXSCREEN) + 2 * fx, GetSystemMetrics(SM_CYSCREEN) + 2 * fy,
               SWP_NOZORDER);
  m_playBar.SetParent(nullptr);
  m_playBar.ShowWindow(SW_HIDE);
  ShowControl(L"ConCaption", false);
  ShowControl(L"PlayBar", false);
}

// The saved placement is restored, the play bar is reattached and shown, and the quality popup is
// hidden.
void TMediaDlg::LeaveFullScreen() {
  if (!m_fullScreen) return;
  m_fullScreen = false;
  SetWindowPlacement(&m_placement);
  m_playBar.SetParent(this);
  m_playBar.ShowWindow(SW_SHOW);
  ShowControl(L"ConCaption", true);
  ShowControl(L"PlayBar", true);
  if (m_popup) m_popup->ShowWindow(SW_HIDE);
}

// The button's rectangle goes from bar client to screen to this window's client coordinates. The
// popup is then placed topmost 80 px above the button.
void TMediaDlg::ShowQualityPopup() {
  skin::CControlUI* format = m_playBar.FindControl(L"BtnFormat");
  if (!m_popup || !format) return;
  CRect r = format->GetPos();
  m_playBar.ClientToScreen(&r);
  ScreenToClient(&r);
  CPoint at(r.left, r.top - 80);
  ClientToScreen(&at);
  ::SetWindowPos(m_popup->m_hWnd, HWND_TOPMOST, at.x, at.y, 0, 0, SWP_NOSIZE);
  m_popup->SetFocus();
  m_popup->ShowWindow(SW_SHOW);
}

// The quality comes as a pointer-sized integer. It is ignored while stopped, when unchanged, or
// outside 1–3. Every variant derives from the base m_address, is stored in its slot, and the
// player restarts through Stop then Play.
void TMediaDlg::OnQuality(void* argument) {
  const int quality = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
  if (m_state == kStopped || quality == m_currentQuality || quality < 1 || quality > 3) return;
  std::optional<std::u16string> address = QualityAddress(m_address, quality);
  if (!address) return;
  m_currentQuality = quality;
  (quality == 1 ? m_address : quality == 2 ? m_address2 : m_address3) = *address;
  Stop();
  Play();
  if (auto* button = m_playBar.Find<skin::CButtonUI>(L"BtnFormat")) {
    button->SetNormalImage(FormatImage(quality, 0));
    button->SetHotImage(FormatImage(quality, 1));
    button->SetPushedImage(FormatImage(quality, 2));
  }
}

// Code 3 asks the window's thread to stop. Codes 5 and 6 turn the loading picture on and off, for
// network lessons only.
void TMediaDlg::OnKernelMessage(void* data) {
  // The kernel's threads: only posts.
  if (!data) return;
  const std::int32_t code = *static_cast<const std::int32_t*>(data);
  if (code == 3)
    ::PostMessage(m_selfHandle, kMsgStopRequest, 0, 0);
  else if (code == 5 && !IsLocal())
    ::PostMessage(m_videoHandle, kMsgLoadingOn, 0, 0);
  else if (code == 6 && !IsLocal())
    ::PostMessage(m_videoHandle, kMsgLoadingOff, 0, 0);
}

// The render target is passed on only when both windows exist and the video area is not empty.
void TMediaDlg::UpdateRenderTarget() {
  if (!m_video || !::IsWindow(m_hWnd) || !::IsWindow(m_video->m_hWnd)) return;
  CRect rect;
  m_video->GetClientRect(&rect);
  if (!rect.IsRectEmpty()) m_engineRef.SetRenderTarget(m_video->m_hWnd, &rect);
}

// A press on the position slider while playing or paused stops the position timer, so the thumb is
// not moved under the mouse. Release restarts it.
void TMediaDlg::OnBarLButtonDown(CPoint barPoint) {
  CBroltSliderUI* slider = PositionSlider();
  if (slider && slider->GetPos().PtInRect(barPoint) && (m_state == kPlaying || m_state == kPaused)) {
    KillTimer(kTimerPosition);
    m_sliderPressed = true;
  }
}

void TMediaDlg::OnBarLButtonUp() {
  if (!m_sliderPressed) return;
  SetTimer(kTimerPosition, kPositionPeriodMs);
  m_sliderPressed = false;
}

// Escape leaves full screen first, otherwise restores a maximized window, otherwise asks whether
// to close.
void TMediaDlg::OnKey(UINT key) {
  switch (key) {
    case VK_RETURN:
      ToggleFullScreen();
      break;
    case VK_ESCAPE:
      if (m_fullScreen) {
        LeaveFullScreen();
        ShowControl(L"BtnFull", true);
        ShowControl(L"BtnExitFull", false);
      } else if (IsZoomed()) {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
      } else if (!IsIconic() && !s_closeQuestion) {
        s_closeQuestion = true;
        const HWND self = m_hWnd;
        const int answer = MessageBox(m_hWnd, L"是否关闭程序?", L"提示", MB_OKCANCEL);
        s_closeQuestion = false;
        if (answer == IDOK && ::IsWindow(self)) ::PostMessage(self, WM_CLOSE, 0, 0);
      }
      break;
    case VK_SPACE:
      PauseToggle();
      break;
    case VK_LEFT:
      KeySeek(-1);
      break;
    case VK_RIGHT:
      KeySeek(1);
      break;
    case VK_UP:
      ChangeVolume(10);
      break;
    case VK_DOWN:
      ChangeVolume(-10);
      break;
    default:
      break;
  }
}

// Handles only key messages while the active window is the player or one of its descendants, and
// swallows each one. Bit 30 of lParam marks a repeat, so only a fresh key-down acts. Any other key
// message after a key seek restarts the position timer.
bool TMediaDlg::FilterKey(const MSG& message) {
  TMediaDlg* window = s_liveWindow;
  if (!window || !::IsWindow(window->m_hWnd)) return false;
  if (message.message != WM_KEYDOWN && message.message != WM_KEYUP) return false;
  // Only while the player (or a window inside it) is the active window.
  HWND active = ::GetActiveWindow();
  bool ours = false;
  for (HWND h = active; h; h = ::GetParent(h))
    if (h == window->m_hWnd) {
      ours = true;
      break;
    }
  if (!ours) return false;
  const bool fresh = message.message == WM_KEYDOWN && !(message.lParam & (LPARAM(1) << 30));
  if (fresh) {
    window->OnKey(static_cast<UINT>(message.wParam));
  } else if (window->m_keySeek) {
    window->SetTimer(kTimerPosition, kPositionPeriodMs);
  }
  return true;
}

// Runs once, and only after InitWindow has stored the handle. Timers are killed only while the
// window still exists.
void TMediaDlg::ReleaseEngine() {
  if (m_engineReleased || !m_selfHandle.load()) return;
  m_engineReleased = true;
  if (::IsWindow(m_hWnd)) {
    KillTimer(kTimerPosition);
    KillTimer(kTimerDuration);
  }
  // The engine lets go of the handler before the table is cleared under its lock, so it never
  // waits for the engine's handler lock while holding this one.
  m_engineRef.RemoveAllEventHandlers();
  {
    std::lock_guard guard(m_lock);
    m_events.clear();
    m_engine = nullptr;
  }
  m_engineRef.Close();
  m_engineRef.SetLogger(nullptr, 0);
  m_engineRef.Uninit();
  m_state = kStopped;
}

// By the end the object has been deleted, either through DestroyWindow and PostNcDestroy or
// directly. Nothing may use it after this call.
void TMediaDlg::CloseWindow() {
  ReleaseEngine();
  if (m_fullScreen) LeaveFullScreen();
  m_sliderPressed = false;
  if (m_ownerField && *m_ownerField == this) *m_ownerField = nullptr;
  m_ownerField = nullptr;
  if (::IsWindow(m_hWnd))
    DestroyWindow();  // deletes the object (PostNcDestroy)
  else
    delete this;
}

// Deleting here requires the dialog to be allocated with new.
void TMediaDlg::PostNcDestroy() { delete this; }

LRESULT TMediaDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      CloseWindow();
      return 0;
    case WM_DESTROY:
      // Whatever ends the window lets the engine go first.
      ReleaseEngine();
      break;
    case kMsgStopRequest:
      Stop();
      return 0;
    case WM_TIMER:
      if (wParam == kTimerPosition) {
        UpdatePosition();
        return 0;
      }
      if (wParam == kTimerDuration) {
        CheckDuration();
        return 0;
      }
      break;
    // The first key-up after a key seek restarts the position updates.
    case WM_KEYUP:
      if (m_keySeek) {
        SetTimer(kTimerPosition, kPositionPeriodMs);
        m_keySeek = false;
      }
      break;
    // The client point is converted to play-bar coordinates for the slider hit test.
    case WM_LBUTTONDOWN: {
      CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      ClientToScreen(&point);
      if (::IsWindow(m_playBar.m_hWnd)) {
        m_playBar.ScreenToClient(&point);
        OnBarLButtonDown(point);
      }
      break;
    }
    case WM_LBUTTONUP:
      OnBarLButtonUp();
      break;
    case WM_SIZE:
      // A resize is recorded only after initialisation and handled on the next paint.
      if (m_initialised) m_resized = true;
      break;
    case WM_PAINT: {
      LRESULT result = WindowImplBase::WindowProc(message, wParam, lParam);
      if (m_resized) {
        m_resized = false;  // before the video area's update, which paints this window again
        if (m_fullScreen && m_video) {
          m_video->Invalidate();
          m_video->UpdateWindow();
        }
        UpdateRenderTarget();
      }
      return result;
    }
    case WM_GETMINMAXINFO: {
      LRESULT result = WindowImplBase::WindowProc(message, wParam, lParam);
      if (m_fullScreen) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // In full screen the maximum track size is raised by the frame on both sides, so the
        // oversized window set by EnterFullScreen is allowed.
        info->ptMaxTrackSize.x = GetSystemMetrics(SM_CXSCREEN) +
                                 2 * (GetSystemMetrics(SM_CXDLGFRAME) + GetSystemMetrics(SM_CXBORDER));
        info->ptMaxTrackSize.y = GetSystemMetrics(SM_CYSCREEN) +
                                 2 * (GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYBORDER));
      }
      return result;
    }
    default:
      break;
  }
  return WindowImplBase::WindowProc(message, wParam, lParam);
}

}  // namespace melno::mediaui
