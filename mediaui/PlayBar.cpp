/*
 * Holds the player window's bar controls. A slider paints a buffered strip under its normal
 * drawing, and a tracking tooltip shows the volume while its thumb is dragged. The play bar routes
 * value changes, clicks and mouse presses to its TMediaDlg owner. The quality pop-up enables
 * buttons by quality count and fires the chosen quality. The tooltip must exist (windowinit)
 * before dragging shows it, and the pop-up records the skin's button states at windowinit so
 * ResetForCount can restore them.
 */
#include "mediaui/PlayBar.h"

#include <algorithm>
#include <cstdio>

#include "mediaui/MediaDlg.h"
#include "mediaui/MediaUiResources.h"
#include "ui/core/Kit.h"

namespace melno::mediaui {

// ---- CBroltSliderUI ----

void CBroltSliderUI::SetBufferedMark(std::int64_t mark) {
  // An unchanged mark skips the repaint.
  if (mark == m_buffered) return;
  m_buffered = mark;
  Invalidate();
}

int CBroltSliderUI::BufferedWidth() const {
  const std::int64_t span = static_cast<std::int64_t>(m_max) - m_min;
  if (span <= 0) return 0;
  // The product is taken in 64 bits before dividing; for example, minimum 0, maximum 1000, mark
  // 250 and a 400-pixel control give 250 * 400 / 1000 = 100.
  return static_cast<int>((m_buffered - m_min) * GetPos().Width() / span);
}

void CBroltSliderUI::PaintStatusImage(CDC& dc) {
  // A mark past the maximum would reach beyond the slider: the control's clip keeps it inside.
  const int width = BufferedWidth();
  // A mark at or below the minimum gives a width of 0 or less, and nothing is drawn.
  if (width > 0) {
    wchar_t modify[96];
    std::swprintf(modify, std::size(modify), L"dest='%d,%d,%d,%d'", 0, 0, width, GetPos().Height());
    DrawImage(dc, L"SliderBack.png", modify);
  }
  // The base painting comes after the strip, so the played part and the thumb cover it.
  skin::CSliderUI::PaintStatusImage(dc);
}

// ---- TrackToolTip ----

TrackToolTip::~TrackToolTip() {
  // The tip window may already have been destroyed along with its owner window, so it is destroyed
  // here only if it still exists.
  if (m_tip && ::IsWindow(m_tip->m_hWnd)) m_tip->DestroyWindow();
}

TOOLINFO TrackToolTip::Tool() const {
  TOOLINFO tool;
  // The tool is identified by the owner's HWND, and TTF_TRACK with TTF_ABSOLUTE shows it only
  // while activated, at the exact screen point given by TTM_TRACKPOSITION.
  tool.uFlags = TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = m_owner;
  tool.uId = reinterpret_cast<UINT_PTR>(m_owner);
  tool.rect = m_rect;
  // The text is asked for through TTN_GETDISPINFO, which TPlayBarWnd::WindowProc answers.
  tool.lpszText = LPSTR_TEXTCALLBACK;
  return tool;
}

bool TrackToolTip::Create(CWnd* owner) {
  if (!owner) return false;
  m_owner = owner->m_hWnd;
  m_tip = std::make_unique<CToolTipCtrl>();
  // On failure m_tip is cleared, which makes AddTool, Track and MoveTo do nothing.
  if (!m_tip->Create(owner, TTS_ALWAYSTIP | TTS_NOPREFIX)) {
    m_tip.reset();
    return false;
  }
  ::SetWindowPos(m_tip->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

void TrackToolTip::AddTool(const RECT& rect) {
  if (!m_tip) return;
  m_rect = rect;
  // Tool is rebuilt on each call, so that add and track messages name the same tool by the same
  // window and id.
  TOOLINFO tool = Tool();
  m_tip->SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
}

void TrackToolTip::Track(bool on) {
  if (!m_tip) return;
  TOOLINFO tool = Tool();
  m_tip->SendMessage(TTM_TRACKACTIVATE, on, reinterpret_cast<LPARAM>(&tool));
}

void TrackToolTip::MoveTo(CPoint screen) {
  if (m_tip) m_tip->SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(screen.x, screen.y));
}

// ---- TPlayBarWnd ----

UINT TPlayBarWnd::GetResourceID() const { return kSkinZipId; }

skin::CControlUI* TPlayBarWnd::CreateControl(const std::wstring& className) {
  // Only "SliderEx" gets the buffered slider; every other class name returns nullptr.
  return className == L"SliderEx" ? new CBroltSliderUI() : nullptr;
}

void TPlayBarWnd::Notify(skin::TNotifyUI& msg) {
  // The tooltip can only be made once the window exists, and its tool covers the whole client
  // area.
  if (msg.sType == L"windowinit") {
    if (m_tooltip.Create(this)) {
      CRect client;
      GetClientRect(&client);
      m_tooltip.AddTool(client);
      m_tooltipCreated = true;
    }
    return;
  }
  if (msg.sType == L"valuechanged") {
    if (m_owner) m_owner->OnValueChanged(msg);
    return;
  }
  if (msg.sType == L"click") {
    if (m_owner) m_owner->OnClickNotify(msg);
    return;
  }
  // Everything not handled above goes to the base class.
  WindowImplBase::Notify(msg);
}

void TPlayBarWnd::TrackVolume(CPoint point) {
  auto* voice = Find<skin::CSliderUI>(L"SliderVoice");
  if (!voice) return;
  const int value = voice->ValueFromPoint(point);
  voice->SetValue(value);
  m_tooltipValue = value;
  CRect thumb = voice->GetThumbRect();
  CPoint at(thumb.left, thumb.top - 30);
  // TTF_ABSOLUTE takes screen coordinates, so the point above the thumb is converted from client
  // coordinates.
  ClientToScreen(&at);
  m_tooltip.MoveTo(at);
}

LRESULT TPlayBarWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  switch (message) {
    case WM_NOTIFY: {
      auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
      // Only requests from this bar's own tooltip are answered; any other notification falls
      // through to the base.
      if (info && info->hdr.code == TTN_GETDISPINFO && info->hdr.hwndFrom == m_tooltip.Window()) {
        // The current volume is shown as plain digits, for example 42 becomes "42".
        std::swprintf(info->szText, std::size(info->szText), L"%d", m_tooltipValue);
        return 0;
      }
      break;
    }
    case WM_LBUTTONDOWN: {
      // The owner hears of every press, whether or not it lands on the volume thumb.
      if (m_owner) m_owner->OnBarLButtonDown(point);
      auto* voice = Find<skin::CSliderUI>(L"SliderVoice");
      // A drag starts only when the press lands on the thumb of a visible volume slider.
      if (voice && voice->IsVisible() && voice->GetThumbRect().PtInRect(point)) {
        m_tooltip.Track(true);
        TrackVolume(point);
        m_dragging = true;
      } else {
        m_dragging = false;
      }
      break;
    }
    case WM_MOUSEMOVE:
      // The move is tracked only while both the button is held and a drag began on the thumb.
      if ((wParam & MK_LBUTTON) && m_dragging) TrackVolume(point);
      break;
    case WM_LBUTTONUP:
      // Releasing the button always hides the tooltip and ends any drag.
      if (m_owner) m_owner->OnBarLButtonUp();
      m_tooltip.Track(false);
      m_dragging = false;
      break;
    case WM_KEYUP:
      // Key releases are swallowed and never reach the base class.
      return 0;
    default:
      break;
  }
  return WindowImplBase::WindowProc(message, wParam, lParam);
}

// ---- TMediaSelectDlg ----

namespace {
// Ordered from the highest quality to the lowest; Notify fires 3 - index, so these give 3, 2 and
// 1.
const wchar_t* const kQualityButtons[3] = {L"BtnSuperDistinct", L"BtnHigerDistinct", L"BtnStandardDistinct"};
}

UINT TMediaSelectDlg::GetResourceID() const { return kSkinZipId; }

void TMediaSelectDlg::EnableForCount() {
  auto enable = [&](int index, bool on) {
    if (skin::CControlUI* button = FindControl(kQualityButtons[index])) button->SetEnabled(on);
  };
  // Other counts keep the skin's state.
  if (m_qualityCount < 1 || m_qualityCount > 3) return;
  enable(2, true);
  enable(1, m_qualityCount == 2 || m_qualityCount == 3);
  enable(0, m_qualityCount == 3);
}

void TMediaSelectDlg::ResetForCount(int count) {
  // Restoring the skin's states matters for counts outside 1 to 3, which EnableForCount leaves
  // untouched, so they fall back to the skin and not to what an earlier count set. Before
  // windowinit there is nothing to restore.
  if (m_skinStateKnown)
    for (int i = 0; i < 3; ++i)
      if (skin::CControlUI* button = FindControl(kQualityButtons[i])) button->SetEnabled(m_skinEnabled[i]);
  m_qualityCount = count;
  EnableForCount();
}

void TMediaSelectDlg::Notify(skin::TNotifyUI& msg) {
  if (msg.sType == L"windowinit") {
    for (int i = 0; i < 3; ++i) {
      skin::CControlUI* button = FindControl(kQualityButtons[i]);
      // A missing button is recorded as disabled.
      m_skinEnabled[i] = button && button->IsEnabled();
    }
    m_skinStateKnown = true;
    // The count given at construction can be applied only now that the buttons exist.
    EnableForCount();
    return;
  }
  if (msg.sType == L"click" && msg.pSender) {
    const std::wstring& name = msg.pSender->GetName();
    for (int i = 0; i < 3; ++i) {
      if (name != kQualityButtons[i]) continue;
      // The handle is kept because handlers of the event may end this window, and it is hidden
      // only if it still exists.
      const HWND self = m_hWnd;
      Fire(reinterpret_cast<void*>(static_cast<std::intptr_t>(3 - i)));
      if (::IsWindow(self)) ShowWindow(SW_HIDE);
      return;
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT TMediaSelectDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Losing focus hides the pop-up, and the message still goes on to the base class.
  if (message == WM_KILLFOCUS) ShowWindow(SW_HIDE);
  return WindowImplBase::WindowProc(message, wParam, lParam);
}

}  // namespace melno::mediaui
