// The media pane's answers to the room's speaker control, headless: bodies go through the XMPP
// client's dispatch to the pane's handler, the pane records its steps instead of opening devices and
// streams. Also: a notice box held open on the UI thread leaves the receive side free and keeps the
// next message back until it closes.
#include "Capture/devices/CaptureSettings.h"
#include "classroom/liveroom/TPlayDispalyDialog.h"
#include "classroom/liveroom/TVideoDisplayDialog.h"
#include "im/xmpp/CXMPPClient.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using melno::ui::Kit;

namespace {

// Runs the UI thread's pending messages; dispatched bodies reach the pane only through this queue,
// so every check follows a Pump.
void Pump() { Kit::ProcessPendingMessages(); }

// Answers the pane's capture-setting reads with fixed names and full volume, and reports every
// save as done.
class FakeSettings : public ICaptureSettings {
public:
    int GetMicVol() override { return 100; }
    std::string GetCurrentMicName() override { return "mic A"; }
    std::string GetCurrentVideoName() override { return "cam A"; }
    bool SaveCurrentMicName(const std::string&) override { return true; }
    bool SaveCurrentVideoName(const std::string&) override { return true; }
};

// Stands in for the frame: counts the close requests it gets.
class FrameSpy : public CWnd {
public:
    // SC_CLOSE is counted and swallowed so the frame stays open; all other messages get the
    // default handling.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SYSCOMMAND && wParam == SC_CLOSE) {
            ++closes;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int closes = 0;
};

// A pane that records its media steps.
class SpeakerPane : public TVideoDisplayDialog {
public:
    void ResolveDevices() override { steps.push_back("resolve"); }
    void OpenCamera() override { steps.push_back("camera"); }
    void StartPreview() override { steps.push_back("preview"); }
    void StartPublisher(const std::string& url, bool camera, int mode) override
    {
        // Records "publish <url> camera <mode>" with a camera and "publish <url> <mode>" without;
        // StartPublisher(own, true, 2) gives "publish <own> camera 2".
        steps.push_back("publish " + url + (camera ? " camera " : " ") + std::to_string(mode));
    }
    void OpenFirstStream(const std::string& url, CWnd* window) override
    {
        // The target is recorded as voice for no window, pane for the pane itself, and view for
        // any other window. The second check keeps the courseware view reading as view.
        const char* where = window == nullptr ? "voice" : window == this ? "pane" : "view";
        if (window != nullptr && window == CoursewareView())
            where = "view";
        steps.push_back("play1 " + url + " " + where);
    }
    void OpenSecondStream(const std::string& url) override { steps.push_back("play2 " + url); }
    void CloseFirstPlayer() override { steps.push_back("close1"); }
    void CloseSecondPlayer() override { steps.push_back("close2"); }
    void StopPublisher() override { steps.push_back("stop"); }
    void StopCamera() override { steps.push_back("camera off"); }
    void CheckMicrophones() override { steps.push_back("check mics"); }
    // Records nothing, so reopening never shows up in the expected step lists.
    void ReopenPlayer(bool) override {}
    std::vector<std::string> steps;
};

// Copied by Open into the session's Role, Mode and RoomKind, in that order.
struct SessionValues {
    int role, mode, kind;
};

// A speaker-control text as peers write it; `mmtype` and `fields` are JSON as they stand.
std::string Text(const std::string& mmtype, const std::string& mtype, const std::string& user = "t1",
                 const std::string& more = R"("RoomID" : "r1")")
{
    // The mmtype text is inserted raw, so callers pass "46" for a number or "\"NAME\"" for a
    // string. Text("46", "X") gives {"MMType" : 46, "UserID" : "t1", "SpeakUrl" : "S-t1", "RoomID"
    // : "r1", "MType" : "X"}, which is why expected steps read "play1 S-t1 view".
    std::string text = "{\"MMType\" : " + mmtype + ", \"UserID\" : \"" + user + "\", \"SpeakUrl\" : \"S-" + user +
                       "\", " + more;
    // An empty mtype leaves the key out altogether, for the cases that test MMType alone.
    if (!mtype.empty())
        text += ", \"MType\" : \"" + mtype + "\"";
    return text + "}";
}

// msgtype is the type WrapBody tags the text with; it selects the handlers the client dispatches
// to.
struct Body {
    int msgtype;
    std::string text;
    std::string from = "t1"; // the sender's user id on the login's domain; "t1" is the lecturer
};

class Speaker : public testing::Test {
protected:
    // Registered once for the suite, since panes are created from dialog resources.
    static void SetUpTestSuite() { melno::resources::RegisterProgramResources(); }
    void SetUp() override
    {
        Pump();
        melno::ui::DialogService::SetProvider(provider.get());
        LiveRoomLinks links;
        // Every message the pane sends to the room is recorded by type alone, in order, so cases
        // compare against lists like {47, 50}.
        links.sendRoomMessage = [this](int type, const std::string&, const std::string&) { sent.push_back(type); };
        links.journal = [this](JournalCall call) { journal.push_back(call); };
        SetLiveRoomLinks(links);
        SetCaptureSettings(std::make_shared<FakeSettings>());
        TRoomSession& s = TRoomSession::Instance();
        s.StreamHost1 = "127.0.0.1";
        s.StreamHost2 = "127.0.0.1";
        s.UserRoomID = "r1";
        s.UserRoomName = "r1";
        // The user is u1 and the lecturer t1; Dispatch compares the sender with these to mark a
        // body as the lecturer's or the user's own.
        s.UserID = "u1";
        s.UserCourseID = "c1";
        s.LecturerId = "t1";
        s.ClassEnded = 1;
        ASSERT_TRUE(frame.Create(L"frame", WS_POPUP, CRect(0, 0, 400, 300), nullptr));
        // The display area as the pane reaches it, without the windows it would make.
        ASSERT_TRUE(static_cast<CWnd&>(display).Create(L"area", WS_POPUP, CRect(0, 0, 400, 300), nullptr));
        // The display's frame link is the spy, so close requests the pane makes land in
        // frame.closes.
        display.m_frame2 = &frame;
        box.m_display = &display;
    }
    void TearDown() override
    {
        // The pane goes first, while the display and frame it links to still exist. The Pump then
        // drains messages posted during destruction before the global provider, links and settings
        // are cleared for the next test.
        pane.reset();
        display.DestroyWindow();
        frame.DestroyWindow();
        Pump();
        melno::ui::DialogService::SetProvider(nullptr);
        ResetLiveRoomLinks();
        SetCaptureSettings(nullptr);
    }
    // Session values are set before the pane is created, so they are in place whenever the pane
    // reads them. Steps recorded during creation are cleared, so cases compare only what their
    // bodies cause.
    void Open(SessionValues v, int noCourseware = 1)
    {
        TRoomSession& s = TRoomSession::Instance();
        s.Role = v.role;
        s.Mode = v.mode;
        s.RoomKind = v.kind;
        pane = std::make_unique<SpeakerPane>();
        ASSERT_TRUE(pane->Create(melno::resources::IDD_VIDEO_BOX, &frame));
        pane->m_videoBox = &box;
        pane->m_noCourseware = noCourseware;
        pane->steps.clear();
        // Reset so a test can see whether the pane set the courseware flag.
        display.m_coursewareStream = 0;
    }
    static void Dispatch(const Body& body)
    {
        // Builds the body the way the XMPP receive side would: wrapped with its type and marked as
        // the lecturer's or the user's own by sender id. Sent from "t1", a body counts as the
        // lecturer's.
        std::string wrapped = body.text;
        CXMPPClient::WrapBody(wrapped, body.msgtype);
        ImMessageOrigin origin;
        origin.room = "r1";
        origin.jid = body.from;
        origin.realJid = body.from + "@localhost";
        origin.lecturer = body.from == TRoomSession::Instance().GetLecturerId();
        origin.own = body.from == TRoomSession::Instance().GetUserID();
        CXMPPClient::Instance().DispatchToHandlers(false, wrapped, origin);
    }
    // A missing URL reads as "?", so a mismatch shows up in the expected strings instead of
    // throwing.
    std::string Own1() { return TRoomSession::Instance().OwnStreamUrlHost1().value_or("?"); }

    // Replaced for each StepTable case, so one case's message boxes never appear in the next.
    std::unique_ptr<melno::ui::ScriptedDialogProvider> provider = std::make_unique<melno::ui::ScriptedDialogProvider>();
    std::vector<int> sent;
    std::vector<JournalCall> journal;
    FrameSpy frame;
    TPlayDispalyDialog display;
    TVideoBoxDialog box;
    std::unique_ptr<SpeakerPane> pane;
};

// Each triple is role, mode, kind; the names are what the cases rely on.
const SessionValues kVipStudent{0, 2, 0}, kGroupStudent{0, 2, 1}, kVipTeacher{1, 0, 0}, kGroupTeacher{1, 0, 1},
    kRecordingTeacher{1, 1, 1};

// Each case opens a fresh pane, dispatches its bodies in order and pumps once. It then compares
// the exact steps, sent types, journal calls, box texts, frame closes and m_teacherAway.
TEST_F(Speaker, StepTable)
{
    const std::string own1 = TRoomSession::Instance().OwnStreamUrlHost1().value_or("?");
    const std::string toVip = Text("46", "TEACHER_BEGIN_SPEAKER_TO_VIP");
    const std::string pause = Text("52", "TEACHER_PAUSE_SPEAKER");
    const std::string begin = Text("35", "TEACHER_BEGIN_SPEAKER");
    const std::string end = Text("36", "TEACHER_END_SPEAKER");
    // A student's floor as the page lays it out: the action name in "MMType", the role in "MType".
    auto floor = [](const char* action, const std::string& student) {
        // Puts the quoted action in MMType and "1" in MType, with SendUrl "P-<student>";
        // floor("STUDENT_BEGIN_SPEAKER", "u1") expects "publish P-u1 1".
        return Text(std::string("\"") + action + "\"", "1", student, R"("RoomID" : "r1", "SendUrl" : "P-)" + student + "\"");
    };
    // A camera start publishes the user's own host-1 URL in mode 2; a voice-only start uses mode 1
    // without the camera.
    const std::string camera1 = "publish " + own1 + " camera 2";
    const std::string voice1 = "publish " + own1 + " 1";
    // The lecturer's host-2 stream, opened on the pane itself, as a group student's start expects.
    const std::string lecturer = "play1 " + TRoomSession::Instance().LecturerStreamUrlHost2().value_or("?") + " pane";

    struct Case {
        const char* what;
        SessionValues session;
        int noCourseware;
        std::vector<Body> bodies;
        std::vector<std::string> steps;
        std::vector<int> sent;
        std::vector<JournalCall> journal;
        std::vector<std::wstring> boxes;
        int closes;
        // The value m_teacherAway must hold after the bodies: 1 only after a pause with no later
        // start.
        unsigned char away;
    };
    using J = JournalCall;
    // Two identical starts give one set of steps and one 47, so a repeated start is ignored. A
    // pause records close1, and the next start records its own close1 before replaying. A body for
    // another room, or with no room id, changes nothing.
    const Case cases[] = {
        {"another room", kVipStudent, 1, {{46, Text("46", "TEACHER_BEGIN_SPEAKER_TO_VIP", "t1", R"("RoomID" : "r2")")}},
         {}, {}, {}, {}, 0, 0},
        {"no room id", kVipStudent, 1, {{46, Text("46", "TEACHER_BEGIN_SPEAKER_TO_VIP", "t1", R"("X" : 1)")}},
         {}, {}, {}, {}, 0, 0},
        {"end by MMType name", kGroupStudent, 1, {{36, Text(R"("TEACHER_END_SPEAKER")", "")}},
         {}, {}, {J::StudentLeaveClassLesson}, {L"老师已经下课"}, 1, 0},
        {"numeric MMType is no name", kGroupStudent, 1, {{36, Text("36", "")}, {52, Text("52", "")}},
         {}, {}, {}, {}, 0, 0},
        {"teacher ignores its echoes", kVipTeacher, 1, {{46, toVip}, {35, begin}, {52, pause}, {36, end}},
         {}, {}, {}, {}, 0, 0},
        {"one-to-one start once", kVipStudent, 1, {{46, toVip}, {46, toVip}},
         {"close1", "play1 S-t1 view", "resolve", "camera", "preview", camera1}, {47},
         {J::StudentEnterClassSchedule}, {}, 0, 0},
        {"start again after a pause", kVipStudent, 1, {{46, toVip}, {52, pause}, {46, toVip}},
         {"close1", "play1 S-t1 view", "resolve", "camera", "preview", camera1, "close1", "close1", "play1 S-t1 view",
          "resolve", "camera", "preview", camera1},
         {47, 47}, {J::StudentEnterClassSchedule, J::StudentEnterClassSchedule}, {L"老师已经暂时离开"}, 0, 0},
        {"pause paints teacher-away", kVipStudent, 1, {{46, toVip}, {52, pause}},
         {"close1", "play1 S-t1 view", "resolve", "camera", "preview", camera1, "close1"}, {47},
         {J::StudentEnterClassSchedule}, {L"老师已经暂时离开"}, 0, 1},
        {"voice only with courseware", kVipStudent, 1, {{49, Text("49", "TEACHER_BEGIN_SPEAKER_TO_VIP_TO_DISPLAY_ONLY_VOICE")}},
         {"close1", "camera off", "play1 S-t1 view", "resolve", voice1}, {50}, {J::StudentEnterClassSchedule}, {}, 0, 0},
        {"courseware ready", kVipStudent, 1, {{46, toVip}, {48, Text("48", "VIP_STUDENT_BEGIN_NO_LESSON")}},
         {"close1", "play1 S-t1 view", "resolve", "camera", "preview", camera1, "camera off", "close1", "play1 S-t1 view",
          "resolve", voice1},
         {47, 50}, {J::StudentEnterClassSchedule}, {}, 0, 0},
        {"group start: enter once, lecturer back", kGroupStudent, 1, {{35, begin}, {35, begin}},
         {lecturer, lecturer}, {}, {J::StudentEnterClassLesson}, {}, 0, 0},
        {"group pause then start", kGroupStudent, 1, {{52, pause}, {35, begin}},
         {"close1", lecturer}, {}, {J::StudentEnterClassLesson}, {L"老师已经暂时离开"}, 0, 0},
        {"another student's floor", kGroupStudent, 1, {{42, floor("STUDENT_BEGIN_SPEAKER", "s7")}, {43, floor("STUDENT_END_SPEAKER", "s7")}},
         {"play2 S-s7", "close2"}, {}, {}, {}, 0, 0},
        {"own floor: voice to SendUrl", kGroupStudent, 1,
         {{42, floor("STUDENT_BEGIN_SPEAKER", "u1")}, {43, floor("STUDENT_END_SPEAKER", "u1")}, {42, floor("STUDENT_BEGIN_SPEAKER", "u1")}},
         {"stop", "check mics", "publish P-u1 1", "stop", "stop", "publish P-u1 1"}, {}, {}, {}, 0, 0},
        {"floor in a one-to-one room", kVipStudent, 1,
         {{42, floor("STUDENT_BEGIN_SPEAKER", "u1")}, {43, floor("STUDENT_END_SPEAKER", "u1")}, {42, Text("42", "")}},
         {}, {}, {}, {}, 0, 0},
        {"floor by number: nobody speaks", kGroupStudent, 1, {{42, Text("42", "", "u1")}}, {"close2", "stop"}, {}, {}, {}, 0, 0},
        {"recording teacher hears no floor", kRecordingTeacher, 1, {{42, floor("STUDENT_BEGIN_SPEAKER", "s7")}}, {}, {}, {}, {}, 0, 0},
        {"teacher sees the student", kVipTeacher, 1,
         {{47, Text("47", "TEACHER_TO_SEE_STUDENT", "u9")}, {50, Text("50", "TEACHER_TO_LISTEN_STUDENT", "u9")}},
         {"close1", "play1 S-u9 view"}, {}, {}, {}, 0, 0},
        {"teacher hears the student", kVipTeacher, 0,
         {{47, Text("47", "TEACHER_TO_SEE_STUDENT", "u9")}, {50, Text("50", "TEACHER_TO_LISTEN_STUDENT", "u9")}},
         {"close1", "play1 S-u9 voice"}, {}, {}, {}, 0, 0},
        {"students ignore teacher-only steps", kGroupStudent, 1, {{47, Text("47", "TEACHER_TO_SEE_STUDENT", "u9")}},
         {}, {}, {}, {}, 0, 0},
        {"wrong types read as empty text", kVipStudent, 1,
         {{46, R"({"MMType" : 46, "MType" : ["TEACHER_BEGIN_SPEAKER_TO_VIP"], "RoomID" : "r1"})"},
          {46, R"({"MMType" : 46, "MType" : "TEACHER_BEGIN_SPEAKER_TO_VIP", "RoomID" : {"r1" : 1}})"},
          {46, "[1, 2]"}, {46, "not json"}, {46, ""}},
         {}, {}, {}, {}, 0, 0},
        {"a user id of another type is nobody", kGroupStudent, 1,
         {{42, R"({"MMType" : "STUDENT_BEGIN_SPEAKER", "MType" : "1", "RoomID" : "r1", "UserID" : ["u1"], "SpeakUrl" : "S"})"}},
         {"play2 S"}, {}, {}, {}, 0, 0},
        {"37 is inert", kGroupStudent, 1, {{37, R"({"MMType" : 37, "RoomID" : "r1", "UserID" : "t1"})"}}, {}, {}, {}, {}, 0, 0},
        // The floor's voice closes on the lecturer's end or the floor student's own; a student stops
        // publishing on its own end or the lecturer's. Another student's 43 or 37 changes nothing.
        {"another student's end leaves the floor's voice", kGroupStudent, 1,
         {{42, floor("STUDENT_BEGIN_SPEAKER", "s7")}, {43, floor("STUDENT_END_SPEAKER", "s8"), "s8"},
          {37, Text("37", "", "s8"), "s8"}, {37, Text("37", "", "s7"), "s8"}},
         {"play2 S-s7"}, {}, {}, {}, 0, 0},
        {"the teacher keeps the floor's voice too", kGroupTeacher, 1,
         {{42, floor("STUDENT_BEGIN_SPEAKER", "s7")}, {43, floor("STUDENT_END_SPEAKER", "s8"), "s8"}},
         {"play2 S-s7"}, {}, {}, {}, 0, 0},
        {"a former floor's end after the floor moved on leaves the new floor's voice", kGroupStudent, 1,
         {{42, floor("STUDENT_BEGIN_SPEAKER", "s7")}, {42, floor("STUDENT_BEGIN_SPEAKER", "s9")},
          {43, floor("STUDENT_END_SPEAKER", "s7"), "s7"}, {37, Text("37", "", "s7"), "s7"}},
         {"play2 S-s7", "play2 S-s9"}, {}, {}, {}, 0, 0},
        {"the teacher keeps the new floor's voice too", kGroupTeacher, 1,
         {{42, floor("STUDENT_BEGIN_SPEAKER", "s7")}, {42, floor("STUDENT_BEGIN_SPEAKER", "s9")},
          {43, floor("STUDENT_END_SPEAKER", "s7"), "s7"}},
         {"play2 S-s7", "play2 S-s9"}, {}, {}, {}, 0, 0},
        {"the floor ends its own floor", kGroupStudent, 1,
         {{42, floor("STUDENT_BEGIN_SPEAKER", "s7")}, {37, Text("37", "", "s7"), "s7"}, {43, floor("STUDENT_END_SPEAKER", "s7"), "s7"}},
         {"play2 S-s7", "close2"}, {}, {}, {}, 0, 0},
        {"a late joiner closes on the lecturer's end only", kGroupStudent, 1,
         {{43, floor("STUDENT_END_SPEAKER", "s7"), "s7"}, {43, floor("STUDENT_END_SPEAKER", "s7")}},
         {"close2"}, {}, {}, {}, 0, 0},
        {"the speaking student stops on its own end, not another's", kGroupStudent, 1,
         {{42, floor("STUDENT_BEGIN_SPEAKER", "u1")}, {43, floor("STUDENT_END_SPEAKER", "u1"), "s8"},
          {42, Text("42", "", "u1"), "s8"}, {37, Text("37", "", "u1"), "s8"}, {43, floor("STUDENT_END_SPEAKER", "u1"), "u1"}},
         {"stop", "check mics", "publish P-u1 1", "close2", "stop"}, {}, {}, {}, 0, 0},
        {"group teacher gets the floor's end", kGroupTeacher, 1, {{43, floor("STUDENT_END_SPEAKER", "s7")}}, {"close2"}, {}, {}, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        journal.clear();
        // A new provider per case keeps each case's box list its own.
        provider = std::make_unique<melno::ui::ScriptedDialogProvider>();
        melno::ui::DialogService::SetProvider(provider.get());
        Open(c.session, c.noCourseware);
        // Cleared after Open, so only closes caused by this case's bodies are counted.
        frame.closes = 0;
        for (const Body& body : c.bodies)
            Dispatch(body);
        Pump();
        EXPECT_EQ(pane->steps, c.steps);
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(journal, c.journal);
        std::vector<std::wstring> boxes;
        // Every notice box, whatever its text, must carry the class-end caption and have no owner
        // window.
        for (const auto& box : provider->MessageBoxes()) {
            boxes.push_back(box.text);
            EXPECT_EQ(box.caption, L"下课通知");
            EXPECT_EQ(box.owner, nullptr);
        }
        EXPECT_EQ(boxes, c.boxes);
        // A second pump lets anything posted while the first ran land before the close count is
        // read.
        Pump();
        EXPECT_EQ(frame.closes, c.closes);
        EXPECT_EQ(pane->m_teacherAway, c.away);
        // The window is destroyed before the pane is freed, so later cases' bodies reach only the
        // new pane, as UnregisteringDropsWhatIsQueued checks.
        pane->DestroyWindow();
        pane.reset();
    }
}

// A voice-only start (49) sets the display's courseware flag to 1 and keeps the teacher's SpeakUrl
// as the first stream's URL.
TEST_F(Speaker, CoursewareViewIsToldOfTheTeachersStream)
{
    Open(kVipStudent);
    Dispatch({49, Text("49", "TEACHER_BEGIN_SPEAKER_TO_VIP_TO_DISPLAY_ONLY_VOICE")});
    Pump();
    EXPECT_EQ(display.m_coursewareStream, 1);
    EXPECT_EQ(pane->m_firstStreamUrl, "S-t1");
}

TEST_F(Speaker, StudentReportsLeavingOncePerRoom)
{
    Open(kGroupStudent);
    Dispatch({36, Text("36", "TEACHER_END_SPEAKER")});
    Dispatch({36, Text("36", "TEACHER_END_SPEAKER")});
    Pump();
    // Destroying the pane after the ends must not add a second leave entry.
    pane->DestroyWindow();
    EXPECT_EQ(journal, std::vector<JournalCall>{JournalCall::StudentLeaveClassLesson});
    EXPECT_EQ(provider->MessageBoxes().size(), 2u) << "each end is shown";
}

// On destruction, a student who is not the speaker sends nothing, a student who is the speaker
// (its own id u1) sends 43, and a group teacher sends 36 then 43.
TEST_F(Speaker, StudentLeavingEndsOnlyItsOwnFloor)
{
    struct Case {
        SessionValues session;
        const char* speaking;
        std::vector<int> sent;
    };
    for (const Case& c : {Case{kGroupStudent, "s7", {}}, Case{kGroupStudent, "u1", {43}}, Case{kGroupTeacher, "s7", {36, 43}}}) {
        sent.clear();
        Open(c.session);
        pane->m_speakingStudentId = c.speaking;
        pane->DestroyWindow();
        EXPECT_EQ(sent, c.sent) << c.speaking;
        pane.reset();
    }
}

// Holds a notice box open in a nested loop until told to close it.
class HoldingProvider : public melno::ui::ScriptedDialogProvider {
public:
    // Marks the box as opened and runs whileOpen from inside the box. It then spins a nested loop
    // until released or 5 s pass, and finally hands off to the scripted provider so the box is
    // still recorded.
    int ShowMessageBox(const melno::ui::MessageBoxRequest& request) override
    {
        opened = true;
        if (whileOpen)
            whileOpen();
        Kit::RunUntil([this] { return release.load(); }, 5s);
        return ScriptedDialogProvider::ShowMessageBox(request);
    }
    std::function<void()> whileOpen;
    std::atomic<bool> release{false};
    bool opened = false;
};

TEST_F(Speaker, BoxOpenOnTheUiThreadHoldsNeitherTheReceiveSideNorTheOrder)
{
    HoldingProvider holding;
    melno::ui::DialogService::SetProvider(&holding);
    Open(kVipStudent);
    // A room text for another handler: it must get through while the box is up.
    struct Recorder : IMMessageEventHandler {
        void OnMessage(std::string msg, const ImMessageOrigin&) override { texts.push_back(std::move(msg)); }
        std::vector<std::string> texts;
    } other;
    // Registered for type 53, so the "hello" body has a handler besides the pane.
    CXMPPClient::Instance().RegisterHandler(&other, 53, 0);
    bool deliveredWhileOpen = false;
    size_t stepsWhileOpen = 0;
    holding.whileOpen = [&] {
        // The receive side: the speaker's next start and another client's text, from its own thread.
        auto receive = std::async(std::launch::async, [&] {
            Dispatch({46, Text("46", "TEACHER_BEGIN_SPEAKER_TO_VIP")});
            std::string text = "hello";
            CXMPPClient::WrapBody(text, 53);
            CXMPPClient::Instance().DispatchToHandlers(false, text, {});
        });
        // Ready within 5 s shows that dispatching returned while the box was still open.
        deliveredWhileOpen = receive.wait_for(5s) == std::future_status::ready;
        // The box's own loop runs the window's other work, not the next speaker message.
        Pump();
        stepsWhileOpen = pane->steps.size();
        holding.release = true;
    };
    // The pause opens the teacher-away box, which triggers whileOpen before the pause's handling
    // returns.
    Dispatch({52, Text("52", "TEACHER_PAUSE_SPEAKER")});
    // Waits for the start's steps, which run only once the box has closed and the pause handler
    // has returned.
    ASSERT_TRUE(Kit::RunUntil([&] { return pane->steps.size() >= 3; }, 5s));
    // other and holding are locals, so they are unregistered and replaced before the test ends.
    CXMPPClient::Instance().UnregisterHandler(&other, 53);
    melno::ui::DialogService::SetProvider(provider.get());
    EXPECT_TRUE(holding.opened);
    EXPECT_TRUE(deliveredWhileOpen) << "the receive side went on while the box was open";
    EXPECT_EQ(other.texts, std::vector<std::string>{"hello"});
    EXPECT_EQ(stepsWhileOpen, 1u) << "only the pause's own step ran before its box closed";
    EXPECT_EQ(pane->steps[0], "close1");
    EXPECT_EQ(pane->steps[1], "close1") << "the start acts after the box";
    EXPECT_EQ(sent, std::vector<int>{47});
    EXPECT_EQ(pane->m_teacherAway, 0) << "the start after the pause brings the teacher back";
}

TEST_F(Speaker, UnregisteringDropsWhatIsQueued)
{
    // The start is queued but not yet pumped when the pane is destroyed.
    Open(kVipStudent);
    Dispatch({46, Text("46", "TEACHER_BEGIN_SPEAKER_TO_VIP")});
    pane->DestroyWindow();
    Pump();
    // The queued start is dropped: no steps run and nothing is sent.
    EXPECT_TRUE(pane->steps.empty());
    EXPECT_TRUE(sent.empty());
    // After destruction, a new body reaches no handler either.
    Dispatch({46, Text("46", "TEACHER_BEGIN_SPEAKER_TO_VIP")});
    Pump();
    EXPECT_TRUE(pane->steps.empty());
}

} // namespace
