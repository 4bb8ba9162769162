#pragma once
// The video area: the dialog the engine draws into, which also shows the loading picture and turns
// clicks into pause and full screen; the control that places it (or the play bar) in a skin
// layout; and the loading picture.
#include <memory>

#include "platform/TickSource.h"
#include "ui/core/Dialog.h"
#include "ui/core/WorkerSurface.h"
#include "ui/skin/SkinControls.h"

namespace melno::mediaui {

class TMediaDlg;

inline constexpr UINT kMsgLoadingOn = 10025;
inline constexpr UINT kMsgLoadingOff = 10026;

// The loading picture: PNG resource 1001 of the current resource module, premultiplied once.
class CImageEx : public CImage {
 public:
  bool LoadPng();
};

// Places a kit child window in the layout.
class TPlayWndDuilibUI : public skin::CWindowHostUI {
 public:
  std::wstring GetClass() const override { return L"PlayWnd"; }
};

class TPlayMFCUI : public CDialogEx {
 public:
  TPlayMFCUI(TMediaDlg* owner, platform::TickSource& ticks);
  ~TPlayMFCUI() override;
  void SetPlayBar(HWND playBar) { m_playBar = playBar; }
  bool IsLoading() const { return m_loading; }
  const CImageEx& LoadingPicture() const { return m_picture; }
  BOOL OnInitDialog() override;
  // The video area is no dialog a key may end: Enter and Esc belong to the player window.
  void OnOK() override {}
  void OnCancel() override {}
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  static constexpr UINT kTimerClick = 1025;
  static constexpr UINT kTimerLoading = 1026;
  static constexpr COLORREF kBackground = RGB(0x29, 0x32, 0x42);

 private:
  void ShowLoading();
  void OnLButtonUp();
  void OnDoubleClick();
  void OnMouseMove(CPoint point);

  TMediaDlg* m_owner;
  platform::TickSource& m_ticks;
  HWND m_playBar = nullptr;
  std::uint32_t m_downTime = 0;
  bool m_clickPending = false;
  bool m_doubleClick = false;
  CImageEx m_picture;
  bool m_loading = false;
  // The loading picture composes over the video: a worker surface made after the engine's.
  std::unique_ptr<ui::WorkerSurface> m_loadingSurface;
};

}  // namespace melno::mediaui
