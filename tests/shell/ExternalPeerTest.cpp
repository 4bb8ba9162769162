// window.external against real peers, through the page methods: the IM login, contacts, chat and a
// room on prosody (a second client of the test is the other party), SendImMessage only while logged
// in, the live room's session and post, and the microphone test on a PulseAudio null sink.
#include "tests/xmpp/XmppTestSupport.h"

#include "Capture/devices/DeviceSets.h"
#include "im/inclass/XmppInClass.h"
#include "services/json/JsonBody.h"
#include "im/xmpp/IMMessageEventHandler.h"
#include "runtime/Registry.h"
#include "services/devices/CaptureServices.h"
#include "services/storage/DeviceSeams.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"
#include "services/upload/UploadWindows.h"
#include "shell/external/CCorvaneApp.h"
#include "shell/pages/ContactPageJson.h"
#include "shell/external/ExternalPosts.h"
#include "shell/hall/RoomGate.h"
#include "shell/messaging/HallWindowHandle.h"
#include "shell/messaging/SendImMessage.h"
#include "tests/capture/CapturePeers.h"
#include "ui/core/Kit.h"
#include "ui/web/ExternalDispatch.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace xmpptest;
using melno::web::ExternalDispatch;
using melno::web::ScriptValue;

ScriptValue Text(std::string text) { return ScriptValue::String(std::move(text)); }
ScriptValue Number(double value) { return ScriptValue::Number(value); }

// A call as a page makes it; the text or flag it answers.
melno::web::CallResult Call(const std::string& name, std::vector<ScriptValue> args = {})
{
    auto result = ExternalDispatch::Instance().Invoke(name, args);
    EXPECT_TRUE(result) << name << ": " << (result ? "" : result.Error());
    return result ? result.Value() : melno::web::CallResult{};
}

// A call the page sees fail: its error text ("" when it did not fail).
std::string Refusal(const std::string& name, std::vector<ScriptValue> args)
{
    auto result = ExternalDispatch::Instance().Invoke(name, args);
    EXPECT_FALSE(result) << name << " succeeded";
    return result ? std::string() : result.Error();
}

Json::Value Page(const std::string& text)
{
    const auto value = melno::json::ParseJson(text);
    return value ? *value : Json::Value();
}

bool Lists(const Json::Value& entries, const std::string& jid, const char* key = "jid")
{
    for (const Json::Value& entry : entries)
        if (entry[key].asString() == jid)
            return true;
    return false;
}

bool InFriendList(const std::string& text, const std::string& jid)
{
    const Json::Value page = Page(text);
    for (const Json::Value& group : page["groups"])
        if (Lists(group["friends"], jid))
            return true;
    return false;
}

// The hall as the live room's request reaches it. Its rooms close at once (it frees the room gate
// as the hall does when a room has closed) unless told to keep them open.
class Hall : public CWnd {
public:
    Hall()
    {
        Create(L"hall", WS_POPUP, CRect(0, 0, 10, 10), nullptr);
        WindowRegistry::Instance().Register(GetSafeHwnd(), kHallWindowName);
    }
    ~Hall() override
    {
        WindowRegistry::Instance().Unregister(kHallWindowName);
        DestroyWindow();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_XMPP_NOTIFY) {
            codes.push_back(static_cast<int>(wParam) * 10 + static_cast<int>(lParam));
            if (static_cast<int>(wParam) == kOpenLiveRoomCode && !keepRoomsOpen)
                melno::shell::RoomGate::Instance().Release();
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<int> codes; // code * 10 + lParam
    bool keepRoomsOpen = false;
};

// Room bodies of one msgtype as another client receives them.
class Received : public IMMessageEventHandler {
public:
    void OnMessage(std::string msg, const ImMessageOrigin&) override
    {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(std::move(msg));
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

class ExternalPeer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Server(); // sets the program folder first
        s_poster = new ScopedRecordingPoster;
        StoreHallWindowHandle(kNotify);
        CXMPPClient::Instance().SetSettings(SettingsFor(Server()));
        ExternalOptions options;
        options.xmppDomain = Server().Domain();
        s_app = new CCorvaneApp(options);
        s_wiring = inclass::InstallInClassRouting(CXMPPClient::Instance()).release(); // as the start-up does
    }
    static void TearDownTestSuite()
    {
        CXMPPClient::Instance().Logout();
        CXMPPClient::Instance().SetNotifyWindow(nullptr);
        StoreHallWindowHandle(nullptr);
        delete s_wiring;
        delete s_app;
        delete s_poster;
    }
    static void LogIn(const std::string& user)
    {
        if (CXMPPClient::Instance().State() == 2)
            return;
        Call("VCIMLogin", {Text(user), Text(Server().Password(user)), Text(user + " 老师")});
        ASSERT_TRUE(WaitUntil([] { return CXMPPClient::Instance().State() == 2; }, kBound));
    }

    static inline const HWND kNotify = FakeWindow(700);
    static inline ScopedRecordingPoster* s_poster = nullptr;
    static inline CCorvaneApp* s_app = nullptr;
    static inline inclass::XmppInClassWiring* s_wiring = nullptr;
};

TEST_F(ExternalPeer, TheLoginNamesTheSessionUserAndASecondLoginLeavesTheConnection)
{
    EXPECT_FALSE(Call("VCIMIsLogin").flag);
    LogIn("frank");
    EXPECT_TRUE(Call("VCIMIsLogin").flag);
    EXPECT_EQ(TRoomSession::Instance().UserID, "frank");
    EXPECT_EQ(TRoomSession::Instance().UserName, "frank");

    const int disconnects = (*s_poster)->Count(kNotify, static_cast<int>(XmppNotifyCode::Disconnected));
    Call("VCIMLogin", {Text("frank"), Text("wrong password"), Text("F")});
    EXPECT_EQ(CXMPPClient::Instance().State(), 2);
    EXPECT_TRUE(Call("VCIMIsLogin").flag);
    EXPECT_EQ((*s_poster)->Count(kNotify, static_cast<int>(XmppNotifyCode::Disconnected)), disconnects);
}

TEST_F(ExternalPeer, ContactsChatAndARoomThroughTheMethods)
{
    LogIn("frank");
    TestClient grace(901);
    ASSERT_TRUE(grace.LoginAndWait("grace"));
    ClientPageSource graceSource(grace.client);

    Call("VCIMADDFriend", {Text("grace"), Text("同学")});
    grace.client.AddFriend("frank", "同学");
    ASSERT_TRUE(WaitUntil([&] {
        return InFriendList(Call("VCIMFriendList").text, "grace") &&
               InFriendList(BuildFriendListJson(graceSource), "frank");
    }, kBound)) << Call("VCIMFriendList").text << BuildFriendListJson(graceSource);
    EXPECT_TRUE(Lists(Page(Call("VCIMFriendListJid").text)["allJids"], "grace"));

    // A chat each way: ours in grace's recent chats and history, hers in ours.
    Call("VCIMSendMsg", {Text("grace"), Text("你好 grace")});
    ASSERT_TRUE(WaitUntil([&] { return Lists(Page(BuildRecentChatsJson(graceSource))["msgtable"], "frank"); }, kBound));
    EXPECT_EQ(Page(BuildChatHistoryJson("frank", graceSource))["allmsg"]["msgall"][0]["msg"], "你好 grace");
    grace.client.SendChat("frank", "hello frank");
    Json::Value history;
    ASSERT_TRUE(WaitUntil([&] {
        history = Page(Call("VCIMMSG", {Text("grace")}).text)["allmsg"]["msgall"];
        return history.size() == 2;
    }, kBound)) << Call("VCIMMSG", {Text("grace")}).text;
    EXPECT_TRUE(Lists(Page(Call("VCIMMSGTABLE").text)["msgtable"], "grace"));
    EXPECT_EQ(history[0]["msg"], "你好 grace");
    EXPECT_EQ(history[1]["msg"], "hello frank");

    // A room: both members, the text, and the answers that ignore their argument.
    Call("VCCreateRoom", {Text("extroom")});
    grace.client.JoinRoom("extroom");
    ASSERT_TRUE(WaitUntil([&] {
        const Json::Value members = Page(Call("VCMucAllFriendList", {Text("extroom")}).text)["Friends"];
        return Lists(members, "frank") && Lists(members, "grace");
    }, kBound)) << Call("VCMucAllFriendList", {Text("extroom")}).text;
    Call("VCMucSendMsg", {Text("extroom"), Text("房间消息")});
    ASSERT_TRUE(WaitUntil([&] {
        return Lists(Page(Call("VCMucAllMsg", {Text("extroom")}).text)["allMucmsg"], "房间消息", "msg");
    }, kBound));
    EXPECT_EQ(Call("VCMucMsgTable", {Text("a")}).text, Call("VCMucMsgTable", {Text("anything else")}).text);
    EXPECT_EQ(Call("VCGetRoomItems", {Text("extroom")}).text, "");

    // SendImMessage reaches the room while logged in only: after a logout its message is dropped,
    // and the next one sent once logged in again arrives alone after the first.
    Received received;
    constexpr int kType = 38;
    grace.client.RegisterHandler(&received, kType, 0);
    SendImMessage(kType, "extroom", "first");
    ASSERT_TRUE(WaitUntil([&] { return received.Texts().size() == 1; }, kBound));
    CXMPPClient::Instance().Logout();
    SendImMessage(kType, "extroom", "while logged out");
    LogIn("frank");
    Call("VCCreateRoom", {Text("extroom")});
    ASSERT_TRUE(WaitUntil([&] {
        SendImMessage(kType, "extroom", "again");
        return received.Texts().size() >= 2;
    }, kBound));
    grace.client.UnregisterHandler(&received, kType);
    const std::vector<std::string> texts = received.Texts();
    EXPECT_EQ(texts[0], "first");
    EXPECT_EQ(texts[1], "again");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "while logged out"), 0);
}

TEST_F(ExternalPeer, TheLiveRoomFillsTheSessionAndAsksTheHallOrRefusesIds)
{
    LogIn("frank");
    Hall hall;
    struct Case {
        std::string room;
        int teacherFlag;
        int roomKind;
        int role;
        int mode;
    };
    const Case cases[] = {
        {"o1", 1, 0, 1, 0}, {"O1", 1, 1, 1, 0}, {"1", 0, 1, 0, 2}, {"课.1", 0, 1, 0, 2}, {"o_2-x", -1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        hall.codes.clear();
        Call("VCLiveRoom", {Text(c.room), Text("c7"), Text("s9"), Text("t1"), Number(c.teacherFlag), Text("x")});
        const TRoomSession& session = TRoomSession::Instance();
        EXPECT_EQ(session.UserRoomID, c.room);
        EXPECT_EQ(session.UserRoomName, c.room);
        EXPECT_EQ(session.UserCourseID, "c7");
        EXPECT_EQ(session.ScheduleId, "s9");
        EXPECT_EQ(session.LecturerId, "t1");
        EXPECT_EQ(session.UserID, "frank") << "the own address's user part";
        EXPECT_EQ(session.RoomKind, c.roomKind);
        EXPECT_EQ(session.Role, c.role);
        EXPECT_EQ(session.Mode, c.mode);
        ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return !hall.codes.empty(); }, kBound));
        EXPECT_EQ(hall.codes, (std::vector<int>{kOpenLiveRoomCode * 10}));
    }
    // A lecturer id as the web host hands them out.
    hall.codes.clear();
    Call("VCLiveRoom", {Text("o_2-x"), Text("c7"), Text("s9"), Text("li.wei+t@school"), Number(0), Text("")});
    EXPECT_EQ(TRoomSession::Instance().LecturerId, "li.wei+t@school");
    ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return hall.codes.size() == 1; }, kBound)); // its room has closed
    Call("VCLiveRoom", {Text("o_2-x"), Text("c7"), Text("s9"), Text("t1"), Number(1), Text("")});
    ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return hall.codes.size() == 2; }, kBound));

    // Ids that would change a stream address or the room's address, empty ids and ids too long for
    // the participants' stream names: the page's call fails naming the field, the session keeps the
    // last room, nothing is posted.
    const struct {
        std::vector<std::string> ids; // room, course, lecturer
        std::string error;
    } refused[] = {
        {{"o 1", "c7", "t1"}, "the room id holds a space"},
        {{"o1", "c7 -v", "t1"}, "the course id holds a space"},
        {{"o1", "c7", "t1/x"}, "the lecturer id holds '/'"},
        {{"o1/n", "c7", "t1"}, "the room id holds '/'"},
        {{"o1@conference", "c7", "t1"}, "the room id holds '@'"},
        {{"o1", "c%37", "t1"}, "the course id holds '%'"},
        {{"o1", "c7", "t1#"}, "the lecturer id holds '#'"},
        {{"o1", "c7", "t1?"}, "the lecturer id holds '?'"},
        {{"o1:", "c7", "t1"}, "the room id holds ':'"},
        {{"o1", "c7\x01", "t1"}, "the course id holds a control character"},
        {{"", "c7", "t1"}, "the room id is empty"},
        {{"o1", "", "t1"}, "the course id is empty"},
        {{"o1", "c7", ""}, "the lecturer id is empty"},
        {{std::string(70000, 'o'), "c7", "t1"}, "longer than 128"},
        {{"o1", "c7", std::string(125, 't')}, "longer than 128"},
    };
    hall.codes.clear();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.ids[0].substr(0, 20) + "|" + c.ids[1] + "|" + c.ids[2].substr(0, 20));
        const std::string error = Refusal(
            "VCLiveRoom", {Text(c.ids[0]), Text(c.ids[1]), Text("s1"), Text(c.ids[2]), Number(1), Text("")});
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(TRoomSession::Instance().UserRoomID, "o_2-x");
        EXPECT_EQ(TRoomSession::Instance().UserCourseID, "c7");
        EXPECT_EQ(TRoomSession::Instance().LecturerId, "t1");
        EXPECT_EQ(TRoomSession::Instance().ScheduleId, "s9");
    }
    melno::ui::Kit::ProcessPendingMessages();
    EXPECT_TRUE(hall.codes.empty());

    // Giving a student the floor: a student id outside the rule fails the call and sends nothing.
    EXPECT_NE(Refusal("VCRollStartCall", {Text(""), Text("s1/x")}).find("the user id holds '/'"), std::string::npos);
    EXPECT_NE(Refusal("VCRollEndCall", {Text(""), Text("")}).find("the user id is empty"), std::string::npos);
}

// A double-click on the page's Join calls VCLiveRoom twice before the hall has run the room: one
// room is asked for. While it is open, a request for another room, live or recorded, fails and
// leaves the session and the recording's texts as the open room reads them; once the room has
// closed, a request opens a room again.
TEST_F(ExternalPeer, OneRoomAtATime)
{
    LogIn("frank");
    Hall hall;
    hall.keepRoomsOpen = true;
    const std::vector<ScriptValue> join{Text("o1"), Text("c1"), Text("s1"), Text("t1"), Number(0), Text("")};
    Call("VCLiveRoom", join);
    EXPECT_NE(Refusal("VCLiveRoom", join).find("a lesson room is open already"), std::string::npos);
    ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return !hall.codes.empty(); }, kBound));

    TCurrentUser::Instance().SetRecordName("open.flv");
    TCurrentUser::Instance().SetRecordCallbackArg("open-cb");
    s_app->LastPublishSeconds = 7;
    const struct {
        const char* method;
        std::vector<ScriptValue> args;
    } refused[] = {
        {"VCLiveRoom", {Text("o2"), Text("c2"), Text("s2"), Text("t2"), Number(1), Text("")}},
        {"VCShowRecDlg", {Text("new.flv"), Number(1), Text("new-cb")}},
    };
    for (const auto& request : refused) {
        SCOPED_TRACE(request.method);
        const std::string error = Refusal(request.method, request.args);
        EXPECT_EQ(error.rfind(std::string(request.method) + ": a lesson room is open already", 0), 0u) << error;
        const TRoomSession& session = TRoomSession::Instance();
        EXPECT_EQ(session.UserRoomID, "o1");
        EXPECT_EQ(session.UserCourseID, "c1");
        EXPECT_EQ(session.ScheduleId, "s1");
        EXPECT_EQ(session.LecturerId, "t1");
        EXPECT_EQ(session.Role, 0);
        EXPECT_EQ(session.Mode, 2);
        EXPECT_EQ(session.RoomKind, 0);
        EXPECT_EQ(TCurrentUser::Instance().RecordName(), "open.flv");
        EXPECT_EQ(TCurrentUser::Instance().RecordCallbackArg(), "open-cb");
        EXPECT_EQ(s_app->LastPublishSeconds, 7);
    }
    melno::ui::Kit::ProcessPendingMessages();
    EXPECT_EQ(hall.codes, (std::vector<int>{kOpenLiveRoomCode * 10})) << "one room asked for";

    // The Join of another course enters no chat room of that course; the open lesson's room is
    // entered once: a second Join keeps the room's record (its text stays).
    const std::string other = Refusal("VCCreateRoom", {Text("o2")});
    EXPECT_EQ(other.rfind("VCCreateRoom: a lesson room is open already", 0), 0u) << other;
    EXPECT_FALSE(CXMPPClient::Instance().HasRoom("o2"));
    Call("VCCreateRoom", {Text("o1")});
    EXPECT_TRUE(CXMPPClient::Instance().HasRoom("o1"));
    CXMPPClient::Instance().SendRoomText("o1", "kept");
    Call("VCCreateRoom", {Text("o1")});
    std::vector<TRoomMessage> texts;
    CXMPPClient::Instance().GetRoomMessages("o1", texts);
    EXPECT_EQ(texts.size(), 1u) << "the lesson's room was joined again";
    CXMPPClient::Instance().LeaveRoom("o1");

    // The room has closed (the hall frees the gate then): the next request opens a room.
    melno::shell::RoomGate::Instance().Release();
    Call("VCLiveRoom", {Text("o2"), Text("c2"), Text("s2"), Text("t2"), Number(1), Text("")});
    EXPECT_EQ(TRoomSession::Instance().UserRoomID, "o2");
    EXPECT_EQ(TRoomSession::Instance().Mode, 0);
    ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return hall.codes.size() == 2; }, kBound));
    melno::shell::RoomGate::Instance().Release();
}

// The number of recordings the sound server runs.
int Recordings(const melno::test::PulseNull& pulse)
{
    const auto listed = melno::test::RunCommand({"pactl", "list", "short", "source-outputs"}, 10s,
                                                pulse.ClientEnvironment());
    return static_cast<int>(std::count(listed.output.begin(), listed.output.end(), '\n'));
}

TEST_F(ExternalPeer, TheMicrophoneTestOpensAndClosesTheCaptureOnANullSinkMonitor)
{
    melno::test::PulseNull pulse;
    melno::capturetest::UseSoundServer(pulse);
    InstallCaptureServices();
    TEnumAudioInputDeviceSet microphones;
    microphones.Enumerate();
    int monitor = -1;
    for (const auto& device : microphones.Entries())
        if (device.GetFriendlyName().rfind("Monitor of", 0) == 0)
            monitor = device.index;
    ASSERT_GE(monitor, 0) << "the null sink's monitor is listed";

    const int before = Recordings(pulse);
    Call("VCPlayMic", {Number(monitor)});
    EXPECT_TRUE(WaitUntil([&] { return Recordings(pulse) == before + 1; }, kBound));
    Call("VCStopMic");
    EXPECT_TRUE(WaitUntil([&] { return Recordings(pulse) == before; }, kBound));
    Call("VCStopMic"); // stopped already: nothing

    SetCaptureSettings(nullptr);
    SetDeviceServices({});
}

} // namespace
