// The live room driven headless: the frame's layout and panels, who gets a device check, the close
// paths with the teacher's leave box, the media pane's start for every kind of participant, what the
// pane's end tells the room, recording names, stale player reports, and the capture rectangle.
#include "Capture/devices/CaptureSettings.h"
#include "Capture/devices/DeviceSets.h"
#include "classroom/liveroom/TLiveRoomDialog.h"
#include "classroom/liveroom/testing/BusyCourseware.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "runtime/Registry.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using melno::ui::Kit;

namespace {

// Runs the messages already posted, so that work queued by window creation, moves or an earlier
// test finishes before the next check.
void Pump() { Kit::ProcessPendingMessages(); }

// What the room's windows sent out, through the service table.
struct Sent {
    // Message types and payloads are pushed together, so texts[i] belongs to messages[i].
    std::vector<int> messages;       // room message types
    std::vector<std::string> texts;  // their payloads
    // Counts calls; the room argument is ignored.
    int leaveNotices = 0;
    std::vector<std::string> entered; // rooms joined anew
    std::vector<JournalCall> journal;
    // One entry per recordingStarted call, the two arguments joined, so two starts in one room
    // give two equal entries.
    std::vector<std::string> recordings; // folder + name of each recording start
};

// In-memory capture settings. Each save is appended to its saved list and also becomes the current
// name, so later reads see it; saves always report success.
class FakeSettings : public ICaptureSettings {
public:
    int GetMicVol() override { return 100; }
    std::string GetCurrentMicName() override { return mic; }
    std::string GetCurrentVideoName() override { return video; }
    // The comma operator records the name, makes it current, then yields true.
    bool SaveCurrentMicName(const std::string& name) override { return savedMic.push_back(name), mic = name, true; }
    bool SaveCurrentVideoName(const std::string& name) override
    {
        return savedVideo.push_back(name), video = name, true;
    }
    std::string mic, video;
    std::vector<std::string> savedMic, savedVideo;
};

// Copied by Session into TRoomSession's Role, Mode and RoomKind. The tests write them as {role,
// mode, kind}, so {1, 0, 1} is role 1, mode 0, kind 1.
struct SessionValues {
    int role, mode, kind;
};

class LiveRoom : public testing::Test {
protected:
    // Resources are registered once for the suite, before any test creates a window from a dialog
    // template.
    static void SetUpTestSuite() { melno::resources::RegisterProgramResources(); }
    void SetUp() override
    {
        // Messages left by an earlier test are run before this test's provider and service table
        // are installed.
        Pump();
        melno::ui::DialogService::SetProvider(&provider);
        // Every lambda captures this, so TearDown must reset the table before the fixture goes.
        // recordingLength stays empty and SetLiveRoomLinks makes it a no-op.
        LiveRoomLinks links;
        links.sendRoomMessage = [this](int type, const std::string&, const std::string& text) {
            sent.messages.push_back(type);
            sent.texts.push_back(text);
        };
        links.sendRoomLeaveNotice = [this](const std::string&) { ++sent.leaveNotices; };
        links.enterRoom = [this](const std::string& room) { sent.entered.push_back(room); };
        links.journal = [this](JournalCall call) { sent.journal.push_back(call); };
        links.recordingStarted = [this](const std::string& folder, const std::string& name) {
            sent.recordings.push_back(folder + name);
        };
        SetLiveRoomLinks(links);
        SetCaptureSettings(settings);
        TRoomSession& s = TRoomSession::Instance();
        s.StreamHost2.clear(); // a student's pane finds no lecturer to play
        s.UserRoomID = "r1";
        s.UserRoomName = "r1";
        s.UserID = "u1";
        s.UserCourseID = "c1";
        s.LecturerId = "t1";
        // By default the class counts as ended; tests that need a running class set 0 themselves.
        s.ClassEnded = 1;
        // Clears any pending recording name, so a start uses the default name unless a test sets
        // one.
        TCurrentUser::Instance().SetRecordName("");
    }
    void TearDown() override
    {
        // Posted work still runs against the scripted provider and the fake table. Only then are
        // they removed, together with the lambdas that point into this fixture.
        Pump();
        melno::ui::DialogService::SetProvider(nullptr);
        ResetLiveRoomLinks();
        SetCaptureSettings(nullptr);
    }
    static void Session(SessionValues v)
    {
        TRoomSession& s = TRoomSession::Instance();
        s.Role = v.role;
        s.Mode = v.mode;
        s.RoomKind = v.kind;
    }
    // Screen coordinates, so the frame, its children and the separate panels can be compared
    // directly.
    static CRect WindowRect(CWnd& w)
    {
        CRect r;
        w.GetWindowRect(&r);
        return r;
    }

    melno::ui::ScriptedDialogProvider provider;
    // Shared with the code under test through SetCaptureSettings in SetUp; TearDown hands over
    // nullptr.
    std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
    Sent sent;
};

// ---- frame layout ------------------------------------------------------------------------------

TEST_F(LiveRoom, FrameLaysOutHeaderDisplayAndPanelsThatFollowIt)
{
    Session({0, 3, 1}); // no device check, no stream, no new join
    TLiveRoomDialog frame;
    ASSERT_TRUE(frame.Create(melno::resources::IDD_LIVEROOM, nullptr));
    Pump();
    CRect w = WindowRect(frame);
    // 840 by 670 is the 40-pixel header plus a 630-pixel-high display area.
    EXPECT_EQ(w.Width(), 840);
    EXPECT_EQ(w.Height(), 670);
    EXPECT_EQ(WindowRect(frame.Header()), CRect(w.left, w.top, w.right, w.top + 40));
    EXPECT_EQ(WindowRect(frame.DisplayArea()), CRect(w.left, w.top + 40, w.right, w.bottom));
    // Another user's recording: the video box with the media pane alone over the whole area.
    TPlayDispalyDialog& area = frame.DisplayArea();
    EXPECT_EQ(WindowRect(area.m_videoBox), CRect(w.left, w.top + 40, w.right, w.bottom));
    EXPECT_EQ(WindowRect(area.Pane()), WindowRect(area.m_videoBox));
    EXPECT_FALSE(area.m_courseBox.IsWindowVisible());
    frame.ShowWindow(SW_SHOW);
    EXPECT_TRUE(Kit::IsShowing(area.Pane().m_hWnd));
    EXPECT_FALSE(frame.ChatPanel().IsWindowVisible()) << "another user's recording shows no panels";

    struct Case {
        CRect frame;
        CSize display;
    };
    // Odd sizes give the display area the next smaller even size; the panels sit 10 pixels beside.
    for (const Case& c : {Case{{100, 50, 941, 721}, {840, 630}}, Case{{7, 9, 849, 680}, {842, 630}},
                          Case{{0, 0, 840, 670}, {840, 630}}}) {
        frame.MoveWindow(c.frame);
        Pump();
        const CRect area = WindowRect(frame.DisplayArea());
        EXPECT_EQ(area.Size(), c.display) << c.frame.left;
        EXPECT_EQ(area.TopLeft(), CPoint(c.frame.left, c.frame.top + 40));
        // The chat panel keeps a fixed 306 by 670 size 10 pixels right of the frame. The exchange
        // page is 308 wide, 10 pixels left, and takes the frame's full height.
        EXPECT_EQ(WindowRect(frame.ChatPanel()), CRect(c.frame.right + 10, c.frame.top, c.frame.right + 316, c.frame.top + 670));
        EXPECT_EQ(WindowRect(frame.ExchangePage()),
                  CRect(c.frame.left - 318, c.frame.top, c.frame.left - 10, c.frame.bottom));
        // The published picture is the display area where it is now.
        const auto grab = frame.DisplayArea().Pane().Publisher().Desktop().SourceScreenRect();
        EXPECT_EQ(CRect(grab.left, grab.top, grab.right, grab.bottom), area);
    }
    frame.DestroyWindow();
}

TEST_F(LiveRoom, PanelsShowByRoleAndMode)
{
    Session({0, 3, 1});
    TLiveRoomDialog frame;
    ASSERT_TRUE(frame.Create(melno::resources::IDD_LIVEROOM, nullptr));
    Pump();
    struct Case {
        SessionValues session;
        BOOL show;
        bool before, after;
    };
    const Case cases[] = {
        {{1, 0, 1}, TRUE, false, true},  {{1, 0, 1}, FALSE, true, true},   {{1, 1, 1}, TRUE, true, false},
        {{1, 1, 1}, FALSE, true, false}, {{1, 3, 1}, TRUE, true, false},   {{0, 3, 1}, TRUE, true, false},
        {{0, 3, 1}, FALSE, true, true},  {{0, 2, 1}, TRUE, false, true},   {{0, 1, 1}, TRUE, false, true},
    };
    // Each case first sets the panels' prior visibility and then sends WM_SHOWWINDOW. For example,
    // role 1 mode 1 hides the panels on both show and hide. Role 0 mode 3 hides them on show but
    // leaves them shown on hide.
    for (const Case& c : cases) {
        for (CDialog* panel : {&frame.ChatPanel(), &frame.ExchangePage()})
            panel->ShowWindow(c.before ? SW_SHOW : SW_HIDE);
        Session(c.session);
        frame.SendMessage(WM_SHOWWINDOW, c.show, 0);
        EXPECT_EQ(frame.ChatPanel().IsWindowVisible() != FALSE, c.after)
            << c.session.role << "/" << c.session.mode << " show " << c.show;
        EXPECT_EQ(frame.ExchangePage().IsWindowVisible() != FALSE, c.after);
    }
    // The frame is destroyed under the same session it was created with, not the last case's.
    Session({0, 3, 1});
    frame.DestroyWindow();
}

TEST_F(LiveRoom, DeviceCheckAndNewJoinByRoleAndKind)
{
    struct Case {
        SessionValues session;
        bool check;
        bool rejoin;
    };
    // From the cases: role 0 mode 2 joins the room anew, with a device check only for kind 0. Role
    // 1 always gets the check and never rejoins. Role 0 mode 3 gets neither.
    for (const Case& c : {Case{{0, 2, 1}, false, true}, Case{{0, 2, 0}, true, true}, Case{{1, 0, 1}, true, false},
                          Case{{1, 1, 0}, true, false}, Case{{0, 3, 1}, false, false}}) {
        Session(c.session);
        // Cleared per case, so the expected joins count only this frame's creation.
        sent = {};
        {
            TLiveRoomDialog frame;
            ASSERT_TRUE(frame.Create(melno::resources::IDD_LIVEROOM, nullptr));
            EXPECT_EQ(frame.DeviceCheck() != nullptr, c.check) << c.session.role << c.session.mode << c.session.kind;
            EXPECT_EQ(sent.entered, c.rejoin ? std::vector<std::string>{"r1"} : std::vector<std::string>{});
            frame.DestroyWindow();
        }
    }
}

// The device check's question answered Yes only after the frame has gone: the close it posts to
// the frame's handle is dropped (run under AddressSanitizer too).
TEST_F(LiveRoom, LateYesOfTheDeviceCheckReachesNoFrame)
{
    Session({0, 3, 1});
    // Allocated on the heap so the scripted provider can delete it while the question is open.
    auto* frame = new TLiveRoomDialog;
    ASSERT_TRUE(frame->Create(melno::resources::IDD_LIVEROOM, nullptr));
    // Only the handle is kept and passed on, so the check holds no pointer to the deleted object.
    const HWND handle = frame->m_hWnd;

    class LateAnswer : public melno::ui::IDialogProvider {
    public:
        TLiveRoomDialog* frame = nullptr;
        int boxes = 0;
        int ShowMessageBox(const melno::ui::MessageBoxRequest&) override
        {
            ++boxes;
            // The frame object and its window go before the answer returns IDYES. The close that
            // follows then targets a handle with no window.
            delete frame; // the room closed while the question was open
            frame = nullptr;
            return IDYES;
        }
        std::optional<std::wstring> ShowFileDialog(const melno::ui::FileDialogRequest&) override { return {}; }
        UINT ShowPopupMenu(const melno::ui::PopupMenuRequest&) override { return 0; }
    } late;
    late.frame = frame;
    melno::ui::DialogService::SetProvider(&late);
    TestVedioAndAudio check(handle);
    std::atomic<bool> done{false};
    // The verdict runs on a second thread while the UI thread keeps pumping messages in RunUntil,
    // for at most 5 seconds.
    std::thread asker([&] {
        check.ShowVerdict(kSeveralMicrophones, kSeveralCameras);
        done = true;
    });
    EXPECT_TRUE(Kit::RunUntil([&] { return done.load(); }, 5s));
    asker.join();
    // Delivers anything posted after the answer, such as the close to the dead handle.
    Pump();
    EXPECT_EQ(late.boxes, 1);
    EXPECT_FALSE(::IsWindow(handle));
    // Restores the fixture's provider before `late` goes out of scope.
    melno::ui::DialogService::SetProvider(&provider);
}

// ---- close paths -------------------------------------------------------------------------------

// The visible top-level window holding the leave box's buttons.
HWND FindLeaveBox()
{
    // The leave box is recognised by its IDC_LEAVE_AWAY button; the first visible match is
    // returned.
    for (HWND top : Kit::TopLevelWindows()) {
        CWnd* w = CWnd::FromHandle(top);
        if (w != nullptr && w->IsWindowVisible() && w->GetDlgItem(int(melno::resources::IDC_LEAVE_AWAY)) != nullptr)
            return top;
    }
    return nullptr;
}

// Runs the frame modally; `act` runs inside its loop. Returns whether the frame was still open after
// `act` (it is then closed by the test).
bool RunRoom(TLiveRoomDialog& frame, const std::function<void(TLiveRoomDialog&)>& act)
{
    // DoModal blocks until the posted task has run, so capturing `act`, `frame` and `stillOpen` by
    // reference stays valid.
    bool stillOpen = false;
    EXPECT_TRUE(Kit::PostTask(nullptr, [&] {
        Pump();
        act(frame);
        Pump();
        // The room closed when its title bar is gone (the frame's own window goes when its loop ends).
        stillOpen = ::IsWindow(frame.Header().m_hWnd) != FALSE;
        if (stillOpen)
            frame.EndDialog(-2);
    }));
    frame.DoModal();
    return stillOpen;
}

void ClickHeaderClose(TLiveRoomDialog& frame)
{
    // Sent, not posted, so any box this opens runs its own modal loop inside this call.
    frame.Header().SendMessage(WM_COMMAND, MAKEWPARAM(melno::resources::IDC_HEADER_CLOSE, BN_CLICKED), 0);
}

// Answers the leave box with its button `id` once it shows.
void AnswerLeaveBox(UINT id)
{
    // Must be called before the click that opens the box, because that click blocks until the box
    // closes. The posted task then runs inside the box's loop and waits up to 5 seconds for it.
    Kit::PostTask(nullptr, [id] {
        ASSERT_TRUE(Kit::RunUntil([] { return FindLeaveBox() != nullptr; }, 5s));
        CWnd* box = CWnd::FromHandle(FindLeaveBox());
        CRect client;
        box->GetClientRect(&client);
        // Also checks the box's client size of 341 by 177.
        EXPECT_EQ(client.Size(), CSize(341, 177));
        box->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    });
}

TEST_F(LiveRoom, TeacherLeaveBoxDecidesHowTheRoomCloses)
{
    struct Case {
        UINT button;
        bool closes;
        unsigned char classEnded;
        std::vector<int> messages;
        int notices;
        std::vector<JournalCall> journal;
    };
    // End class closes the room, sets ClassEnded to 1, and sends message 36, one notice and a
    // journal entry. Away closes the room with ClassEnded 0 and message 36 replaced by 52. The
    // box's own close keeps the room.
    const Case cases[] = {
        {melno::resources::IDC_LEAVE_END_CLASS, true, 1, {36}, 1, {JournalCall::LecturerLeaveClassLesson}},
        {melno::resources::IDC_LEAVE_AWAY, true, 0, {52}, 0, {}},
        {melno::resources::IDC_LEAVE_CLOSE, false, 7, {52}, 0, {}},
    };
    for (const Case& c : cases) {
        Session({1, 0, 1});
        // 7 is a marker: whatever remains 7 afterwards was not written by the chosen path.
        TRoomSession::Instance().ClassEnded = 7;
        sent = {};
        TLiveRoomDialog frame;
        const bool open = RunRoom(frame, [&](TLiveRoomDialog& f) {
            AnswerLeaveBox(c.button);
            ClickHeaderClose(f);
        });
        EXPECT_EQ(open, !c.closes) << c.button;
        EXPECT_EQ(TRoomSession::Instance().ClassEnded, c.closes ? c.classEnded : 7);
        // The box's close keeps the room; the test's own end then pauses the class.
        if (!c.closes)
            TRoomSession::Instance().ClassEnded = 0;
        // In the close case, the 52 comes from the test's own end after ClassEnded was set to 0.
        // This matches what the pane's end sends for a teacher's lesson with ClassEnded 0 in
        // EndOfThePaneTellsTheRoom.
        EXPECT_EQ(sent.messages, c.messages) << c.button;
        EXPECT_EQ(sent.leaveNotices, c.notices) << c.button;
        EXPECT_EQ(sent.journal, c.journal) << c.button;
    }
}

TEST_F(LiveRoom, BusyCoursewareKeepsTheRoomOpen)
{
    Session({1, 0, 1});
    TLiveRoomDialog frame;
    TRoomSession::Instance().ClassEnded = 0;
    const bool open = RunRoom(frame, [&](TLiveRoomDialog& f) {
        // While `busy` lives, the courseware display counts as opening a presentation. The click
        // then shows the busy message instead of the leave box.
        melno::test::BusyCourseware busy(f.DisplayArea().m_courseBox.Display(), provider);
        ClickHeaderClose(f);
        EXPECT_EQ(FindLeaveBox(), nullptr);
    });
    EXPECT_TRUE(open);
    int busy = 0;
    // Counts boxes by text and caption, so exactly one busy box was shown.
    for (const auto& box : provider.MessageBoxes())
        busy += box.text == L"正在打开课件，请稍后关闭" && box.caption == L"Kelvaro-Melno";
    EXPECT_EQ(busy, 1);
}

TEST_F(LiveRoom, StudentClosesWithoutBoxOrNotice)
{
    // A student in mode 2 leaves at once: no box, no message and no notice, only its journal
    // entry.
    Session({0, 2, 1});
    TLiveRoomDialog frame;
    const bool open = RunRoom(frame, [&](TLiveRoomDialog& f) { ClickHeaderClose(f); });
    EXPECT_FALSE(open);
    EXPECT_EQ(sent.leaveNotices, 0);
    EXPECT_EQ(sent.messages, std::vector<int>{});
    EXPECT_EQ(sent.journal, std::vector<JournalCall>{JournalCall::StudentLeaveClassLesson});
}

TEST_F(LiveRoom, EndOfClassFromTheToolBarSendsOneNotice)
{
    Session({1, 0, 0});
    TRoomSession::Instance().ClassEnded = 0;
    TLiveRoomDialog frame;
    // The scripted provider answers the end-of-class confirmation with Yes.
    provider.AnswerMessageBox(IDYES);
    const bool open = RunRoom(frame, [&](TLiveRoomDialog& f) {
        f.DisplayArea().m_toolBar.SendMessage(WM_COMMAND, MAKEWPARAM(melno::resources::IDC_TOOL_END_CLASS, BN_CLICKED), 0);
        // Waits up to 5 seconds for the header to go, so a close that arrives as a posted message
        // is also caught.
        ASSERT_TRUE(Kit::RunUntil([&] { return !::IsWindow(f.Header().m_hWnd); }, 5s));
    });
    EXPECT_FALSE(open);
    EXPECT_EQ(sent.leaveNotices, 1);
    EXPECT_EQ(sent.messages, std::vector<int>{36});
    EXPECT_EQ(TRoomSession::Instance().ClassEnded, 1);
}

TEST_F(LiveRoom, ClassEndedInAnEarlierRoomSendsNoNotice)
{
    // The flag stays 1 from the session or an earlier room; closing with SC_CLOSE alone sends no notice.
    Session({1, 0, 1});
    // The flag is set after Session, so the close finds the class already ended.
    TRoomSession::Instance().ClassEnded = 1;
    TLiveRoomDialog frame;
    const bool open = RunRoom(frame, [&](TLiveRoomDialog& f) { f.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0); });
    EXPECT_FALSE(open);
    EXPECT_EQ(sent.leaveNotices, 0);
}

// ---- the media pane ----------------------------------------------------------------------------

// A pane that records its steps instead of opening devices and streams.
class RecordingPane : public TVideoDisplayDialog {
public:
    // Stands in for device lookup. It fixes the camera at "cam B" and uses `microphone`, which
    // counts as a monitor when it starts with "Monitor of ", since rfind at 0 is a prefix test.
    void ResolveDevices() override
    {
        steps.push_back("resolve");
        m_videoDevice.friendlyName = "cam B";
        m_audioDevice.friendlyName = microphone;
        m_audioDevice.monitor = microphone.rfind("Monitor of ", 0) == 0;
    }
    std::string microphone = "mic B"; // what ResolveDevices finds
    void OpenCamera() override { steps.push_back("camera"); }
    void StartPreview() override { steps.push_back("preview"); }
    // Records camera or screen and the mode, giving steps such as "publish screen 2".
    void StartPublisher(const std::string& url, bool camera, int mode) override
    {
        steps.push_back(std::string("publish ") + (camera ? "camera " : "screen ") + std::to_string(mode));
        publishedUrl = url;
    }
    void RecordTo(const std::string& url, const std::string& name) override
    {
        steps.push_back("record");
        recordedName = name;
        publishedUrl = url;
    }
    void ReopenPlayer(bool first) override { reopened.push_back(first); }
    std::vector<std::string> steps;
    std::vector<bool> reopened;
    std::string publishedUrl;
    std::string recordedName;
};

// Gives each pane a visible 400 by 300 popup parent, destroyed before the base TearDown runs.
class Pane : public LiveRoom {
protected:
    void SetUp() override
    {
        LiveRoom::SetUp();
        ASSERT_TRUE(parent.Create(L"parent", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr));
    }
    void TearDown() override
    {
        if (parent.m_hWnd)
            parent.DestroyWindow();
        LiveRoom::TearDown();
    }
    CWnd parent;
};

TEST_F(Pane, StartClassByParticipant)
{
    struct Case {
        SessionValues session;
        int noCourseware;
        bool desktop;
        std::vector<std::string> steps;
        std::vector<int> messages;
        std::vector<JournalCall> journal;
    };
    const std::vector<std::string> none{"resolve"};
    // Teachers preview and then publish. Mode 0 publishes with camera or screen and message 46, 49
    // or 35 depending on courseware, source and kind. Teacher mode 1 and role 0 mode 3 record
    // instead. Students in modes 2 and 0 only resolve devices.
    const Case cases[] = {
        {{1, 0, 0}, 1, false, {"resolve", "camera", "preview", "publish camera 2"}, {46},
         {JournalCall::LecturerEnterClassSchedule}},
        {{1, 0, 0}, 0, true, {"resolve", "camera", "preview", "publish screen 2"}, {49},
         {JournalCall::LecturerEnterClassSchedule}},
        {{1, 0, 1}, 1, true, {"resolve", "camera", "preview", "publish screen 2"}, {35},
         {JournalCall::LecturerEnterClassLesson}},
        {{1, 1, 1}, 1, true, {"resolve", "camera", "preview", "record"}, {}, {}},
        {{0, 3, 0}, 1, true, {"resolve", "camera", "preview", "record"}, {}, {}},
        {{0, 2, 1}, 1, true, none, {}, {}},
        {{0, 0, 1}, 1, true, none, {}, {}},
    };
    for (const Case& c : cases) {
        Session(c.session);
        sent = {};
        // The stored camera "cam A" differs from the resolved "cam B", so it is saved. The stored
        // microphone equals "mic B", so it is not saved.
        settings->video = "cam A";
        settings->mic = "mic B";
        settings->savedVideo.clear();
        settings->savedMic.clear();
        RecordingPane pane;
        ASSERT_TRUE(pane.Create(melno::resources::IDD_VIDEO_BOX, &parent));
        pane.m_noCourseware = c.noCourseware;
        // Starts opposite to the expected source, so the check further down shows that StartClass
        // set it.
        pane.m_publisher.SetDesktopSource(!c.desktop);
        pane.StartClass();
        const std::string label = std::to_string(c.session.role) + "/" + std::to_string(c.session.mode) + "/" +
                                  std::to_string(c.session.kind) + " nc" + std::to_string(c.noCourseware);
        EXPECT_EQ(pane.steps, c.steps) << label;
        EXPECT_EQ(sent.messages, c.messages) << label;
        EXPECT_EQ(sent.journal, c.journal) << label;
        EXPECT_EQ(pane.m_classStarted, 1) << label;
        EXPECT_EQ(pane.m_closing, 0) << "a start reopens failed players again; " << label;
        // Runs only for participants whose start goes past device resolution.
        if (c.steps.size() > 1) {
            EXPECT_EQ(pane.Publisher().DesktopSource(), c.desktop) << label;
            // Only the camera that differs from the stored one is stored.
            EXPECT_EQ(settings->savedVideo, std::vector<std::string>{"cam B"}) << label;
            EXPECT_EQ(settings->savedMic, std::vector<std::string>{}) << label;
        }
        // Every payload sent must name room r1 from the session.
        for (const std::string& text : sent.texts)
            EXPECT_NE(text.find("\"RoomID\" : \"r1\""), std::string::npos) << text;
        // Stopping clears m_classStarted and sets m_closing, which blocks player reopening until
        // the next start.
        pane.StopMedia();
        EXPECT_EQ(pane.m_classStarted, 0);
        EXPECT_EQ(pane.m_closing, 1);
        pane.DestroyWindow();
    }
}

// The start stores the microphone it used, but a monitor of the speakers (used where nothing else
// is listed) never replaces a saved microphone.
TEST_F(Pane, StartStoresTheMicrophoneUsedButNoMonitorOverASavedMicrophone)
{
    struct Case {
        std::string stored, used;
        std::vector<std::string> saved;
    };
    // Worked cases: a saved real microphone gives way to another real one. A monitor is saved over
    // an empty entry or over another monitor, but never over "USB Mic".
    const Case cases[] = {
        {"USB Mic", "mic B", {"mic B"}},
        {"", "Monitor of Speakers", {"Monitor of Speakers"}},
        {"USB Mic", "Monitor of Speakers", {}},
        {"Monitor of HDMI", "Monitor of Speakers", {"Monitor of Speakers"}},
    };
    TAudioDevice hdmi;
    hdmi.index = 0;
    hdmi.friendlyName = "Monitor of HDMI";
    hdmi.monitor = true;
    // The only listed microphone is a monitor, the situation in which a monitor gets used.
    GlobalMicrophoneSet().Assign({hdmi});
    Session({1, 0, 1});
    for (const Case& c : cases) {
        settings->mic = c.stored;
        settings->savedMic.clear();
        RecordingPane pane;
        pane.microphone = c.used;
        ASSERT_TRUE(pane.Create(melno::resources::IDD_VIDEO_BOX, &parent));
        pane.StartClass();
        EXPECT_EQ(settings->savedMic, c.saved) << "stored \"" << c.stored << "\", used " << c.used;
        pane.StopMedia();
        pane.DestroyWindow();
    }
    // Empties the shared microphone set so later tests do not see the monitor.
    GlobalMicrophoneSet().Assign({});
}

TEST_F(Pane, EndOfThePaneTellsTheRoom)
{
    struct Case {
        SessionValues session;
        unsigned char classEnded;
        std::string speaking;
        std::vector<int> messages;
        std::vector<JournalCall> journal;
    };
    // ClassEnded 0 gives a teacher's lesson only 52 and gives a student nothing. With the class
    // ended, 43 follows when a floor is held: by anyone for a teacher, only by "u1" for a student.
    const Case cases[] = {
        {{1, 0, 0}, 1, "", {36}, {JournalCall::LecturerLeaveClassSchedule}},
        {{1, 0, 1}, 1, "s7", {36, 43}, {JournalCall::LecturerLeaveClassLesson}},
        {{1, 0, 1}, 0, "s7", {52}, {}},
        {{1, 1, 1}, 0, "", {}, {}},
        {{1, 1, 1}, 1, "", {}, {}},
        {{0, 2, 1}, 1, "", {}, {JournalCall::StudentLeaveClassLesson}},
        {{0, 2, 0}, 1, "u1", {43}, {JournalCall::StudentLeaveClassLesson}},
        // A student ends only its own floor.
        {{0, 2, 1}, 1, "s7", {}, {JournalCall::StudentLeaveClassLesson}},
        {{0, 2, 1}, 0, "", {}, {}},
        {{0, 3, 1}, 1, "", {}, {}},
    };
    for (const Case& c : cases) {
        Session(c.session);
        TRoomSession::Instance().ClassEnded = c.classEnded;
        sent = {};
        {
            RecordingPane pane;
            ASSERT_TRUE(pane.Create(melno::resources::IDD_VIDEO_BOX, &parent));
            pane.m_speakingStudentId = c.speaking;
            // Destroying the window is what reports the end; sent is read straight after.
            pane.DestroyWindow();
            const std::string label = std::to_string(c.session.role) + "/" + std::to_string(c.session.mode) +
                                      " ended " + std::to_string(c.classEnded);
            EXPECT_EQ(sent.messages, c.messages) << label;
            EXPECT_EQ(sent.journal, c.journal) << label;
        }
        // The object's own end after its window adds nothing.
        EXPECT_EQ(sent.messages, c.messages);
    }
}

TEST_F(Pane, RecordingNames)
{
    Session({1, 1, 1});
    struct Case {
        std::string pending;
        std::string name;
    };
    RecordingPane pane;
    ASSERT_TRUE(pane.Create(melno::resources::IDD_VIDEO_BOX, &parent));
    const std::string folder = pane.m_recordFolder;
    // An empty pending name and the names containing '/' become "Course". "lesson-1" and "lesson
    // 2" are kept as given.
    for (const Case& c : {Case{"", "Course"}, Case{"lesson-1", "lesson-1"}, Case{"../escape", "Course"},
                          Case{"a/b", "Course"}, Case{"lesson 2", "lesson 2"}}) {
        TCurrentUser::Instance().SetRecordName(c.pending);
        sent = {};
        pane.StartClass();
        EXPECT_EQ(pane.recordedName, c.name) << c.pending;
        // The pending name becomes folder + name; a second start in this room keeps the name.
        EXPECT_EQ(TCurrentUser::Instance().RecordName(), folder + c.name);
        pane.StartClass();
        EXPECT_EQ(pane.recordedName, c.name) << "second start of " << c.pending;
        EXPECT_EQ(TCurrentUser::Instance().RecordName(), folder + c.name);
        // Both starts report the same folder + name to recordingStarted.
        EXPECT_EQ(sent.recordings, (std::vector<std::string>{folder + c.name, folder + c.name}));
    }
    pane.DestroyWindow();
}

TEST_F(Pane, FailedPlayersReopenOnlyTheirCurrentStream)
{
    Session({1, 0, 1});
    TRoomSession::Instance().ClassEnded = 0;
    RecordingPane pane;
    ASSERT_TRUE(pane.Create(melno::resources::IDD_VIDEO_BOX, &parent));
    // A failure report carries the player's address in wParam and the stream handle it concerns in
    // lParam.
    const WPARAM first = reinterpret_cast<WPARAM>(&pane.FirstPlayer());
    const WPARAM second = reinterpret_cast<WPARAM>(&pane.SecondPlayer());
    // No stream plays: its handle is 0, and a report about another handle is stale.
    pane.SendMessage(WM_PLAYER_FAILED, first, 0);
    pane.SendMessage(WM_PLAYER_FAILED, second, 0);
    // 4711 is a nonzero handle that no player holds, so this report is ignored.
    pane.SendMessage(WM_PLAYER_FAILED, first, 4711);
    // One reopen each for the first and second player. The first is reopened with true and the
    // second with false.
    EXPECT_EQ(pane.reopened, (std::vector<bool>{true, false}));
    pane.StopMedia();
    pane.SendMessage(WM_PLAYER_FAILED, first, 0);
    EXPECT_EQ(pane.reopened.size(), 2u) << "after StopMedia nothing reopens";
    pane.StartClass();
    pane.SendMessage(WM_PLAYER_FAILED, first, 0);
    EXPECT_EQ(pane.reopened.size(), 3u) << "a new start reopens again";
    pane.DestroyWindow();
}

TEST_F(Pane, RegistersItselfAndItsHandlerWhileItsWindowLives)
{
    Session({1, 0, 1});
    TRoomSession::Instance().ClassEnded = 0;
    {
        RecordingPane pane;
        ASSERT_TRUE(pane.Create(melno::resources::IDD_VIDEO_BOX, &parent));
        // The pane registers under its class name once its window exists, and the registry's Use
        // reaches this very object.
        EXPECT_TRUE(NamedObjectRegistry::Instance().Contains("TVideoDisplayDialog"));
        EXPECT_NE(pane.m_handler, nullptr);
        bool used = false;
        NamedObjectRegistry::Instance().Use<TVideoDisplayDialog>("TVideoDisplayDialog",
                                                                 [&](TVideoDisplayDialog& p) { used = &p == &pane; });
        EXPECT_TRUE(used);
        pane.DestroyWindow();
        // The handler is cleared when the window is destroyed. The registry entry is checked only
        // after the object's scope ends.
        EXPECT_EQ(pane.m_handler, nullptr);
    }
    EXPECT_FALSE(NamedObjectRegistry::Instance().Contains("TVideoDisplayDialog"));
}

} // namespace
