#pragma once
// The display area of the live room and what it holds: the video box with the media pane, the
// courseware box with the courseware display, each with its title strip, and three floating
// pop-ups it places: the tool bar along its bottom edge, the layout switcher on its left edge and
// the swap button on the small box's corner. It also places the answer card in its bottom-right
// corner and opens and closes a student's card when the answer-card controller asks.
//
// The layouts (display mode): 0 side by side, 1 big/small (one box large, the other 250 x 200 in
// the bottom-left corner, shrinkable to its 25-pixel strip), 2 stacked, 3 a student's layout (the
// video box alone, or the courseware box alone once a stream plays there). Timer 0 runs the layout
// and the placements again every tick (at the kit's 10 ms floor); a tick that changes nothing moves,
// sizes and repaints nothing.
//
// UI thread.
#include "classroom/courseware/TCourseDisplayDialog.h"
#include "classroom/liveroom/TLiveRoomToolDialog.h"
#include "classroom/liveroom/TVideoDisplayDialog.h"
#include "shell/widgets/StateButtons.h"
#include "ui/core/Dialog.h"

class TLiveRoomDialog;
class TPlayDispalyDialog;
class TVideoBoxDialog;
class TCourseBoxDialog;

// The title strip of a box: a minimise button that shrinks the small box to the strip, and a
// maximise button that restores it. The boxes are not dragged by their strips: the relayout would
// move them straight back.
class TVideoCourseBoxHeaderDialog : public CDialogEx {
public:
    TVideoCourseBoxHeaderDialog();
    BOOL OnInitDialog() override;
    // Both buttons on the square at the strip's right end.
    void PlaceButtons();
    void OnOK() override {}
    void OnCancel() override {}

    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnMinimise();
    void OnMaximise();

    TButton m_maxButton;
    TButton m_minButton;
    TVideoBoxDialog* m_videoBox = nullptr;
    TCourseBoxDialog* m_courseBox = nullptr;
    unsigned char m_courseMinimised = 0;
    unsigned char m_videoMinimised = 0;

protected:
    DECLARE_MESSAGE_MAP()

private:
    TPlayDispalyDialog* DisplayArea() const;
    void SetMinimised(unsigned char minimised);
};

class TVideoBoxDialog : public CDialogEx {
public:
    TVideoBoxDialog();
    BOOL OnInitDialog() override;
    // The pane over the whole box, or under the strip while the header is shown.
    void LayoutBox();
    void OnOK() override {}
    void OnCancel() override {}

    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnMove(int x, int y);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnDestroy();

    TVideoCourseBoxHeaderDialog m_header;
    TVideoDisplayDialog m_pane;
    unsigned char m_headerShown = 0;
    TPlayDispalyDialog* m_display = nullptr;
    TPlayDispalyDialog* m_display2 = nullptr;
    unsigned char m_tracking = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

// The courseware box: its title strip and the courseware display under it.
class TCourseBoxDialog : public CDialogEx {
public:
    TCourseBoxDialog();
    BOOL OnInitDialog() override;
    // The display over the whole box, or under the strip while the header is shown.
    void Layout();
    void OnOK() override {}
    void OnCancel() override {}

    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnMove(int x, int y);
    void OnDestroy();

    // The courseware display: where a stream is played into, and its opening flag (1 while a
    // presentation is opened and converted).
    TCourseDisplayDialog& Display() { return m_view; }
    CWnd* View() { return &m_view; }
    unsigned char ViewOpening() const { return m_view.IsBusy() ? 1 : 0; }

    TCourseDisplayDialog m_view;
    TVideoCourseBoxHeaderDialog m_header;
    unsigned char m_headerShown = 0;
    // Told of the box's moves, and the way to the tool bar.
    TPlayDispalyDialog* m_display = nullptr;
    TPlayDispalyDialog* m_display2 = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};

// The layout switcher: half transparent, on the area's left edge; offers the layout that is not
// current ("双屏模式" side by side, "大小窗模式" big/small) and hides five ticks after the pointer
// stopped moving over it.
class TLDragToolDialog : public CDialogEx {
public:
    // A switcher button: a move over it counts as a move over the switcher.
    class SwitchButton : public TButton {
    public:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
        TLDragToolDialog* m_switcher = nullptr;
    };

    static constexpr UINT_PTR kIdleTimer = 0;
    static constexpr UINT kIdleTimerMs = 10;

    TLDragToolDialog();
    BOOL OnInitDialog() override;
    void PlaceButtons();
    void OnOK() override {}
    void OnCancel() override {}

    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnKillFocus(CWnd* newFocus);
    void OnTimer(UINT_PTR id);
    void OnClose();
    void OnSideBySide();
    void OnBigSmall();

    SwitchButton m_sideBySideButton;
    SwitchButton m_bigSmallButton;
    TPlayDispalyDialog* m_display = nullptr;
    unsigned char m_tracking = 0;
    unsigned char m_bigSmall = 1;
    unsigned m_idleTicks = 0;
    int m_timerId = -1;

protected:
    DECLARE_MESSAGE_MAP()
};

// The swap button on the small box's corner: exchanges the large and the small box.
class TRDragToolDialog : public CDialogEx {
public:
    TRDragToolDialog();
    BOOL OnInitDialog() override;
    void PlaceButton();
    void OnOK() override {}
    void OnCancel() override {}

    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnSwap();

    TButton m_swapButton;
    TPlayDispalyDialog* m_display = nullptr;
    unsigned char m_tracking = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

class TPlayDispalyDialog : public CDialogEx {
public:
    static constexpr UINT_PTR kLayoutTimer = 0;
    static constexpr UINT kLayoutTimerMs = 1;

    TPlayDispalyDialog();
    ~TPlayDispalyDialog() override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // Lays the boxes out in `mode` by the session's role, mode and room kind; `value` is the
    // layout's argument (video right, video on top, courseware large). Nothing while the area has
    // no window or is minimised.
    void SetDisplayMode(int mode, bool value);
    void LayoutSideBySide(bool videoRight);
    void LayoutStacked(bool videoTop);
    void LayoutBigSmall(bool coursewareLarge);
    void LayoutStudentVideo();
    void LayoutStudentCourseware();
    void LayoutVideoOnly();
    // One box over the whole area (less `bottomGap` pixels at the bottom), the other hidden.
    void LayoutOneBox(bool video, int bottomGap);

    // The tool bar on the area's bottom edge (840 x 100, centred, never left of the area), shown
    // when asked.
    void ShowToolBar(bool show);
    // The layout switcher on the area's left edge, at the pointer's height.
    void PlaceModeSwitcher();
    // The swap button on the small box's corner in the big/small layout, off the screen otherwise;
    // hidden while a strip is minimised.
    void PlaceSwapButton(bool value);
    // The answer card (the student's, else the teacher's) in the area's bottom-right corner, above
    // the tool bar while it shows.
    void PlaceAnswerCard();
    // Unregisters the answer-card handlers and destroys both cards.
    void CloseAnswerCards();

    TVideoDisplayDialog& Pane() { return m_videoBox.m_pane; }

    void OnTimer(UINT_PTR id);
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnMouseMove(UINT flags, CPoint point);
    void OnClose();
    void OnDestroy();
    LRESULT OnOpenStudentCard(WPARAM handler, LPARAM);
    LRESULT OnCloseStudentCard(WPARAM, LPARAM);
    LRESULT OnCoursewareStream(WPARAM, LPARAM);

    unsigned char m_toolBarFlag = 1;
    unsigned char m_swapFlag = 1;
    TVideoBoxDialog m_videoBox;
    TCourseBoxDialog m_courseBox;
    TRDragToolDialog m_swapButton;
    unsigned char m_largeBox = 1;
    TLDragToolDialog m_modeSwitcher;
    TLiveRoomToolDialog m_toolBar;
    int m_displayMode = 1;
    unsigned char m_videoMinimised = 0;
    unsigned char m_courseMinimised = 0;
    unsigned char m_videoLarge = 0;
    unsigned char m_coursewareStream = 0;
    int m_smallHeight = 200;
    int m_smallWidth = 250;
    int m_stripHeight = 25;
    TLiveRoomDialog* m_frame = nullptr;
    int m_timerId = -1;
    // The window the room closes through (the tool bar, then the frame once the frame set it).
    CWnd* m_frame2 = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // Both boxes lose what the layouts set: header-shown flags, the display's background flag and
    // the pane's highlight flag. Returns per box whether a flag changed.
    struct Changed {
        bool video = false;
        bool course = false;
    };
    Changed ClearBoxFlags();
    bool SetVideoFlags(unsigned char value);
    bool SetCourseFlags(unsigned char value);
    // Moves and shows a box; invalidates it when its place, visibility or a flag changed.
    void PlaceBox(CWnd& box, const CRect& rect, bool changed);
    // Raises a box to the top of the area's children; true when that changed the order.
    bool RaiseBox(CWnd& box);
    void DestroyChildren();
};
