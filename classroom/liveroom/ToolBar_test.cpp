// The live room's tool bar driven headless: its four layouts, the start and end of the class with
// the teacher's answer and a busy courseware view, the metronome's beat, tempo, start and stop as
// the room and the local program see them, the messages a student's bar follows, the recording's
// pause, and the bar hiding itself on an injected clock.
#include "classroom/liveroom/TPlayDispalyDialog.h"
#include "classroom/liveroom/testing/BusyCourseware.h"
#include "im/inclass/JMessageBase.h"
#include "im/inclass/TRoomStateCache.h"
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/MessageBody.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace melno::resources;
using melno::ui::Kit;

namespace {

// Runs the window messages still pending, so posted work such as the handler's queued texts has
// happened before a check.
void Pump() { Kit::ProcessPendingMessages(); }

// The control's own visibility (the bar itself may be hidden).
bool Visible(CWnd& control) { return control.m_hWnd && (control.GetStyle() & WS_VISIBLE) != 0; }

// What the local metronome program was told, one line a command.
class RecordedMetronome : public IToolBarMetronome {
public:
    // The log belongs to the fixture, which outlives every bar that holds this object.
    explicit RecordedMetronome(std::vector<std::string>* log)
        : m_log(log)
    {
    }
    void Show(bool show) override { m_log->push_back(show ? "show" : "hide"); }
    void Start() override { m_log->push_back("start"); }
    void Stop() override { m_log->push_back("stop"); }
    // One line a beat as "beat n/d", the form the expected lists spell out, e.g. "beat 3/4".
    void Beat(int n, int d) override { m_log->push_back("beat " + std::to_string(n) + "/" + std::to_string(d)); }
    void Tempo(int bpm) override { m_log->push_back("tempo " + std::to_string(bpm)); }
    void Close() override { m_log->push_back("close"); }

private:
    std::vector<std::string>* m_log;
};

// The payloads as the message classes write them.
std::string BeatText(int n, int d)
{
    // Expected payloads come from the same message class and Serialize, so comparisons with what
    // the bar sent match byte for byte.
    TMetronomeSetParamBeat beat;
    beat.MessageCode = "5002";
    beat.Numerator = n;
    beat.Denominator = d;
    beat.Serialize();
    return beat.text;
}
std::string TempoText(int bpm)
{
    TMetronomeSetParamFreqence tempo;
    tempo.MessageCode = "5003";
    tempo.Frequence = bpm;
    tempo.Serialize();
    return tempo.text;
}
std::string CodeText(const char* code)
{
    JMessageBase message;
    message.MessageCode = code;
    message.Serialize();
    return message.text;
}
// Bare messages carrying only a code: a metronome start click sends the first, a stop click the
// second.
const std::string kOpenText = CodeText("5000");
const std::string kCloseText = CodeText("5001");

class ToolBar : public testing::Test {
protected:
    static void SetUpTestSuite() { melno::resources::RegisterProgramResources(); }
    void SetUp() override
    {
        // Drains messages left over by an earlier test before the scripted provider and links are
        // hooked in.
        Pump();
        melno::ui::DialogService::SetProvider(&provider);
        LiveRoomLinks links;
        // Each room message is logged as "type room text", so "34 r1 ..." reads as type 34 to room
        // r1.
        links.sendRoomMessage = [this](int type, const std::string& room, const std::string& text) {
            sent.push_back(std::to_string(type) + " " + room + " " + text);
        };
        SetLiveRoomLinks(links);
        TRoomSession& s = TRoomSession::Instance();
        s.UserRoomID = "r1";
        s.ClassEnded = 0;
        // Default session: teacher in mode 0; tests that need another role or mode call Session
        // again before building a bar.
        Session(1, 0);
    }
    void TearDown() override
    {
        // Drains what is still posted while the provider and links are set, then unhooks them so
        // no later call writes into this fixture's vectors.
        Pump();
        melno::ui::DialogService::SetProvider(nullptr);
        ResetLiveRoomLinks();
    }
    static void Session(int role, int mode, int kind = 0)
    {
        TRoomSession& s = TRoomSession::Instance();
        s.Role = role;
        s.Mode = mode;
        s.RoomKind = kind;
    }
    // A tool bar on its own (no display area), 840 x 100 away from the screen's corner.
    std::unique_ptr<TLiveRoomToolDialog> MakeBar()
    {
        auto bar = std::make_unique<TLiveRoomToolDialog>();
        // Set before Create so the bar uses the fixture's client, the recording metronome and the
        // manual clock from its first message.
        bar->m_client = &client;
        bar->m_metronome = std::make_unique<RecordedMetronome>(&metronome);
        bar->m_ticks = &ticks;
        EXPECT_TRUE(bar->Create(IDD_LIVEROOM_TOOL, nullptr));
        // The fixed 840 x 100 size is what the expected rectangles assume; LayoutControls places
        // the controls for it.
        bar->MoveWindow(300, 400, 840, 100, TRUE);
        bar->LayoutControls();
        return bar;
    }
    // SendMessage runs the bar's command handler synchronously, so effects are visible on the next
    // line.
    static void Click(CWnd& bar, UINT id) { bar.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    // Client coordinates of the bar; a missing control gives an empty rectangle, so the
    // expectation fails instead of crashing.
    static CRect RectOf(CWnd& bar, UINT id)
    {
        CRect r;
        CWnd* control = bar.GetDlgItem(id);
        if (!control)
            return r;
        control->GetWindowRect(&r);
        bar.ScreenToClient(&r);
        return r;
    }
    static bool Shown(CWnd& bar, UINT id)
    {
        CWnd* control = bar.GetDlgItem(id);
        return control && Visible(*control);
    }

    melno::ui::ScriptedDialogProvider provider;
    CXMPPClient client;
    platform::ManualTickSource ticks{1000};
    std::vector<std::string> sent;
    std::vector<std::string> metronome;
};

// ---- layouts -----------------------------------------------------------------------------------

TEST_F(ToolBar, FourLayoutsByRoleAndMode)
{
    struct Place {
        UINT id;
        CRect rect;
        bool shown;
    };
    struct Case {
        int role, mode;
        std::vector<Place> places;
    };
    // The bar's height from MakeBar; bottom-row rectangles are written relative to it.
    const int B = 100;
    const std::vector<Case> cases = {
        {1, 0, {{IDC_TOOL_ANSWER_CARD, {500, 8, 584, 40}, true}, {IDC_TOOL_SCORE_CENTRE, {596, 8, 680, 40}, true},
                {IDC_TOOL_FULL_METRONOME, {596, 60, 680, 92}, true}, {IDC_TOOL_SWITCH_COURSEWARE, {500, 60, 584, 92}, true},
                {IDC_TOOL_START_CLASS, {700, B - 50, 815, B - 8}, true}, {IDC_TOOL_END_CLASS, {700, B - 50, 815, B - 8}, false}}},
        {1, 1, {{IDC_TOOL_ANSWER_CARD, {500, 8, 584, 40}, false}, {IDC_TOOL_SCORE_CENTRE, {500, 8, 584, 40}, true},
                {IDC_TOOL_FULL_METRONOME, {596, 8, 680, 40}, true}, {IDC_TOOL_SWITCH_COURSEWARE, {500, 60, 584, 92}, true},
                {IDC_TOOL_START_CLASS, {700, B - 40, 825, B - 10}, true}, {IDC_TOOL_END_CLASS, {700, B - 40, 758, B - 10}, false},
                {IDC_TOOL_RECORD_PAUSE, {763, B - 40, 818, B - 10}, false}}},
        {0, 2, {{IDC_TOOL_ANSWER_CARD, {500, 8, 584, 40}, false}, {IDC_TOOL_SCORE_CENTRE, {500, 60, 584, 92}, true},
                {IDC_TOOL_FULL_METRONOME, {500, 8, 584, 40}, true}, {IDC_TOOL_START_CLASS, {700, B - 40, 755, B - 10}, false},
                {IDC_TOOL_END_CLASS, {760, B - 40, 815, B - 10}, false}}},
        {0, 3, {{IDC_TOOL_ANSWER_CARD, {500, 8, 584, 40}, false}, {IDC_TOOL_SCORE_CENTRE, {500, 8, 584, 40}, true},
                {IDC_TOOL_FULL_METRONOME, {596, 8, 680, 40}, true}, {IDC_TOOL_SWITCH_COURSEWARE, {500, 60, 584, 92}, false},
                {IDC_TOOL_START_CLASS, {700, B - 40, 755, B - 10}, true}, {IDC_TOOL_END_CLASS, {700, B - 40, 755, B - 10}, false},
                {IDC_TOOL_RECORD_PAUSE, {760, B - 40, 815, B - 10}, true}}},
    };
    // Common to all four.
    const std::vector<Place> common = {
        {IDC_TOOL_TEMPO_DOWN, {16, 8, 41, 31}, true},        {IDC_TOOL_TEMPO_SLIDER, {57, 13, 327, 29}, true},
        {IDC_TOOL_TEMPO_UP, {343, 8, 368, 31}, true},        {IDC_TOOL_CURRENT_BEAT, {67, B - 35, 111, B - 13}, true},
        {IDC_TOOL_BEAT_24, {115, B - 39, 176, B - 7}, true}, {IDC_TOOL_BEAT_68, {310, B - 39, 371, B - 7}, true},
        {IDC_TOOL_METRONOME_START, {380, 13, 472, 87}, true}, {IDC_TOOL_METRONOME_STOP, {380, 13, 472, 87}, false},
        {IDC_TOOL_LEVEL_METER, {776, 8, 828, 43}, true},     {IDC_SPEAKER_NORMAL, {}, true},
    };
    // Each case builds its own bar after setting the session, because the bar chooses its layout
    // from role and mode.
    for (const Case& c : cases) {
        Session(c.role, c.mode);
        auto bar = MakeBar();
        const std::string label = "role " + std::to_string(c.role) + " mode " + std::to_string(c.mode);
        for (const Place& p : c.places) {
            EXPECT_EQ(RectOf(*bar, p.id), p.rect) << label << " control " << p.id;
            EXPECT_EQ(Shown(*bar, p.id), p.shown) << label << " control " << p.id;
        }
        for (const Place& p : common) {
            // The speaker panel has no fixed expected rectangle, so it is skipped.
            if (p.id == IDC_SPEAKER_NORMAL)
                continue;
            EXPECT_EQ(RectOf(*bar, p.id), p.rect) << label << " control " << p.id;
            EXPECT_EQ(Shown(*bar, p.id), p.shown) << label << " control " << p.id;
        }
        // Image buttons draw their pictures, never the template's caption ("RecordPuase", "Re...").
        for (UINT id : {IDC_TOOL_RECORD_PAUSE, IDC_TOOL_START_CLASS, IDC_TOOL_END_CLASS, IDC_TOOL_ANSWER_CARD,
                        IDC_TOOL_METRONOME_STOP, IDC_TOOL_CURRENT_BEAT})
            EXPECT_EQ(bar->GetDlgItem(int(id))->GetWindowText(), L"") << label << " control " << id;
        // Every one of the four layouts creates the volume panels.
        ASSERT_NE(bar->m_volume, nullptr);
        // The layout's own start picture loaded on the first layout (none for a student's).
        EXPECT_EQ(bar->m_start.m_images[0].IsNull(), false) << label;
        // The expression comes down to role == 1: true for both teacher cases, false for both
        // student cases.
        EXPECT_EQ(bar->m_start.m_fillFlag, c.role == 1 && c.mode == 1 ? true : c.role == 1) << label;
    }
    // Another role and mode places nothing.
    EXPECT_EQ(TLiveRoomToolDialog::LayoutFor(1, 2), TLiveRoomToolDialog::Layout::None);
    EXPECT_EQ(TLiveRoomToolDialog::LayoutFor(0, 0), TLiveRoomToolDialog::Layout::None);
}

TEST_F(ToolBar, StartAndEndOfTheClass)
{
    struct Case {
        const char* name;
        int answer;
        bool busy;
        unsigned char idleLive, idleRecording, classEnded;
    };
    const Case cases[] = {
        {"no", IDNO, false, 0, 0, 0},
        {"yes", IDYES, false, 1, 1, 1},
        // A busy courseware view keeps the class going in both layouts.
        {"busy", IDYES, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        // A "yes" case sets ClassEnded, so each case starts from 0 again.
        TRoomSession::Instance().ClassEnded = 0;
        TPlayDispalyDialog display;
        ASSERT_TRUE(display.Create(IDD_PLAY_DISPLAY, nullptr));
        TLiveRoomToolDialog& bar = display.m_toolBar;
        bar.m_metronome = std::make_unique<RecordedMetronome>(&metronome);
        // Started without the pane's media: the buttons and the bytes as a start leaves them.
        bar.m_display = nullptr;
        Click(bar, IDC_TOOL_START_CLASS);
        bar.m_display = &display;
        EXPECT_TRUE(Visible(bar.m_end)) << c.name;
        EXPECT_TRUE(Visible(bar.m_recordPause)) << c.name;
        std::optional<melno::test::BusyCourseware> busy;
        // The busy view sits on the display's courseware view and uses the scripted provider for
        // its own box.
        if (c.busy)
            busy.emplace(display.m_courseBox.Display(), provider);
        // Scripted answer to the end's confirmation box.
        provider.AnswerMessageBox(c.answer);
        Click(bar, IDC_TOOL_END_CLASS);
        // The busy view is released right after the end click, before the bytes and buttons are
        // checked.
        busy.reset();
        EXPECT_EQ(bar.m_classIdleLive, c.idleLive) << c.name;
        EXPECT_EQ(bar.m_classIdleRecording, c.idleRecording) << c.name;
        EXPECT_EQ(TRoomSession::Instance().ClassEnded, c.classEnded) << c.name;
        EXPECT_EQ(Visible(bar.m_start), c.idleLive == 1) << c.name;
        display.DestroyWindow();
        Pump();
    }
    // Of all three cases only the busy one shows the busy notice with the program's caption,
    // exactly once.
    int busy = 0;
    for (const auto& box : provider.MessageBoxes())
        busy += box.text == L"正在打开课件，请稍后关闭" && box.caption == L"Kelvaro-Melno";
    EXPECT_EQ(busy, 1);
}

// ---- the metronome -----------------------------------------------------------------------------

TEST_F(ToolBar, TeacherBeatChanges)
{
    auto bar = MakeBar();
    bar->m_tempoSlider.SetPos(100);
    // Trace: start sends open; the first 2/4 equals the beat last sent, so only the program hears
    // it; 3/4 sends the beat then the tempo 100; the second start sends open again; the repeated
    // 3/4 sends nothing, yet the program hears it.
    Click(*bar, IDC_TOOL_METRONOME_START);
    // The first 2/4 of a class sends nothing: it is the beat last sent.
    Click(*bar, IDC_TOOL_BEAT_24);
    Click(*bar, IDC_TOOL_BEAT_34);
    Click(*bar, IDC_TOOL_METRONOME_START);
    Click(*bar, IDC_TOOL_BEAT_34);
    EXPECT_EQ(sent, (std::vector<std::string>{"34 r1 " + kOpenText, "34 r1 " + BeatText(3, 4), "34 r1 " + TempoText(100),
                                              "34 r1 " + kOpenText}));
    // Each start shows up as "hide" then "start"; the beat change stops the running flag without a
    // "stop" to the program.
    EXPECT_EQ(metronome, (std::vector<std::string>{"hide", "start", "beat 2/4", "beat 3/4", "hide", "start", "beat 3/4"}));
    // The beat's command left the metronome stopped.
    EXPECT_EQ(bar->m_metronomeRunning, 0);
    EXPECT_TRUE(Visible(bar->m_metronomeStart));
    EXPECT_FALSE(Visible(bar->m_metronomeStop));
    // 1 after 3/4; the student test ends on 2/4 with 0.
    EXPECT_EQ(bar->m_currentBeat, 1);
    // Late joiners get the last of each.
    EXPECT_EQ(TRoomStateCache::Instance().GetBeatMessage(), BeatText(3, 4));
    EXPECT_EQ(TRoomStateCache::Instance().GetFrequencyMessage(), TempoText(100));
    EXPECT_EQ(TRoomStateCache::Instance().GetPlayMessage(), kOpenText);
    Click(*bar, IDC_TOOL_METRONOME_STOP);
    EXPECT_EQ(sent.back(), "34 r1 " + kCloseText);
    EXPECT_EQ(metronome.back(), "stop");
    // Destroying the bar empties the cached play message.
    bar.reset();
    EXPECT_EQ(TRoomStateCache::Instance().GetPlayMessage(), "");
}

TEST_F(ToolBar, TempoButtonsHoldTheRange)
{
    struct Case {
        int role;
        int from;
        UINT button;
        int to;
    };
    // Each button moves the tempo by 20 within 60..240: 70 down gives 60, 60 down stays 60, 230 up
    // gives 240, 100 up gives 120.
    const Case cases[] = {
        {1, 70, IDC_TOOL_TEMPO_DOWN, 60}, {1, 60, IDC_TOOL_TEMPO_DOWN, 60}, {1, 230, IDC_TOOL_TEMPO_UP, 240},
        {1, 240, IDC_TOOL_TEMPO_UP, 240}, {1, 100, IDC_TOOL_TEMPO_UP, 120},
        // A student's tempo still goes to the room (the others drop it).
        {0, 100, IDC_TOOL_TEMPO_DOWN, 80},
    };
    for (const Case& c : cases) {
        // A student gets mode 2, since student layouts exist only for modes 2 and 3.
        Session(c.role, c.role == 1 ? 0 : 2);
        auto bar = MakeBar();
        bar->m_tempoSlider.SetPos(c.from);
        // Cleared after MakeBar so only the click's own output is compared.
        sent.clear();
        metronome.clear();
        Click(*bar, c.button);
        EXPECT_EQ(bar->m_tempoSlider.GetPos(), c.to) << c.from;
        EXPECT_EQ(metronome, std::vector<std::string>{"tempo " + std::to_string(c.to)}) << c.from;
        EXPECT_EQ(sent, std::vector<std::string>{"34 r1 " + TempoText(c.to)}) << c.from;
    }
}

TEST_F(ToolBar, SliderReleaseSendsTheTempoThenTheCurrentBeat)
{
    for (int role : {1, 0}) {
        Session(role, role == 1 ? 0 : 2);
        auto bar = MakeBar();
        // Sets the current beat to 6/8 before the logs are cleared.
        Click(*bar, IDC_TOOL_BEAT_68);
        bar->m_tempoSlider.SetPos(150);
        sent.clear();
        metronome.clear();
        // The trackbar's release notification built by hand, as the slider sends it when the user
        // lets go.
        NMHDR header{bar->m_tempoSlider.m_hWnd, IDC_TOOL_TEMPO_SLIDER, NM_RELEASEDCAPTURE};
        bar->SendMessage(WM_NOTIFY, IDC_TOOL_TEMPO_SLIDER, reinterpret_cast<LPARAM>(&header));
        // A teacher sends the tempo then the current beat; a student sends nothing, while the
        // program hears the tempo in both roles.
        const std::vector<std::string> room =
            role == 1 ? std::vector<std::string>{"34 r1 " + TempoText(150), "34 r1 " + BeatText(6, 8)}
                      : std::vector<std::string>{};
        EXPECT_EQ(sent, room) << role;
        EXPECT_EQ(metronome, std::vector<std::string>{"tempo 150"}) << role;
    }
}

TEST_F(ToolBar, StudentFollowsTheTeachersMetronome)
{
    Session(0, 2);
    auto bar = MakeBar();
    const std::string texts[] = {BeatText(3, 4), BeatText(3, 4), TempoText(130), kOpenText, "not json",
                                 BeatText(5, 4), BeatText(2, 4), kCloseText};
    // From the receive thread, through the registered handler.
    std::thread receiver([&] {
        for (const std::string& text : texts)
            client.DispatchToHandlers(false, WriteMessageBody(text, 34));
    });
    receiver.join();
    // Seven program lines are expected; the five-second limit keeps a lost message from hanging
    // the test.
    ASSERT_TRUE(Kit::RunUntil([&] { return metronome.size() >= 7; }, 5s));
    Pump();
    // The second 3/4 is the current beat; 5/4 is no known pair, so the picture stays on 3/4 but the
    // program hears it; the text that does not parse changes nothing.
    EXPECT_EQ(metronome, (std::vector<std::string>{"beat 3/4", "tempo 130", "hide", "start", "beat 5/4", "beat 2/4",
                                                   "stop"}));
    EXPECT_EQ(bar->m_currentBeat, 0);
    EXPECT_EQ(bar->m_tempoSlider.GetPos(), 130);
    EXPECT_EQ(bar->m_metronomeRunning, 0);
    EXPECT_TRUE(Visible(bar->m_metronomeStart));
    // A student's bar sends nothing to the room while following.
    EXPECT_TRUE(sent.empty());

    // A teacher's bar ignores the room's metronome messages.
    bar.reset();
    metronome.clear();
    Session(1, 0);
    auto teacher = MakeBar();
    // Dispatched on this thread, yet still queued, so Pump applies it before the check.
    client.DispatchToHandlers(false, WriteMessageBody(kOpenText, 34));
    Pump();
    EXPECT_TRUE(metronome.empty());
    // Closing the bar closes the program (again on its destruction: then there is none).
    teacher->SendMessage(WM_CLOSE);
    ASSERT_FALSE(metronome.empty());
    EXPECT_EQ(metronome.front(), "close");
}

// ---- the recording's pause ---------------------------------------------------------------------

TEST_F(ToolBar, RecordPauseStopsAndRestoresDelivery)
{
    // Teacher in mode 1, the layout with the recording's pause; room 0 has a desktop source, room
    // 1 has none.
    Session(1, 1);
    for (int room = 0; room < 2; ++room) {
        TPlayDispalyDialog display;
        ASSERT_TRUE(display.Create(IDD_PLAY_DISPLAY, nullptr));
        TLiveRoomToolDialog& bar = display.m_toolBar;
        // A new bar starts unpaused, even after a room whose recording ended paused.
        EXPECT_TRUE(TLiveRoomToolDialog::RecordingRunning()) << room;
        EXPECT_TRUE(TLiveRoomToolDialog::PauseShown()) << room;
        TSpeaker& publisher = display.Pane().Publisher();
        publisher.SetDesktopSource(room == 0);
        publisher.Microphone().SetDelivery(true);
        publisher.Desktop().SetDelivery(true);
        Click(bar, IDC_TOOL_RECORD_PAUSE);
        EXPECT_FALSE(publisher.Microphone().Delivery()) << room;
        // Without a desktop source the pause leaves the desktop's delivery as it was.
        EXPECT_EQ(publisher.Desktop().Delivery(), room != 0) << room; // no desktop source: untouched
        EXPECT_FALSE(TLiveRoomToolDialog::PauseShown());
        EXPECT_TRUE(Visible(bar.m_recordPause));
        if (room == 0) {
            // A second click resumes both deliveries and shows the pause picture again.
            Click(bar, IDC_TOOL_RECORD_PAUSE);
            EXPECT_TRUE(publisher.Microphone().Delivery());
            EXPECT_TRUE(publisher.Desktop().Delivery());
            EXPECT_TRUE(TLiveRoomToolDialog::PauseShown());
            // Paused again: the room ends paused.
            Click(bar, IDC_TOOL_RECORD_PAUSE);
        }
        display.DestroyWindow();
        Pump();
    }
}

// ---- hiding by itself --------------------------------------------------------------------------

TEST_F(ToolBar, HidesTwoSecondsAfterTheLastLeave)
{
    struct Case {
        std::uint32_t start;
        bool focusLossLater;
    };
    // Across the tick count's wrap-around too.
    for (const Case c : {Case{1000, false}, Case{0xFFFFFC00u, false}, Case{1000, true}}) {
        TPlayDispalyDialog display;
        ASSERT_TRUE(display.Create(IDD_PLAY_DISPLAY, nullptr));
        TLiveRoomToolDialog& bar = display.m_toolBar;
        bar.m_ticks = &ticks;
        ticks.Set(c.start);
        bar.MoveWindow(300, 400, 840, 100, TRUE);
        bar.ShowWindow(SW_SHOW);
        // Marks the bar as shown by the display, so the hide can be seen clearing it.
        display.m_toolBarFlag = 1;
        bar.SendMessage(WM_MOUSELEAVE);
        // Leaving records timer id 0; the hide itself runs from WM_TIMER on the injected clock.
        EXPECT_EQ(bar.m_hideTimerId, 0);
        ticks.Advance(1500);
        // The mouse came back, or the bar lost the focus: only the focus loss starts the 2 s again.
        if (c.focusLossLater)
            bar.SendMessage(WM_KILLFOCUS);
        else
            bar.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
        ticks.Advance(500);
        // Sent with id 0, the id the leave recorded; 2000 ticks after the leave the bar is still
        // shown.
        bar.SendMessage(WM_TIMER, 0);
        EXPECT_TRUE(bar.IsWindowVisible()) << c.start;
        ticks.Advance(1);
        // At 2001 ticks past the leave the bar hides, unless the focus loss restarted the count.
        bar.SendMessage(WM_TIMER, 0);
        EXPECT_EQ(bar.IsWindowVisible() != FALSE, c.focusLossLater) << c.start;
        if (c.focusLossLater) {
            // Now 2001 ticks past the focus loss, so this bar hides too.
            ticks.Advance(1500);
            bar.SendMessage(WM_TIMER, 0);
            EXPECT_FALSE(bar.IsWindowVisible());
        }
        EXPECT_EQ(display.m_toolBarFlag, 0) << c.start;
        // After hiding, the timer id is -1 and the display's flag is back to 0.
        EXPECT_EQ(bar.m_hideTimerId, -1) << c.start;
        display.DestroyWindow();
        Pump();
    }
}

} // namespace
