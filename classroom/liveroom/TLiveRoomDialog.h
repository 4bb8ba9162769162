#pragma once
// The live-room frame: the modal window in which one lesson runs. It owns the title bar, the display
// area with the media pane, courseware and tool bar, and the two side panels (chat on the right,
// score exchange on the left); it starts the device check, keeps the children laid out and, on
// closing, stops the media and tells the room when the teacher ended the class.
//
// UI thread.
#include "Capture/devices/TestVedioAndAudio.h"
#include "classroom/liveroom/TPlayDispalyDialog.h"
#include "shell/widgets/BaseButtons.h"
#include "ui/core/Dialog.h"
#include "ui/core/Gdi.h"

#include <memory>
#include <string>

class TLiveRoomDialog;

// The side panels beside the frame: pop-up dialogs the frame shows, hides, moves and destroys.
enum class LiveRoomPanel { Chat, Exchange };
// Makes the panel (the chat panel TChatDialog or the exchange page TExchangeDialog) and creates its
// window, a hidden pop-up owned by the frame.
std::unique_ptr<CDialog> CreateLiveRoomPanel(LiveRoomPanel panel, CWnd* frame);

// The room's title bar.
class TLiveRoomHeaderDialog : public CDialogEx {
public:
    TLiveRoomHeaderDialog();
    BOOL OnInitDialog() override;
    void LayoutButtons();

    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnCloseRoom();
    void OnMinimise();
    void OnMaximise();
    void OnInformation();
    void OnSettings() {}
    // Enter and Esc after a click on the title bar's buttons leave it shown (the frame's own keys
    // take the close button's path).
    void OnOK() override {}
    void OnCancel() override {}

    BroltBaseButton m_information;
    BroltBaseButton m_minimise;
    BroltBaseButton m_maximise;
    BroltBaseButton m_close;
    BroltBaseButton m_settings;
    TPlayDispalyDialog* m_display = nullptr;

protected:
    DECLARE_MESSAGE_MAP()
};

// The teacher's choice on closing: end the class (IDOK), leave for a while (IDCANCEL) or stay (3).
class TTeacherLeave : public CDialogEx {
public:
    TTeacherLeave();
    BOOL OnInitDialog() override;
    void LayoutButtons();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    void OnEndClass() { EndDialog(IDOK); }
    void OnLeaveAWhile() { EndDialog(IDCANCEL); }
    void OnCloseBox() { EndDialog(3); }
    // Only a click ends the class or leaves it: Enter does nothing, Esc is the box's close (the
    // teacher stays).
    void OnOK() override {}
    void OnCancel() override { OnCloseBox(); }

    unsigned char m_initialised = 0;
    CImage m_background;
    BroltNewBaseButton m_endClass;
    BroltNewBaseButton m_leaveAWhile;
    BroltNewBaseButton m_closeBox;
    CRect m_endClassRect;
    CRect m_leaveAWhileRect;
    CRect m_closeRect;
    CRect m_windowRect;

protected:
    DECLARE_MESSAGE_MAP()
};

// Asks a teacher whether to end the class or leave for a while and sets the class-ended flag by
// the answer; true when the room is to close. A student closes without a question.
bool ConfirmTeacherLeave(TLiveRoomDialog* frame);

class TLiveRoomDialog : public CDialogEx {
public:
    TLiveRoomDialog();
    ~TLiveRoomDialog() override;

    BOOL OnInitDialog() override;
    void CloseRoom();
    // The header and the display area; with `placePanels` also the chat panel and the exchange page
    // beside the frame (on creation, size and move: a paint leaves them where a person dragged them).
    void LayoutChildren(bool placePanels = true);
    // The teacher ended the class in this room ("确认下课" or the tool bar's end).
    void NoteClassEnded() { m_classEndedHere = true; }

    CDialog& ChatPanel() { return *m_chat; }
    CDialog& ExchangePage() { return *m_exchange; }
    TPlayDispalyDialog& DisplayArea() { return m_display; }
    TLiveRoomHeaderDialog& Header() { return m_header; }
    TestVedioAndAudio* DeviceCheck() { return m_deviceCheck.get(); }

    // Closes the room and ends the modal loop (SC_CLOSE from the close button, the tool bar's end,
    // a received end of the class).
    void OnClose();
    // The dialog's own OK and Cancel (Enter and Esc at the frame itself): a teacher's take the close
    // button's path, with its question; a student's leave the room at once. Logged.
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy();
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnMove(int x, int y);
    void OnShowWindow(BOOL show, UINT status);

    const int frameWidth = 840;
    const int frameHeight = 670;
    const int displayHeight = 630;
    const int chatWidth = 306;
    const int chatHeight = 670;
    const int exchangeWidth = 308;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void OnEndKey(const char* key, int result);

    TPlayDispalyDialog m_display;
    TLiveRoomHeaderDialog m_header;
    std::unique_ptr<CDialog> m_chat;
    std::unique_ptr<CDialog> m_exchange;
    // Made with the frame's handle; destroyed after the frame's window.
    std::unique_ptr<TestVedioAndAudio> m_deviceCheck;
    bool m_leaveNoticeSent = false;
    bool m_classEndedHere = false;
};
