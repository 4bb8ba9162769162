#pragma once
// The live room's floating tool bar: the teacher's start and end of the class or of a recording.
//
// UI thread.
#include "shell/widgets/StateButtons.h"
#include "ui/core/Dialog.h"

class TPlayDispalyDialog;

// The tool bar: the teacher's start and end of the class or of a recording.
class TLiveRoomToolDialog : public CDialogEx {
public:
    TLiveRoomToolDialog();
    BOOL OnInitDialog() override;
    void LayoutControls();
    void OnStartClass();
    void OnEndClass();
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);

    TPlayDispalyDialog* m_display = nullptr;
    TButton m_start;
    TButton m_end;
    unsigned char m_classIdleLive = 1;
    unsigned char m_classIdleRecording = 1;
    unsigned char m_classStarted = 0;

protected:
    DECLARE_MESSAGE_MAP()
};
