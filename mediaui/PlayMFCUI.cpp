/*
 * Runs the video area of the player window, a dialog made from template 102, on which the engine
 * draws frames. It fills the background, overlays a centred loading picture on a worker surface
 * while loading is on, and tells a single click from a double click: a single click toggles pause
 * and a double click toggles full screen on the TMediaDlg owner. In full screen, moving near the
 * bottom brings up the play bar and the quality pop-up, and moving away hides them.
 */
#include "mediaui/PlayMFCUI.h"

#include "mediaui/MediaDlg.h"
#include "mediaui/MediaUiResources.h"
#include "ui/core/Kit.h"
#include "ui/core/Resources.h"
#include "ui/skin/SkinArchive.h"

namespace melno::mediaui {

bool CImageEx::LoadPng() {
  // Any earlier image is dropped first, so a failed load leaves the image null.
  Destroy();
  // The lookup uses the current resource module, so the picture is found only while kMediaUiModule
  // is current.
  ui::ResourceBytes bytes = ui::FindResource("PNG", kLoadingPictureId);
  if (!bytes || bytes->empty()) return false;
  if (LoadFromMemory(bytes->data(), bytes->size()) != 0) return false;
  // The picture is premultiplied here, once per load.
  PremultiplyAlpha(this);
  return true;
}

TPlayMFCUI::TPlayMFCUI(TMediaDlg* owner, platform::TickSource& ticks)
    : CDialogEx(kVideoDialogTemplate), m_owner(owner), m_ticks(ticks) {}

TPlayMFCUI::~TPlayMFCUI() {
  // The surface made on this window is let go before the window itself is destroyed.
  m_loadingSurface.reset();
  if (m_hWnd) DestroyWindow();
}

BOOL TPlayMFCUI::OnInitDialog() {
  CDialogEx::OnInitDialog();
  m_picture.LoadPng();  // a missing picture leaves nothing to draw
  return TRUE;
}

void TPlayMFCUI::ShowLoading() {
  // Nothing is shown unless loading is on and the picture loaded.
  if (!m_loading || m_picture.IsNull()) return;
  CRect client;
  GetClientRect(&client);
  const int w = m_picture.GetWidth(), h = m_picture.GetHeight();
  // The picture is centred; for example, a 640 by 360 client area and a 64 by 64 picture give left
  // 288 and top 148.
  CRect at(client.left + (client.Width() - w) / 2, client.top + (client.Height() - h) / 2, 0, 0);
  at.right = at.left + w;
  at.bottom = at.top + h;
  // Made after the engine's surface, so it lies above the last frame; moved as the area changes.
  if (!m_loadingSurface) m_loadingSurface = ui::WorkerSurface::Create(m_hWnd, at);
  // If the surface cannot be made, nothing is drawn on this tick, and the next loading tick tries
  // again.
  if (!m_loadingSurface) return;
  m_loadingSurface->SetRect(at);
  m_loadingSurface->Present(m_picture.GetBits(), w, h, m_picture.GetPitch());
}

void TPlayMFCUI::OnLButtonUp() {
  // A release with no press recorded since the last one is ignored.
  if (!m_clickPending) return;
  // The unsigned difference stays correct when the tick count wraps.
  const std::uint32_t held = m_ticks.Now() - m_downTime;
  if (held > ui::Kit::kDoubleClickMs) {
    if (m_owner) m_owner->PauseToggle();
  } else if (!m_doubleClick) {
    SetTimer(kTimerClick, 500);
  }
  m_clickPending = false;
}

void TPlayMFCUI::OnDoubleClick() {
  // Kills the single-click timer started by the first click of the pair.
  KillTimer(kTimerClick);
  m_doubleClick = true;
  m_clickPending = false;
  if (m_owner) m_owner->ToggleFullScreen();
  m_downTime = m_ticks.Now();
}

void TPlayMFCUI::OnMouseMove(CPoint point) {
  // The play bar follows the mouse only in full screen.
  if (!m_owner || !m_owner->IsFullScreen()) return;
  CRect client;
  GetClientRect(&client);
  TMediaSelectDlg* popup = m_owner->QualityPopup();
  // The bottom band, kPlayBarHeight pixels tall, is where the bar appears.
  if (point.y >= client.bottom - TMediaDlg::kPlayBarHeight) {
    if (popup) ::SetWindowPos(popup->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (::IsWindow(m_playBar)) {
      CPoint at(client.left, client.bottom - TMediaDlg::kPlayBarHeight);
      ClientToScreen(&at);
      ::SetWindowPos(m_playBar, HWND_TOPMOST, at.x, at.y, client.Width(), TMediaDlg::kPlayBarHeight,
                     SWP_NOACTIVATE);
      // Just below the pop-up.
      if (popup && popup->IsWindowVisible())
        ::SetWindowPos(popup->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      ::ShowWindow(m_playBar, SW_SHOWNA);
    }
  } else {
    // Leaving the band hides both the pop-up and the bar.
    if (popup) popup->ShowWindow(SW_HIDE);
    if (::IsWindow(m_playBar)) ::ShowWindow(m_playBar, SW_HIDE);
  }
}

LRESULT TPlayMFCUI::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      CRect client;
      GetClientRect(&client);
      // Returning 1 marks the background as erased, even when no DC came with the message.
      if (auto* dc = reinterpret_cast<CDC*>(wParam)) dc->FillSolidRect(client, kBackground);
      return 1;
    }
    case WM_PAINT: {
      CPaintDC dc(this);  // the engine draws the video
      return 0;
    }
    case kMsgLoadingOn:
      m_loading = true;
      // The picture appears after the first 300 ms tick and is moved again on every tick as the
      // area changes.
      SetTimer(kTimerLoading, 300);
      return 0;
    case kMsgLoadingOff:
      m_loading = false;
      KillTimer(kTimerLoading);
      // Dropping the surface removes the picture at once.
      m_loadingSurface.reset();
      return 0;
    case WM_TIMER:
      if (wParam == kTimerLoading) {
        ShowLoading();
        return 0;
      }
      if (wParam == kTimerClick) {
        // The timer is killed first so that one click toggles pause only once.
        KillTimer(kTimerClick);
        if (m_owner) m_owner->PauseToggle();
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      // The press is only recorded, and the base class never sees it.
      m_clickPending = true;
      m_doubleClick = false;
      m_downTime = m_ticks.Now();
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp();
      return 0;
    case WM_LBUTTONDBLCLK:
      OnDoubleClick();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    case WM_COMMAND:
      // The test button draws the picture straight onto the client area at 0,0.
      if (LOWORD(wParam) == kIdTestButton && !m_picture.IsNull()) {
        CClientDC dc(this);
        m_picture.Draw(&dc, 0, 0);
        return 0;
      }
      if (LOWORD(wParam) == kIdFullScreenButton && ::IsWindow(m_playBar)) {
        ::SetParent(m_playBar, nullptr);
        return 0;
      }
      break;
    default:
      break;
  }
  return CDialogEx::WindowProc(message, wParam, lParam);
}

}  // namespace melno::mediaui
