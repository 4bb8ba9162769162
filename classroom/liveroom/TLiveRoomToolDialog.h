#pragma once
// The live room's floating tool bar: the teacher's start and end of the class or of a recording,
// the recording's pause, the metronome (beat, tempo, start and stop, sent to the whole room by the
// teacher and followed by the students), the answer card, the score centre, the presentation, and
// the volume panels with the level meter. It hides itself 2 seconds after the mouse left it.
//
// Threads: the UI thread, except OnMetronomeMessage (the XMPP receive thread), which only queues
// the text; the queued messages run on the UI thread.
#include "classroom/liveroom/ToolBarParts.h"
#include "im/inclass/HandlerInbox.h"
#include "im/inclass/ProcessMetronomeMessage.h"
#include "platform/TickSource.h"
#include "shell/widgets/StateButtons.h"
#include "shell/widgets/TImage.h"
#include "ui/core/Dialog.h"
#include "ui/core/Slider.h"

#include <array>
#include <memory>
#include <string>

class CXMPPClient;
class TPlayDispalyDialog;

// The local metronome program as the tool bar drives it (the program's window by default).
class IToolBarMetronome {
public:
    virtual ~IToolBarMetronome() = default;
    // Finds or starts the program; shows its window, or keeps it hidden.
    virtual void Show(bool show) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void Beat(int numerator, int denominator) = 0;
    virtual void Tempo(int bpm) = 0;
    // Asks the program to close its window (it exits), when it has one.
    virtual void Close() = 0;
};
std::unique_ptr<IToolBarMetronome> MakeProgramMetronome();

// The beat pairs by index: 2/4, 3/4, 4/4, 6/8.
struct BeatPair {
    int numerator;
    int denominator;
};
inline constexpr std::array<BeatPair, 4> kBeatPairs{{{2, 4}, {3, 4}, {4, 4}, {6, 8}}};
// The index of n/d among kBeatPairs; -1 for any other pair.
int BeatIndexOf(int numerator, int denominator);

class TLiveRoomToolDialog : public CDialogEx, public IMetronomeMessageOwner {
public:
    // The four layouts by role and mode; None places nothing.
    enum class Layout { None, TeacherLive, TeacherRecording, StudentLive, OtherRecording };
    static Layout LayoutFor(int role, int mode);

    TLiveRoomToolDialog();
    ~TLiveRoomToolDialog() override;
    BOOL OnInitDialog() override;
    void LayoutControls();

    // Commands.
    void OnStartClass();
    void OnEndClass();
    void OnBeat24() { OnBeat(0); }
    void OnBeat34() { OnBeat(1); }
    void OnBeat44() { OnBeat(2); }
    void OnBeat68() { OnBeat(3); }
    void OnBeat(int index);
    void OnTempoDown() { ChangeTempo(-20); }
    void OnTempoUp() { ChangeTempo(+20); }
    void OnAnswerCard();
    void OnScoreCentre();
    void OnSwitchCourseware();
    void OnShowMetronome();
    void OnMetronomeOpen();
    void OnMetronomeClose();
    void OnRecordPause();
    void OnCurrentBeat() {}
    void OnTempoSliderReleased(NMHDR* header, LRESULT* result);
    LRESULT OnCoursewareReady(WPARAM, LPARAM);

    // Receive thread: queues the text for the UI thread.
    void OnMetronomeMessage(const char* msg) override;
    // UI thread: applies one metronome message from the room.
    void ApplyMetronomeMessage(const std::string& text);

    // Send a beat or the slider's tempo to the room and keep it for late joiners.
    void SendBeat(int numerator, int denominator);
    void SendFrequence();
    void SetBeatPicture(int index);
    bool IsCurrentBeat(int numerator, int denominator) const;
    void HideVolumePopups();
    bool PointerOnVolumePopup(const CPoint& cursor) const;
    // Closes the metronome program's window and unregisters the metronome handler.
    void ReleaseRoomLinks();

    // Window messages.
    void OnPaint();
    void OnSize(UINT type, int cx, int cy);
    void OnClose();
    void OnDestroy();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnKillFocus(CWnd* newFocus);
    void OnShowWindow(BOOL show, UINT status);
    // Enter and Esc after a click on one of its controls leave the bar shown: it hides by its timer.
    void OnOK() override {}
    void OnCancel() override {}
    void OnTimer(UINT_PTR id);

    // The recording's two process-wide pause flags (both true when not paused).
    static bool RecordingRunning();
    static bool PauseShown();

    // Before OnInitDialog: where the handler registers (null: the program's client), the local
    // metronome, the clock of the hide timer.
    CXMPPClient* m_client = nullptr;
    std::unique_ptr<IToolBarMetronome> m_metronome;
    platform::TickSource* m_ticks = &platform::TickSource::System();

    TImage m_background;
    TImage m_metronomeBackdrop;
    bool m_trackingArmed = false;
    TPlayDispalyDialog* m_display = nullptr;
    TButton m_tempoDown, m_tempoUp, m_beat24, m_beat34, m_beat44, m_beat68, m_currentBeatPicture;
    TButton m_metronomeStart, m_metronomeStop, m_fullMetronome, m_answerCard, m_scoreCentre,
        m_switchCourseware;
    TButton m_start;
    TButton m_end;
    TButton m_recordPause;
    ToolBarVolume m_volume;
    int m_currentBeat = 0;
    CSliderCtrl m_tempoSlider;
    ProcessMetronomeMessage m_metronomeHandler{this};
    unsigned char m_classIdleLive = 1;
    unsigned char m_metronomeRunning = 0;
    unsigned char m_classIdleRecording = 1;
    int m_lastSentBeat = 0;
    unsigned char m_classStarted = 0;
    std::uint32_t m_leaveTime = 0;
    std::wstring m_skinFolder;
    int m_hideTimerId = -1;
    // The pointer went from the bar onto one of its controls, where the bar sees no more moves and
    // no leave, or the bar was shown and the pointer may never come: the hide timer watches for the
    // pointer to be off the bar from there.
    bool m_pointerOnControl = false;
    // Whether each layout has loaded its start and end pictures in this tool bar.
    std::array<bool, 5> m_layoutPicturesLoaded{};

protected:
    DECLARE_MESSAGE_MAP()

private:
    void ChangeTempo(int step);
    void SendToRoom(int kind, std::string text);
    void StartLocalMetronome();
    // Start (run) or stop: the buttons, the room when asked, the local program.
    void RunMetronome(bool run, bool tellRoom);
    void ShowMetronomeButtons(bool running);
    void LoadLayoutPictures(Layout layout);
    void SetPauseButtonPictures(bool pause);
    void DrainMetronomeInbox();
    CXMPPClient& Client();

    std::unique_ptr<inclass::HandlerInbox> m_inbox;
    bool m_handlerRegistered = false;
};
