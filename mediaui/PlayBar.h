#pragma once
// The player window's parts: the play bar with its position slider and the volume slider's
// tracking tooltip, and the quality pop-up.
#include <memory>
#include <string>

#include "runtime/KBroltEvent.h"
#include "ui/core/Controls.h"
#include "ui/skin/WindowImplBase.h"

namespace melno::mediaui {

class TMediaDlg;

// The position slider: also shows how far the lesson is buffered ("SliderBack.png" from the left
// edge up to the buffered mark), under the played part and the thumb.
class CBroltSliderUI : public skin::CSliderUI {
 public:
  std::int64_t GetBufferedMark() const { return m_buffered; }
  void SetBufferedMark(std::int64_t mark);
  // The width the buffered part covers: (mark - minimum) * width / (maximum - minimum), inside
  // the control; 0 for a zero span.
  int BufferedWidth() const;
  void PaintStatusImage(CDC& dc) override;

 private:
  std::int64_t m_buffered = 0;
};

// A tooltip that follows a point given in screen coordinates, its text asked of its owner.
class TrackToolTip {
 public:
  bool Create(CWnd* owner);
  void AddTool(const RECT& rect);
  void Track(bool on);
  void MoveTo(CPoint screen);
  HWND Window() const { return m_tip ? m_tip->m_hWnd : nullptr; }
  ~TrackToolTip();

 private:
  TOOLINFO Tool() const;
  std::unique_ptr<CToolTipCtrl> m_tip;
  HWND m_owner = nullptr;
  RECT m_rect{};
};

class TPlayBarWnd : public skin::WindowImplBase {
 public:
  explicit TPlayBarWnd(TMediaDlg* owner) : m_owner(owner) {}
  std::wstring GetWindowClassName() const override { return L"PlayBar"; }
  std::wstring GetSkinFile() const override { return L"PlayBarSkin.xml"; }
  UINT GetResourceID() const override;
  skin::CControlUI* CreateControl(const std::wstring& className) override;
  void Notify(skin::TNotifyUI& msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The volume shown by the tooltip while the volume thumb is dragged.
  int TooltipValue() const { return m_tooltipValue; }
  HWND TooltipWindow() const { return m_tooltip.Window(); }

 private:
  // Sets "SliderVoice" from a point and takes it as the tooltip's value; places the tooltip
  // 30 pixels above the thumb.
  void TrackVolume(CPoint point);

  TMediaDlg* m_owner;
  TrackToolTip m_tooltip;
  bool m_tooltipCreated = false;
  int m_tooltipValue = 0;
  bool m_dragging = false;
};

// The quality pop-up: fires its event with the chosen quality (3, 2 or 1) and hides itself.
class TMediaSelectDlg : public skin::WindowImplBase, public KBroltEvent {
 public:
  explicit TMediaSelectDlg(int qualityCount) : m_qualityCount(qualityCount) {}
  std::wstring GetWindowClassName() const override { return L"MediaSeleWnd"; }
  std::wstring GetSkinFile() const override { return L"mediaselect.xml"; }
  UINT GetResourceID() const override;
  void Notify(skin::TNotifyUI& msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Back to the skin's buttons, then enabled for `count` (2 or 3 add the higher qualities).
  void ResetForCount(int count);
  int QualityCount() const { return m_qualityCount; }

 private:
  void EnableForCount();

  int m_qualityCount;
  bool m_skinStateKnown = false;
  bool m_skinEnabled[3] = {};
};

}  // namespace melno::mediaui
