/*
 * Runs the live room's tool bar. It places the tempo slider, beat buttons, metronome start and
 * stop, class start and end and the recording pause according to the session's role and mode, and
 * hides itself 2 s after the pointer is off it. Metronome changes made here drive the local
 * metronome window through IToolBarMetronome. They are also serialized as coded messages ("5000"
 * to "5003"), cached in TRoomStateCache and sent to the room; the tempo buttons always send, while
 * beats, slider releases and open or close send only for role 1. Messages of the same type from
 * the room are queued in a HandlerInbox and applied by DrainMetronomeInbox. OnInitDialog registers
 * the handler and inbox, and ReleaseRoomLinks undoes them from OnClose, OnDestroy and the
 * destructor.
 */
#include "classroom/liveroom/TLiveRoomToolDialog.h"

#include "classroom/liveroom/LiveRoomMessages.h"
#include "classroom/liveroom/TLiveRoomDialog.h"
#include "classroom/liveroom/TPlayDispalyDialog.h"
#include "im/inclass/JMessageBase.h"
#include "im/inclass/TMetronomeWindow.h"
#include "im/inclass/TRoomStateCache.h"
#include "im/xmpp/CXMPPClient.h"
#include "resources/ResourceIds.h"
#include "runtime/Log.h"
#include "runtime/Registry.h"
#include "runtime/StringUtil.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace melno::resources;

namespace {

constexpr const char* kTag = "liveroom";
constexpr COLORREF kToolTextColour = RGB(34, 58, 82);
// The same type is used to register the receiving handler and to send, so the bar hears the
// metronome messages of every member of the room.
constexpr unsigned char kMetronomeMsgType = 34;
// The only timer of the bar. m_hideTimerId is -1 while it is stopped and 0 while it runs, so each
// start path checks it first.
constexpr UINT_PTR kHideTimer = 0;
constexpr UINT kHideTimerPeriodMs = 10;
// Compared with unsigned tick differences in OnTimer, so a wrap of the tick counter between leave
// and now still gives the right elapsed time.
constexpr std::uint32_t kHideAfterMs = 2000;
constexpr int kTempoMin = 60;
constexpr int kTempoMax = 240;
constexpr auto kBeatToTempoPause = std::chrono::milliseconds(50);
// Indexed like the beat buttons and kBeatPairs (0 to 3). SetBeatPicture rejects any index outside
// this array.
const std::array<const wchar_t*, 4> kBeatPictures{L"42.png", L"43.png", L"44.png", L"86.png"};

// What a metronome message sent to the room is kept as, for late joiners.
enum MetronomeKind { kBeatKind, kTempoKind, kPlayKind };

// The recording's pause, process-wide: whether the capture delivers and whether the button offers
// the pause. A new tool bar sets both back (see the constructor).
bool g_recordingRunning = true;
bool g_pauseShown = true;

// Forwards every IToolBarMetronome call to one TMetronomeWindow that lives as long as the tool
// bar's m_metronome.
class ProgramMetronome : public IToolBarMetronome {
public:
    void Show(bool show) override { m_window.ShowMetronomeWindow(show ? 1 : 0, kMetronomeTitle); }
    void Start() override { m_window.SendMetronomeStart(); }
    void Stop() override { m_window.SendMetronomeStop(); }
    void Beat(int numerator, int denominator) override { m_window.SendMetronomeBeat(numerator, denominator); }
    void Tempo(int bpm) override { m_window.SendMetronomeTempo(bpm); }
    void Close() override { m_window.CloseMetronomeWindow(); }

private:
    TMetronomeWindow m_window;
};

// The media pane's window as registered, read under the registry's lock and used after it.
HWND RegisteredPaneWindow()
{
    // Stays null when nothing is registered under the name and the callback is never run.
    HWND pane = nullptr;
    // Only the handle is copied inside the callback, so no reference to the pane outlives the
    // registry's lock.
    NamedObjectRegistry::Instance().Use<TVideoDisplayDialog>("TVideoDisplayDialog",
                                                             [&](TVideoDisplayDialog& p) { pane = p.m_hWnd; });
    return pane;
}

// The presentation commands of the tool bar: open one in the courseware box's display; a converted
// one makes the media pane publish the display area.
enum class PresentationCall { Open, Ready };
// Always returns 0, so it can serve as a message result. A null display does nothing, and Open is
// skipped while the courseware box's display has no window.
LRESULT ForwardToPresentation(TPlayDispalyDialog* display, PresentationCall call)
{
    if (display == nullptr)
        return 0;
    if (call == PresentationCall::Open) {
        if (HasWindow(display->m_courseBox.Display()))
            display->m_courseBox.Display().OpenPresentation();
    } else {
        display->Pane().OnCoursewareReady();
    }
    return 0;
}

// Controls not yet subclassed have no window and are skipped, so a layout that runs before
// OnInitDialog finishes is harmless.
void Place(CWnd& control, int x, int y, int w, int h)
{
    if (control.m_hWnd)
        control.MoveWindow(x, y, w, h, TRUE);
}

void Show(CWnd& control, bool shown)
{
    if (control.m_hWnd)
        control.ShowWindow(shown ? SW_SHOW : SW_HIDE);
}

} // namespace

std::unique_ptr<IToolBarMetronome> MakeProgramMetronome() { return std::make_unique<ProgramMetronome>(); }

// A linear search over kBeatPairs. A pair that is not listed gives -1, which callers either reject
// or, in IsCurrentBeat, fold to 0.
int BeatIndexOf(int numerator, int denominator)
{
    for (size_t i = 0; i < kBeatPairs.size(); ++i) {
        if (kBeatPairs[i].numerator == numerator && kBeatPairs[i].denominator == denominator)
            return static_cast<int>(i);
    }
    return -1;
}

BEGIN_MESSAGE_MAP(TLiveRoomToolDialog, CDialogEx)
    ON_WM_PAINT()
    ON_WM_SIZE()
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
    ON_WM_KILLFOCUS()
    ON_WM_SHOWWINDOW()
    ON_WM_TIMER()
    ON_NOTIFY(NM_RELEASEDCAPTURE, IDC_TOOL_TEMPO_SLIDER, &TLiveRoomToolDialog::OnTempoSliderReleased)
    ON_MESSAGE(WM_COURSEWARE_READY, &TLiveRoomToolDialog::OnCoursewareReady)
    ON_BN_CLICKED(IDC_TOOL_START_CLASS, &TLiveRoomToolDialog::OnStartClass)
    ON_BN_CLICKED(IDC_TOOL_END_CLASS, &TLiveRoomToolDialog::OnEndClass)
    ON_BN_CLICKED(IDC_TOOL_BEAT_24, &TLiveRoomToolDialog::OnBeat24)
    ON_BN_CLICKED(IDC_TOOL_BEAT_34, &TLiveRoomToolDialog::OnBeat34)
    ON_BN_CLICKED(IDC_TOOL_BEAT_44, &TLiveRoomToolDialog::OnBeat44)
    ON_BN_CLICKED(IDC_TOOL_BEAT_68, &TLiveRoomToolDialog::OnBeat68)
    ON_BN_CLICKED(IDC_TOOL_TEMPO_DOWN, &TLiveRoomToolDialog::OnTempoDown)
    ON_BN_CLICKED(IDC_TOOL_TEMPO_UP, &TLiveRoomToolDialog::OnTempoUp)
    ON_BN_CLICKED(IDC_TOOL_ANSWER_CARD, &TLiveRoomToolDialog::OnAnswerCard)
    ON_BN_CLICKED(IDC_TOOL_SCORE_CENTRE, &TLiveRoomToolDialog::OnScoreCentre)
    ON_BN_CLICKED(IDC_TOOL_FULL_METRONOME, &TLiveRoomToolDialog::OnShowMetronome)
    ON_BN_CLICKED(IDC_TOOL_SWITCH_COURSEWARE, &TLiveRoomToolDialog::OnSwitchCourseware)
    ON_BN_CLICKED(IDC_TOOL_METRONOME_STOP, &TLiveRoomToolDialog::OnMetronomeClose)
    ON_BN_CLICKED(IDC_TOOL_METRONOME_START, &TLiveRoomToolDialog::OnMetronomeOpen)
    ON_BN_CLICKED(IDC_TOOL_RECORD_PAUSE, &TLiveRoomToolDialog::OnRecordPause)
    ON_BN_CLICKED(IDC_TOOL_CURRENT_BEAT, &TLiveRoomToolDialog::OnCurrentBeat)
END_MESSAGE_MAP()

// A recording that ended paused leaves the next room's tool bar unpaused.
TLiveRoomToolDialog::TLiveRoomToolDialog()
    : CDialogEx(IDD_LIVEROOM_TOOL)
    , m_metronome(MakeProgramMetronome())
{
    // Reset here, before any window exists, because the two flags are process-wide and would
    // otherwise carry over from the previous room.
    g_recordingRunning = true;
    g_pauseShown = true;
}

TLiveRoomToolDialog::~TLiveRoomToolDialog()
{
    // The links are released before the inbox is freed, so the handler is unregistered and the
    // inbox closed while both still exist. The cache is reset next, so a later room starts with no
    // stored beat, tempo or play message.
    ReleaseRoomLinks();
    m_inbox.reset();
    TRoomStateCache::Instance().Reset();
    m_volume.reset();
}

bool TLiveRoomToolDialog::RecordingRunning() { return g_recordingRunning; }
bool TLiveRoomToolDialog::PauseShown() { return g_pauseShown; }

// An injected client, when set, replaces the process-wide instance for registering, unregistering
// and sending.
CXMPPClient& TLiveRoomToolDialog::Client() { return m_client ? *m_client : CXMPPClient::Instance(); }

BOOL TLiveRoomToolDialog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    m_skinFolder = melno::ui::FromUtf8(GetAppDirectory() + "Skin/");
    // Prepares a skinned button. It subclasses only when not yet subclassed, clears the caption
    // and sets four pictures from one name: normal, hover (suffix 悬浮), pressed (suffix 点击) and the
    // normal one again as the fourth. An empty name leaves the pictures to the caller.
    auto prepare = [this](TButton& button, UINT id, const std::wstring& name) {
        if (!button.m_hWnd)
            button.SubclassDlgItem(id, this);
        button.SetWindowText(L"");
        button.m_textColours = {kToolTextColour, kToolTextColour, kToolTextColour, kToolTextColour};
        button.m_moveFlag = false;
        if (!name.empty())
            button.SetBitmaps(m_skinFolder + name + L".png", m_skinFolder + name + L"悬浮.png",
                              m_skinFolder + name + L"点击.png", m_skinFolder + name + L".png");
    };

    // The pause button gets its own set of pictures from SetPauseButtonPictures. It stays hidden
    // until OnStartClass, OnRecordPause or the OtherRecording layout shows it.
    m_recordPause.SubclassDlgItem(IDC_TOOL_RECORD_PAUSE, this);
    // Its pictures say what it does: the template's caption is never drawn.
    m_recordPause.SetWindowText(L"");
    m_recordPause.m_fillFlag = true;
    m_recordPause.Invalidate();
    SetPauseButtonPictures(true);
    m_recordPause.ShowWindow(SW_HIDE);

    prepare(m_tempoDown, IDC_TOOL_TEMPO_DOWN, L"减速度");
    prepare(m_tempoUp, IDC_TOOL_TEMPO_UP, L"加速度");
    prepare(m_beat24, IDC_TOOL_BEAT_24, L"42拍");
    prepare(m_beat34, IDC_TOOL_BEAT_34, L"43拍");
    prepare(m_beat44, IDC_TOOL_BEAT_44, L"44拍");
    prepare(m_beat68, IDC_TOOL_BEAT_68, L"86拍");
    prepare(m_start, IDC_TOOL_START_CLASS, L"开始上课");
    prepare(m_end, IDC_TOOL_END_CLASS, L"正式下课");
    prepare(m_answerCard, IDC_TOOL_ANSWER_CARD, L"答题器");
    prepare(m_scoreCentre, IDC_TOOL_SCORE_CENTRE, L"曲谱中心");
    prepare(m_switchCourseware, IDC_TOOL_SWITCH_COURSEWARE, L"切换课件");

    // Passes the lookup function rather than a handle, so the volume control can find the pane
    // window whenever it needs it.
    m_volume = CreateToolBarVolume(this, RegisteredPaneWindow);

    prepare(m_fullMetronome, IDC_TOOL_FULL_METRONOME, L"完整节拍器");
    prepare(m_metronomeStart, IDC_TOOL_METRONOME_START, L"开始");
    // Subclassed here so it can be hidden at once. The prepare call that follows then skips
    // subclassing because m_hWnd is already set.
    m_metronomeStop.SubclassDlgItem(IDC_TOOL_METRONOME_STOP, this);
    m_metronomeStop.ShowWindow(SW_HIDE);
    prepare(m_metronomeStop, IDC_TOOL_METRONOME_STOP, L"暂停");
    prepare(m_currentBeatPicture, IDC_TOOL_CURRENT_BEAT, L"");
    const std::wstring beat = m_skinFolder + kBeatPictures[0];
    m_currentBeatPicture.SetBitmaps(beat, beat, beat, beat);

    m_metronomeBackdrop.Load(m_skinFolder + L"节拍器底图.png");
    m_background.Load(m_skinFolder + L"工具底.png");

    // Marks the hide timer as stopped, so the first OnShowWindow or OnMouseLeave starts it.
    m_hideTimerId = -1;
    m_tempoSlider.SubclassDlgItem(IDC_TOOL_TEMPO_SLIDER, this);
    m_tempoSlider.SetRange(kTempoMin, kTempoMax, FALSE);
    // The last sent beat starts at index 0, so OnBeat sends a beat only after a change away from
    // index 0.
    m_lastSentBeat = 0;
    LayoutControls();

    // The inbox gets the bar's window and the drain callback. Received texts wait in it until
    // DrainMetronomeInbox applies them.
    m_inbox = std::make_unique<inclass::HandlerInbox>(m_hWnd, [this] { DrainMetronomeInbox(); });
    Client().RegisterHandler(&m_metronomeHandler, kMetronomeMsgType, 0);
    // The flag lets ReleaseRoomLinks unregister exactly once, although it runs from OnClose,
    // OnDestroy and the destructor.
    m_handlerRegistered = true;
    return TRUE;
}

// Only four role and mode pairs have a layout: (1,0), (1,1), (0,2) and (0,3). Any other pair gives
// None, and LayoutControls then leaves every control as it is.
TLiveRoomToolDialog::Layout TLiveRoomToolDialog::LayoutFor(int role, int mode)
{
    if (role == 1 && mode == 0)
        return Layout::TeacherLive;
    if (role == 1 && mode == 1)
        return Layout::TeacherRecording;
    if (role == 0 && mode == 2)
        return Layout::StudentLive;
    if (role == 0 && mode == 3)
        return Layout::OtherRecording;
    return Layout::None;
}

void TLiveRoomToolDialog::LoadLayoutPictures(Layout layout)
{
    const std::wstring& s = m_skinFolder;
    if (layout == Layout::StudentLive) {
        // Only a change repaints: the layout runs on every paint of the bar, and a repaint of these
        // buttons asks the bar for its background again.
        for (TButton* b : {&m_start, &m_end}) {
            if (b->m_fillFlag) {
                b->m_fillFlag = false;
                b->Invalidate();
            }
        }
        return;
    }
    // Each layout's pictures are loaded once per tool bar. The flag is indexed by the layout's
    // enum value, so later paints skip the file loads.
    bool& loaded = m_layoutPicturesLoaded[static_cast<size_t>(layout)];
    if (loaded)
        return;
    loaded = true;
    switch (layout) {
    case Layout::TeacherLive:
        m_start.SetBitmaps(s + L"开始上课.png", s + L"开始上课悬浮.png", s + L"开始上课点击.png", s + L"开始上课.png");
        m_end.SetBitmaps(s + L"正式下课.png", s + L"正式下课悬浮.png", s + L"正式下课点击.png", s + L"正式下课.png");
        break;
    case Layout::TeacherRecording:
        m_start.m_fillFlag = true;
        m_start.SetBitmaps(s + L"开始录制.png", s + L"开始录制-悬浮.png", s + L"开始录制-点击.png",
                           s + L"开始录制-不可用.png");
        m_end.m_fillFlag = false;
        m_end.SetBitmaps(s + L"录制终止.png", s + L"录制终止-悬浮.png", s + L"录制终止-点击.png",
                         s + L"录制终止-不可用.png");
        break;
    case Layout::OtherRecording:
        m_start.m_fillFlag = false;
        m_end.m_fillFlag = false;
        m_start.SetBitmaps(s + L"完成录制.png", s + L"完成录制悬浮.png", s + L"完成录制点击.png", s + L"完成录制.png");
        m_end.SetBitmaps(s + L"正在录制正常.png", s + L"正在录制悬浮.png", s + L"正在录制点击.png",
                         s + L"正在录制正常.png");
        break;
    default:
        break;
    }
}

void TLiveRoomToolDialog::LayoutControls()
{
    // A minimised bar, or one whose end button has no window yet, is not laid out.
    if (!HasWindow(*this) || IsIconic() || !HasWindow(m_end))
        return;
    const TRoomSession& session = TRoomSession::Instance();
    const Layout layout = LayoutFor(session.Role, session.Mode);
    if (layout == Layout::None)
        return;
    CRect c;
    GetClientRect(&c);
    // Top-row controls are offset from the client's top and bottom-row controls from its bottom,
    // so the beat row follows the bar's height.
    const int L = c.left, T = c.top, B = c.bottom;

    // Common to the four layouts.
    auto shown = [](CWnd& w, int x, int y, int width, int height) {
        Place(w, x, y, width, height);
        Show(w, true);
    };
    shown(m_tempoDown, L + 16, T + 8, 25, 23);
    shown(m_tempoSlider, L + 57, T + 13, 270, 16);
    shown(m_tempoUp, L + 343, T + 8, 25, 23);
    shown(m_currentBeatPicture, L + 67, B - 35, 44, 22);
    shown(m_beat24, L + 115, B - 39, 61, 32);
    shown(m_beat34, L + 180, B - 39, 61, 32);
    shown(m_beat44, L + 245, B - 39, 61, 32);
    shown(m_beat68, L + 310, B - 39, 61, 32);
    // Start and stop share one rectangle. ShowMetronomeButtons shows exactly one of them,
    // according to m_metronomeRunning.
    Place(m_metronomeStart, L + 380, T + 13, 92, 74);
    Place(m_metronomeStop, L + 380, T + 13, 92, 74);
    ShowMetronomeButtons(m_metronomeRunning == 1);
    if (m_volume)
        LayoutToolBarVolume(*m_volume, c);

    Place(m_answerCard, L + 500, T + 8, 84, 32);
    Show(m_answerCard, layout == Layout::TeacherLive);
    LoadLayoutPictures(layout);
    switch (layout) {
    case Layout::TeacherLive:
        shown(m_scoreCentre, L + 596, T + 8, 84, 32);
        shown(m_fullMetronome, L + 596, T + 60, 84, 32);
        shown(m_switchCourseware, L + 500, T + 60, 84, 32);
        // Start and end occupy the same place here. m_classIdleLive chooses which is visible: 1
        // shows start (before the class or after its end), and any other value shows end.
        Place(m_start, L + 700, B - 50, 115, 42);
        Place(m_end, L + 700, B - 50, 115, 42);
        Show(m_start, m_classIdleLive == 1);
        Show(m_end, m_classIdleLive != 1);
        break;
    case Layout::TeacherRecording:
        shown(m_scoreCentre, L + 500, T + 8, 84, 32);
        shown(m_fullMetronome, L + 596, T + 8, 84, 32);
        shown(m_switchCourseware, L + 500, T + 60, 84, 32);
        Place(m_start, L + 700, B - 40, 125, 30);
        Place(m_end, L + 700, B - 40, 58, 30);
        // Placed but not shown here; OnStartClass or OnRecordPause makes it visible.
        Place(m_recordPause, L + 763, B - 40, 55, 30);
        Show(m_start, m_classIdleRecording == 1);
        Show(m_end, m_classIdleRecording != 1);
        break;
    case Layout::StudentLive:
        shown(m_scoreCentre, L + 500, T + 60, 84, 32);
        shown(m_fullMetronome, L + 500, T + 8, 84, 32);
        Show(m_switchCourseware, false);
        Place(m_start, L + 700, B - 40, 55, 30);
        Place(m_end, L + 760, B - 40, 55, 30);
        Show(m_start, false);
        Show(m_end, false);
        break;
    case Layout::OtherRecording:
        shown(m_scoreCentre, L + 500, T + 8, 84, 32);
        shown(m_fullMetronome, L + 596, T + 8, 84, 32);
        Place(m_switchCourseware, L + 500, T + 60, 84, 32);
        Show(m_switchCourseware, false);
        Place(m_start, L + 700, B - 40, 55, 30);
        Place(m_end, L + 700, B - 40, 55, 30);
        // In this layout the pause button is always shown, independent of the class state.
        shown(m_recordPause, L + 760, B - 40, 55, 30);
        Show(m_start, m_classIdleRecording == 1);
        Show(m_end, m_classIdleRecording != 1);
        break;
    default:
        break;
    }
}

void TLiveRoomToolDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    // Without the bar's background picture the client is filled with a flat colour, and the
    // metronome backdrop is drawn over either one at (8, 3).
    if (!m_background.IsNull())
        m_background.Draw(&dc, client);
    else
        FillClient(*this, dc, RGB(41, 58, 76));
    if (!m_metronomeBackdrop.IsNull())
        m_metronomeBackdrop.Draw(&dc, 8, 3);
    LayoutControls();
}

void TLiveRoomToolDialog::OnSize(UINT type, int cx, int cy) { CDialogEx::OnSize(type, cx, cy); }

// ---- the class and the recording ---------------------------------------------------------------

void TLiveRoomToolDialog::OnStartClass()
{
    // Both idle flags drop to 0, so the next layout shows end instead of start in every teacher
    // and recording layout.
    m_classIdleRecording = 0;
    if (m_display != nullptr) {
        m_display->Pane().StartClass();
        // Set to 1 here and back to 0 when the hide timer hides the bar.
        m_display->m_toolBarFlag = 1;
        m_classStarted = 1;
    }
    m_classIdleLive = 0;
    Show(m_start, false);
    Show(m_end, true);
    Show(m_recordPause, true);
}

void TLiveRoomToolDialog::OnEndClass()
{
    TRoomSession& session = TRoomSession::Instance();
    // Only role 1 is asked to confirm. Its yes marks the session and the frame as ended before the
    // media stops.
    if (session.Role == 1) {
        if (MessageBox(m_hWnd, L"确定下课？", L"下课通知", MB_YESNO) != IDYES)
            return;
        session.ClassEnded = 1;
        if (m_display != nullptr && m_display->m_frame != nullptr)
            m_display->m_frame->NoteClassEnded();
    }
    if (m_display != nullptr) {
        // While the courseware view is still opening, the class is not ended: the busy notice
        // shows and the buttons stay as they are.
        if (m_display->m_courseBox.ViewOpening() == 1) {
            ShowCoursewareBusy(m_hWnd);
            return;
        }
        // Only a class that really ends offers the start again in the recording layouts.
        m_classIdleRecording = 1;
        m_display->Pane().StopMedia();
        // Posted rather than sent, so the frame's SC_CLOSE path (OnClose and the end of its modal
        // loop) runs after this handler has returned.
        if (CWnd* frame = m_display->GetParent())
            ::PostMessage(frame->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        m_classIdleRecording = 1;
    }
    m_classIdleLive = 1;
    Show(m_start, true);
    Show(m_end, false);
}

void TLiveRoomToolDialog::SetPauseButtonPictures(bool pause)
{
    // true gives the pause pictures and false the resume pictures. Each set has normal, hover,
    // pressed and disabled files with the suffixes "-悬浮", "-点击" and "-不可用".
    const std::wstring name = m_skinFolder + (pause ? L"录制暂停" : L"继续录制按钮");
    m_recordPause.SetBitmaps(name + L".png", name + L"-悬浮.png", name + L"-点击.png", name + L"-不可用.png");
}

void TLiveRoomToolDialog::OnRecordPause()
{
    if (m_display == nullptr)
        return;
    TSpeaker& publisher = m_display->Pane().Publisher();
    // The two flags always flip together. Running true pairs with an unpaused publisher and pause
    // pictures, so each click toggles both the capture and the picture.
    g_recordingRunning = !g_recordingRunning;
    publisher.SetPaused(!g_recordingRunning);
    g_pauseShown = !g_pauseShown;
    SetPauseButtonPictures(g_pauseShown);
    m_recordPause.Invalidate();
    Show(m_recordPause, true);
}

// ---- the room's tools --------------------------------------------------------------------------

void TLiveRoomToolDialog::OnAnswerCard()
{
    if (m_display == nullptr)
        return;
    // The second argument tells the answer card whether the session's role is 1. The display then
    // places the card.
    OpenToolBarAnswerCard(m_display, TRoomSession::Instance().Role == 1);
    m_display->PlaceAnswerCard();
}

void TLiveRoomToolDialog::OnScoreCentre()
{
    // The exchange page is only shown here; the frame's layout keeps its position.
    if (m_display == nullptr || m_display->m_frame == nullptr || !HasWindow(*m_display->m_frame))
        return;
    m_display->m_frame->ExchangePage().ShowWindow(SW_SHOW);
}

void TLiveRoomToolDialog::OnSwitchCourseware() { ForwardToPresentation(m_display, PresentationCall::Open); }

LRESULT TLiveRoomToolDialog::OnCoursewareReady(WPARAM, LPARAM)
{
    const TRoomSession& session = TRoomSession::Instance();
    // Only a role 1 session in mode 0 and room kind 0 makes the pane publish on a converted
    // presentation. Any other session ignores the message.
    if (session.Role == 1 && session.Mode == 0 && session.RoomKind == 0)
        ForwardToPresentation(m_display, PresentationCall::Ready);
    return 0;
}

// ---- the metronome -----------------------------------------------------------------------------

void TLiveRoomToolDialog::ShowMetronomeButtons(bool running)
{
    Show(m_metronomeStart, !running);
    Show(m_metronomeStop, running);
}

void TLiveRoomToolDialog::SetBeatPicture(int index)
{
    // An index outside the four pictures, such as -1 from BeatIndexOf, changes nothing.
    if (index < 0 || index >= static_cast<int>(kBeatPictures.size()))
        return;
    Show(m_currentBeatPicture, true);
    m_currentBeatPicture.SetWindowText(L"");
    m_currentBeatPicture.m_textColours = {kToolTextColour, kToolTextColour, kToolTextColour, kToolTextColour};
    const std::wstring picture = m_skinFolder + kBeatPictures[static_cast<size_t>(index)];
    m_currentBeatPicture.SetBitmaps(picture, picture, picture, picture);
    // The whole bar is invalidated, not just the picture button, so the bar's background under it
    // is drawn again.
    Invalidate();
}

bool TLiveRoomToolDialog::IsCurrentBeat(int numerator, int denominator) const
{
    // A pair that is not listed counts as index 0, so while the current beat is 0 such a message
    // is treated as the current beat and ignored.
    return std::max(BeatIndexOf(numerator, denominator), 0) == m_currentBeat;
}

void TLiveRoomToolDialog::OnBeat(int index)
{
    const BeatPair pair = kBeatPairs[static_cast<size_t>(index)];
    SetBeatPicture(index);
    m_currentBeat = index;
    // A beat is sent only when it differs from the last one sent, so clicking the same beat again
    // changes nothing in the room. Sending also needs role 1.
    if (m_lastSentBeat != index && TRoomSession::Instance().Role == 1) {
        m_lastSentBeat = index;
        SendBeat(pair.numerator, pair.denominator);
        // The students' metronomes take the tempo after the beat.
        std::this_thread::sleep_for(kBeatToTempoPause);
        SendFrequence();
    }
    m_metronome->Beat(pair.numerator, pair.denominator);
    // Any beat change shows the start button again, whether or not the local metronome was
    // running.
    m_metronomeRunning = 0;
    ShowMetronomeButtons(false);
}

void TLiveRoomToolDialog::ChangeTempo(int step)
{
    if (!m_tempoSlider.m_hWnd)
        return;
    const int position = m_tempoSlider.GetPos();
    // Up may ask for more than the range holds; the slider keeps its maximum.
    m_tempoSlider.SetPos(step < 0 ? std::max(position + step, kTempoMin) : std::min(position + step, 256));
    m_metronome->Tempo(m_tempoSlider.GetPos());
    // Sent for every role, unlike beat changes and slider releases.
    SendFrequence();
    m_tempoSlider.Invalidate();
}

void TLiveRoomToolDialog::OnTempoSliderReleased(NMHDR*, LRESULT* result)
{
    *result = 0;
    const int position = m_tempoSlider.GetPos();
    if (TRoomSession::Instance().Role == 1) {
        SendFrequence();
        std::this_thread::sleep_for(kBeatToTempoPause);
        // Clamped to 0 to 3 so the current beat always picks one of the four beat pairs, even
        // before any beat has been chosen.
        const BeatPair pair = kBeatPairs[static_cast<size_t>(std::clamp(m_currentBeat, 0, 3))];
        SendBeat(pair.numerator, pair.denominator);
    }
    m_metronome->Tempo(position);
    m_tempoSlider.Invalidate();
}

void TLiveRoomToolDialog::StartLocalMetronome()
{
    // Starts the metronome with its window hidden. OnShowMetronome is the only path shown here
    // that makes the window visible.
    m_metronome->Show(false);
    m_metronome->Start();
}

void TLiveRoomToolDialog::OnMetronomeOpen() { RunMetronome(true, TRoomSession::Instance().Role == 1); }

void TLiveRoomToolDialog::OnMetronomeClose() { RunMetronome(false, TRoomSession::Instance().Role == 1); }

void TLiveRoomToolDialog::RunMetronome(bool run, bool tellRoom)
{
    m_metronomeRunning = run ? 1 : 0;
    ShowMetronomeButtons(run);
    if (tellRoom) {
        TMetronomeOpen open;
        TMetronomeClose close;
        // Both message objects live on the stack, and the reference picks one of them. "5000"
        // marks running and "5001" stopped, and the receiving side tells them apart by this code.
        JMessageBase& message = run ? static_cast<JMessageBase&>(open) : close;
        message.MessageCode = run ? "5000" : "5001";
        message.Serialize();
        // Sent as the play kind, so the cache keeps only the latest open or close for members who
        // join later.
        SendToRoom(kPlayKind, message.text);
    }
    if (run)
        StartLocalMetronome();
    else
        m_metronome->Stop();
}

void TLiveRoomToolDialog::OnShowMetronome() { m_metronome->Show(true); }

void TLiveRoomToolDialog::SendBeat(int numerator, int denominator)
{
    TMetronomeSetParamBeat beat;
    beat.MessageCode = "5002";
    beat.Numerator = numerator;
    beat.Denominator = denominator;
    beat.Serialize();
    SendToRoom(kBeatKind, beat.text);
}

void TLiveRoomToolDialog::SendFrequence()
{
    TMetronomeSetParamFreqence tempo;
    tempo.MessageCode = "5003";
    // Without the slider's window the tempo is sent as 0.
    tempo.Frequence = m_tempoSlider.m_hWnd ? m_tempoSlider.GetPos() : 0;
    tempo.Serialize();
    SendToRoom(kTempoKind, tempo.text);
}

void TLiveRoomToolDialog::SendToRoom(int kind, std::string text)
{
    TRoomStateCache& cache = TRoomStateCache::Instance();
    // The cache keeps one message of each kind, overwritten by each send, before the text goes to
    // the room under kMetronomeMsgType and the session's room ID.
    if (kind == kBeatKind)
        cache.SetBeatMessage(text);
    else if (kind == kTempoKind)
        cache.SetFrequencyMessage(text);
    else
        cache.SetPlayMessage(text);
    RoomLinks().sendRoomMessage(kMetronomeMsgType, TRoomSession::Instance().GetRoomID(), text);
}

void TLiveRoomToolDialog::OnMetronomeMessage(const char* msg)
{
    if (msg == nullptr)
        return;
    // The text is copied, so the inbox owns it and no longer depends on the caller's buffer.
    std::string text(msg);
    if (inclass::HandlerInbox* inbox = m_inbox.get())
        inbox->Push(std::move(text), {});
}

void TLiveRoomToolDialog::DrainMetronomeInbox()
{
    if (!m_inbox)
        return;
    m_inbox->Drain([this](const inclass::HandlerInbox::Entry& entry) { ApplyMetronomeMessage(entry.text); });
}

void TLiveRoomToolDialog::ApplyMetronomeMessage(const std::string& text)
{
    TMetronomeParserMessage parser(text);
    std::string code;
    // A non-zero result from Parse means the text is not applied at all.
    if (parser.Parse(code) != 0) {
        LOG_WARN(kTag, "a metronome message that does not parse is ignored");
        return;
    }
    if (code == "5002") {
        // A beat that already matches is skipped, so an echoed or repeated beat does not reset the
        // picture or the metronome.
        if (IsCurrentBeat(parser.Numerator, parser.Denominator))
            return;
        const int index = BeatIndexOf(parser.Numerator, parser.Denominator);
        if (index >= 0) {
            m_currentBeat = index;
            SetBeatPicture(index);
        }
        m_metronome->Beat(parser.Numerator, parser.Denominator);
    } else if (code == "5003") {
        // Without the slider's window only the metronome takes the tempo.
        if (m_tempoSlider.m_hWnd) {
            m_tempoSlider.SetPos(parser.Frequence);
            m_tempoSlider.Invalidate();
        }
        m_metronome->Tempo(parser.Frequence);
    } else if (code == "5000" || code == "5001") {
        // Passes false so a received open or close runs locally but is not sent back to the room.
        RunMetronome(code == "5000", false);
    }
}

// ---- the window and its hiding -----------------------------------------------------------------

void TLiveRoomToolDialog::ReleaseRoomLinks()
{
    // Safe to repeat: the handler flag makes the unregister happen once, and the metronome window
    // and inbox are closed on each call.
    if (m_metronome)
        m_metronome->Close();
    if (m_handlerRegistered) {
        Client().UnregisterHandler(&m_metronomeHandler, kMetronomeMsgType);
        m_handlerRegistered = false;
    }
    if (m_inbox)
        m_inbox->Close();
}

void TLiveRoomToolDialog::OnClose()
{
    // Stops the hide timer first, so no tick runs against a closing bar.
    if (m_hideTimerId >= 0)
        KillTimer(kHideTimer);
    m_hideTimerId = -1;
    ReleaseRoomLinks();
    CDialogEx::OnClose();
}

void TLiveRoomToolDialog::OnDestroy()
{
    CDialogEx::OnDestroy();
    // Runs after the default destroy, and again in the destructor; the registration flag keeps
    // these calls from unregistering twice.
    ReleaseRoomLinks();
}

void TLiveRoomToolDialog::HideVolumePopups()
{
    if (m_volume)
        HideToolBarVolumePopups(*m_volume);
}

bool TLiveRoomToolDialog::PointerOnVolumePopup(const CPoint& cursor) const
{
    return m_volume && ToolBarVolumePopupHolds(*m_volume, cursor);
}

void TLiveRoomToolDialog::OnLButtonDown(UINT flags, CPoint point)
{
    CDialogEx::OnLButtonDown(flags, point);
    // A click on the bar's own background (not on a control) closes any open volume pop-up.
    HideVolumePopups();
}

void TLiveRoomToolDialog::OnMouseMove(UINT flags, CPoint point)
{
    // TrackMouseEvent reports one leave per request. The flag keeps moves from asking again until
    // OnMouseLeave clears it.
    if (!m_trackingArmed) {
        TRACKMOUSEEVENT request;
        request.dwFlags = TME_HOVER | TME_LEAVE;
        request.hwndTrack = m_hWnd;
        request.dwHoverTime = 0;
        m_trackingArmed = ::TrackMouseEvent(&request) != FALSE;
    }
    CDialogEx::OnMouseMove(flags, point);
}

void TLiveRoomToolDialog::OnMouseLeave()
{
    CPoint cursor;
    CRect window;
    GetWindowRect(&window);
    // The pointer is really off the bar, or its position is unknown, so the 2 s count starts now.
    if (!::GetCursorPos(&cursor) || !window.PtInRect(cursor)) {
        m_pointerOnControl = false;
        m_hideTimerId = 0;
        SetTimer(kHideTimer, kHideTimerPeriodMs);
        m_leaveTime = m_ticks->Now();
    } else if (m_hideTimerId < 0) {
        m_pointerOnControl = true;
        m_hideTimerId = 0;
        SetTimer(kHideTimer, kHideTimerPeriodMs);
    }
    // Cleared so the next move over the bar asks for a new leave notice.
    m_trackingArmed = false;
}

void TLiveRoomToolDialog::OnKillFocus(CWnd* newFocus)
{
    CDialogEx::OnKillFocus(newFocus);
    // Restarts the 2 s count from the loss of focus. If the timer is not running, this alone hides
    // nothing.
    m_leaveTime = m_ticks->Now();
}

// However the bar was shown (the pointer at the area's bottom edge, moves over the media pane or
// the courseware), it hides by its timer: 2 s after the pointer is off it, even when the pointer
// never comes onto it and so never leaves it.
void TLiveRoomToolDialog::OnShowWindow(BOOL show, UINT status)
{
    CDialogEx::OnShowWindow(show, status);
    // A hide or a timer that is already running leaves things as they are.
    if (!show || m_hideTimerId >= 0)
        return;
    // Treated as if on the bar, so the first tick that finds the pointer elsewhere starts the 2 s
    // count.
    m_pointerOnControl = true;
    m_hideTimerId = 0;
    SetTimer(kHideTimer, kHideTimerPeriodMs);
}

void TLiveRoomToolDialog::OnTimer(UINT_PTR id)
{
    if (id != kHideTimer) {
        CDialogEx::OnTimer(id);
        return;
    }
    CPoint cursor;
    const bool cursorKnown = ::GetCursorPos(&cursor) != FALSE;
    // A volume pop-up in use keeps the bar (and so itself) up; the 2 s count from when the pointer
    // last was over it.
    if (cursorKnown && PointerOnVolumePopup(cursor)) {
        m_leaveTime = m_ticks->Now();
        return;
    }
    // The pointer on the bar (or on one of its controls, where the bar sees no moves) keeps it up;
    // the 2 s count from the tick that first finds it off the bar.
    CRect window;
    GetWindowRect(&window);
    if (cursorKnown && window.PtInRect(cursor)) {
        m_pointerOnControl = true;
        return;
    }
    if (m_pointerOnControl) {
        m_pointerOnControl = false;
        m_leaveTime = m_ticks->Now();
    }
    // Example: leaving at tick 1000, a tick at 2990 gives 1990 and keeps the bar up; a tick at
    // 3010 gives 2010, which is over 2000, so the bar hides.
    if (static_cast<std::uint32_t>(m_ticks->Now() - m_leaveTime) <= kHideAfterMs)
        return;
    // Stops the timer and marks it stopped, so the next show or leave starts a fresh count.
    KillTimer(kHideTimer);
    m_hideTimerId = -1;
    ShowWindow(SW_HIDE);
    HideVolumePopups();
    if (m_display != nullptr)
        m_display->m_toolBarFlag = 0;
}
