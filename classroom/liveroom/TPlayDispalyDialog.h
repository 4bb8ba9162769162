#pragma once
// The display area of the live room and what it holds: the video box with the media pane and its
// title strip, the courseware box with its view, and the floating tool bar with the start and end
// of the class. The area lays the two boxes side by side and keeps the tool bar along its bottom
// edge while the tool-bar flag is set.
//
// UI thread.
#include "classroom/liveroom/TLiveRoomToolDialog.h"
#include "classroom/liveroom/TVideoDisplayDialog.h"
#include "shell/widgets/StateButtons.h"
#include "ui/core/Dialog.h"

class TLiveRoomDialog;
class TPlayDispalyDialog;
class TVideoBoxDialog;
class TCourseBoxDialog;

// The title strip of a box.
class TVideoCourseBoxHeaderDialog : public CDialogEx {
public:
    TVideoCourseBoxHeaderDialog();
    BOOL OnInitDialog() override;
    void OnPaint();

    TVideoBoxDialog* m_videoBox = nullptr;
    TCourseBoxDialog* m_courseBox = nullptr;
    unsigned char m_courseMinimised = 0;
    unsigned char m_videoMinimised = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

class TVideoBoxDialog : public CDialogEx {
public:
    TVideoBoxDialog();
    BOOL OnInitDialog() override;
    // The pane over the whole box, or under the strip while the header is shown.
    void LayoutBox();

    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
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

// The courseware box: its title strip and the courseware view, which stays empty here.
class TCourseBoxDialog : public CDialogEx {
public:
    TCourseBoxDialog();
    BOOL OnInitDialog() override;
    void Layout();
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnDestroy();

    // The courseware view's window and its opening flag (1 while a presentation opens).
    CWnd* View() { return &m_view; }
    unsigned char ViewOpening() const { return m_viewOpening; }
    // 1 while the view opens a presentation; this view opens none.
    unsigned char m_viewOpening = 0;

    TVideoCourseBoxHeaderDialog m_header;
    TPlayDispalyDialog* m_display = nullptr;
    unsigned char m_headerShown = 0;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CWnd m_view;
};

class TPlayDispalyDialog : public CDialogEx {
public:
    TPlayDispalyDialog();
    ~TPlayDispalyDialog() override;
    BOOL OnInitDialog() override;

    // Places the two boxes side by side, the video box on the left.
    void LayoutBoxes();
    // Moves the tool bar to the area's bottom edge (840 x 100, centred) and shows it when asked.
    void ShowToolBar(bool show);

    TVideoDisplayDialog& Pane() { return m_videoBox.m_pane; }

    void OnTimer(UINT_PTR id);
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnMouseMove(UINT flags, CPoint point);
    void OnClose();
    void OnDestroy();
    LRESULT OnCoursewareStream(WPARAM, LPARAM);

    unsigned char m_toolBarFlag = 1;
    unsigned char m_swapFlag = 1;
    TVideoBoxDialog m_videoBox;
    TCourseBoxDialog m_courseBox;
    unsigned char m_largeBox = 1;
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
    // The window the room closes through (the frame once the frame set it).
    CWnd* m_frame2 = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void DestroyChildren();
};
