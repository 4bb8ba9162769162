// window.external against real peers, through the page methods: the IM login, contacts, chat and a
// room on prosody (a second client of the test is the other party), SendImMessage only while logged
// in, the live room's session and post, and the microphone test on a PulseAudio null sink.
#include "tests/xmpp/XmppTestSupport.h"

#include "Capture/devices/DeviceSets.h"
#include "im/inclass/XmppInClass.h"
#include "im/json/JsonBody.h"
#include "im/xmpp/IMMessageEventHandler.h"
#include "runtime/Registry.h"
#include "services/devices/CaptureServices.h"
#include "services/storage/DeviceSeams.h"
#include "services/storage/TRoomSession.h"
#include "services/upload/UploadWindows.h"
#include "shell/external/CCorvaneApp.h"
#include "shell/pages/ContactPageJson.h"
#include "shell/external/ExternalPosts.h"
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

// The hall as the live room's request reaches it.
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
        if (message == WM_XMPP_NOTIFY)
            codes.push_back(static_cast<int>(wParam) * 10 + static_cast<int>(lParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<int> codes; // code * 10 + lParam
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
        {"o1", 1, 0, 1, 0}, {"O1", 1, 1, 1, 0}, {"1", 0, 1, 0, 2}, {"o_2-x", -1, 0, 1, 0},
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

    // Ids that would change a stream address or the room's address: nothing changes, nothing posted.
    const std::vector<std::string> refused[] = {
        {"o 1", "c7", "t1"}, {"o1", "c7 -v", "t1"}, {"o1", "c7", "t1@x"}, {"o1/n", "c7", "t1"}, {"课", "c7", "t1"},
    };
    for (const auto& ids : refused) {
        SCOPED_TRACE(ids[0] + "|" + ids[1] + "|" + ids[2]);
        Call("VCLiveRoom", {Text(ids[0]), Text(ids[1]), Text("s1"), Text(ids[2]), Number(1), Text("")});
        EXPECT_EQ(TRoomSession::Instance().UserRoomID, "o_2-x");
        EXPECT_EQ(TRoomSession::Instance().UserCourseID, "c7");
        EXPECT_EQ(TRoomSession::Instance().LecturerId, "t1");
        EXPECT_EQ(TRoomSession::Instance().ScheduleId, "s9");
    }
    hall.codes.clear();
    melno::ui::Kit::ProcessPendingMessages();
    EXPECT_TRUE(hall.codes.empty());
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
