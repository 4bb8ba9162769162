// The live room's chat panel and exchange page on a real X server, against the lesson stack: the
// web host's chat and search pages report each load and each call of their functions; prosody
// carries the room. The teacher's panel lives in this process, hosted by a small window that
// forwards the XMPP client's room notices as the hall does; a second XMPP client is the student,
// the stack's observer a third participant who tells what the server saw.
#include "classroom/chat/ChatPanels.h"
#include "im/inclass/InClassSenders.h"
#include "im/inclass/SpeakerControl.h"
#include "im/inclass/XmppInClass.h"
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/XmppTypes.h"
#include "resources/ProgramResources.h"
#include "runtime/Registry.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/StoragePaths.h"
#include "services/storage/TRoomSession.h"
#include "shell/external/CCorvaneApp.h"
#include "tests/support/ChatPageJson.h"
#include "tests/support/LessonPageWindow.h"
#include "tests/support/XScreen.h"
#include "tests/xmpp/BarePeer.h"
#include "ui/gtk/GtkDisplay.h"

#include <gtest/gtest.h>

#include <functional>
// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <gdk/gdkx.h>

using namespace melno;
using melno::test::Member;
using melno::test::ParsePageJson;
using melno::test::Texts;
using namespace std::chrono_literals;

namespace {

constexpr const char* kRoom = "lesson-group";
constexpr const char* kChatPage = "/ds/im/im/livechat.do";
constexpr const char* kScorePage = "/ds/mp/musicpaper/search4client.do";

// Stands in for the hall: the owner of the panels, and the XMPP client's notify window, which
// forwards the room notices to the window registered as the chat panel.
class HostWindow : public CWnd {
public:
    LRESULT OnNotify(WPARAM code, LPARAM)
    {
        if (code == static_cast<WPARAM>(XmppNotifyCode::RoomMessage) ||
            code == static_cast<WPARAM>(XmppNotifyCode::RoomPresence)) {
            const HWND panel = WindowRegistry::Instance().Find(kChatPanelWindowName);
            if (panel && IsWindow(panel))
                ::SendMessage(panel, static_cast<UINT>(code), 0, 0);
        }
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HostWindow, CWnd)
ON_MESSAGE(WM_XMPP_NOTIFY, &HostWindow::OnNotify)
END_MESSAGE_MAP()

class ChatPanelsOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!test::StartTeacherStack(s_stack, s_teacher))
            return;
        ASSERT_TRUE(ui::gtk::Initialize(nullptr, nullptr));
        resources::RegisterProgramResources();
        ASSERT_TRUE(CConfigDB::Instance().Open(SettingsDatabasePath().string()));
        s_app = new CCorvaneApp(ExternalOptions{});
        s_wiring = inclass::InstallInClassRouting(CXMPPClient::Instance()).release(); // as the start-up does
    }
    static void TearDownTestSuite()
    {
        CXMPPClient::Instance().Logout();
        CXMPPClient::Instance().SetNotifyWindow(nullptr);
        delete s_wiring;
        delete s_app;
        test::StopTeacherStack(s_stack, s_teacher);
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_stack && s_teacher && s_app) << "the stack did not start";
        TRoomSession::Instance().EnterLiveRoom(kRoom, "101", "201", "teacher", 1, "teacher");
        ASSERT_TRUE(host.Create(L"lesson", WS_POPUP | WS_VISIBLE, CRect(300, 0, 900, 700), nullptr));
        CXMPPClient::Instance().SetNotifyWindow(host.m_hWnd, WM_XMPP_NOTIFY);
    }
    void TearDown() override
    {
        CXMPPClient::Instance().SetNotifyWindow(nullptr);
        host.DestroyWindow();
    }

    static test::XScreen& Screen()
    {
        static test::XScreen screen(static_cast<void*>(gdk_x11_display_get_xdisplay(gdk_display_get_default())),
                                    [](const std::function<bool()>& done, std::chrono::milliseconds bound) {
                                        return ui::Kit::RunUntil(done, bound);
                                    });
        return screen;
    }

    static std::vector<Json::Value> Reports()
    {
        std::vector<Json::Value> reports;
        for (const std::string& line : s_stack->Reports("teacher", "web"))
            reports.push_back(ParsePageJson(line));
        return reports;
    }
    static std::string Dump(std::size_t after)
    {
        std::string text;
        const auto lines = s_stack->Reports("teacher", "web");
        for (std::size_t i = after; i < lines.size(); ++i)
            text += lines[i] + "\n";
        return text;
    }
    static std::size_t Mark() { return s_stack->Reports("teacher", "web").size(); }
    static std::size_t Loads(const std::string& page)
    {
        std::size_t loads = 0;
        for (const Json::Value& report : Reports())
            loads += report["event"] == "load" && report["page"] == page;
        return loads;
    }

    // Runs the UI until the chat page reports a call of `function` after report `after` whose
    // first argument, parsed, passes `accept`; the index of that report, or -1 after the bound.
    static long WaitForCall(std::size_t after, const std::string& function,
                            const std::function<bool(const Json::Value&)>& accept = {}, Json::Value* argument = nullptr)
    {
        long found = -1;
        ui::Kit::RunUntil(
            [&] {
                found = test::FindPageCall(Reports(), after, kChatPage, function, accept, argument);
                return found >= 0;
            },
            20s);
        return found;
    }
    static bool WaitForLoad(std::size_t after, const std::string& page)
    {
        return !test::WaitForLessonReport(*s_stack, "teacher", "web", after,
                                          {R"("event": "load")", "\"page\": \"" + page + "\""})
                    .empty();
    }

    // Creates the panels as the frame does and places them beside the host, shown.
    void Open(TChatDialog& chatPanel, TExchangeDialog& exchange)
    {
        ASSERT_TRUE(chatPanel.Create(&host));
        ASSERT_TRUE(exchange.Create(&host));
        chatPanel.MoveWindow(900, 0, 320, 700);
        exchange.MoveWindow(0, 0, 300, 700);
        chatPanel.ShowWindow(SW_SHOW);
        exchange.ShowWindow(SW_SHOW);
    }

    // Clicks a client point of a top-level kit window through XTest.
    static void ClickIn(CWnd& top, CPoint client)
    {
        CRect window;
        top.GetWindowRect(&window);
        Screen().Click(window.left + client.x, window.top + client.y);
    }

    static inline test::LessonStack* s_stack = nullptr;
    static inline test::Instance* s_teacher = nullptr;
    static inline CCorvaneApp* s_app = nullptr;
    static inline inclass::XmppInClassWiring* s_wiring = nullptr;
    HostWindow host;
};

TEST_F(ChatPanelsOnScreen, ChatPageFollowsTheRoomAndThePanelsObeyTheirHeaders)
{
    std::size_t mark = Mark();
    const std::size_t chatLoadsBefore = Loads(kChatPage);
    auto chatPanel = std::make_unique<TChatDialog>();
    TExchangeDialog exchange;
    ASSERT_NO_FATAL_FAILURE(Open(*chatPanel, exchange));
    ASSERT_TRUE(WaitForLoad(mark, kChatPage));
    ASSERT_TRUE(WaitForLoad(mark, kScorePage));

    // The connection comes up: the client's 6037 makes the panel join the lesson room.
    CXMPPClient& client = CXMPPClient::Instance();
    ASSERT_TRUE(client.Login(s_stack->XmppPort(), "teacher", s_stack->Password("teacher"), s_stack->Domain()));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return client.HasRoom(kRoom); }, 20s)) << "joined on 6037";
    Json::Value occupants;
    ASSERT_GE(WaitForCall(mark, "getOccs", [](const Json::Value& v) { return !Member(v, "teacher").isNull(); }), 0);

    BarePeerOptions options;
    options.port = s_stack->XmppPort();
    options.domain = s_stack->Domain();
    options.user = "observer";
    options.password = s_stack->Password("observer");
    options.caFile = s_stack->CaFile().string();
    BarePeer observer(options);
    ASSERT_TRUE(observer.Connect(20s) && observer.Join(kRoom, 20s));

    // The student arrives: a presence reaches getOccs.
    CXMPPClient student;
    ASSERT_TRUE(student.Login(s_stack->XmppPort(), "student", s_stack->Password("student"), s_stack->Domain()));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return student.State() == 2; }, 20s));
    mark = Mark();
    student.JoinRoom(kRoom);
    ASSERT_GE(WaitForCall(mark, "getOccs", [](const Json::Value& v) { return !Member(v, "student").isNull(); }, &occupants), 0);
    EXPECT_EQ(Member(occupants, "student")["ishand"], 0);

    // Each room text gives getMsg with every message of the room so far.
    mark = Mark();
    student.SendRoomText(kRoom, "good morning");
    Json::Value messages;
    ASSERT_GE(WaitForCall(mark, "getMsg", {}, &messages), 0);
    EXPECT_EQ(Texts(messages), std::vector<std::string>{"good morning"});
    EXPECT_EQ(messages["allMucmsg"][0]["nickname"], "student");
    mark = Mark();
    student.SendRoomText(kRoom, "<b>bar 12</b> again");
    ASSERT_GE(WaitForCall(mark, "getMsg", {}, &messages), 0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{"good morning", "<b>bar 12</b> again"}));

    // The student's raised hand shows in the teacher's member list.
    mark = Mark();
    student.SendRoomMessage(39, kRoom, inclass::MakeHandRaised(TRoomSession::Instance(), "student"));
    ASSERT_GE(WaitForCall(mark, "getOccs", [](const Json::Value& v) { return Member(v, "student")["ishand"] == 1; }), 0);

    // The teacher clears the hands from the page: getOccs without hands, then show_hand.
    mark = Mark();
    s_stack->Queue("teacher", "web", R"({"id": 1, "page": "/ds/im/im/livechat.do", "action": "clearHands"})");
    const long cleared =
        WaitForCall(mark, "getOccs", [](const Json::Value& v) { return Member(v, "student")["ishand"] == 0; });
    ASSERT_GE(cleared, 0) << Dump(mark);
    const long shown = WaitForCall(mark, "show_hand");
    ASSERT_GE(shown, 0);
    // In the page's own order: the web host may take the two reports in either order.
    EXPECT_GT(Reports()[shown]["seq"].asInt(), Reports()[cleared]["seq"].asInt());

    // The header as a person sees it and uses it.
    ui::Kit::PaintAll();
    CRect panelRect;
    chatPanel->GetWindowRect(&panelRect);
    EXPECT_TRUE(Screen().WaitForPixel(panelRect.left + 20, panelRect.top + 20, 0x4D70B2)) << "header colour";
    EXPECT_TRUE(Screen().WaitForPixel(panelRect.right - 20, panelRect.top + 20, 0xFFFFFF)) << "the hide picture's bar";
    const char* binary = std::getenv("MELNO_BINARY_DIR");
    const std::filesystem::path shots = std::filesystem::path(binary ? binary : ".") / "screenshots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(Screen().SaveScreenshot(shots / "chat-panels.ppm"));

    mark = Mark();
    ClickIn(*chatPanel, {180, 20});
    ASSERT_GE(WaitForCall(mark, "enterChatList"), 0);
    ClickIn(*chatPanel, {80, 20});
    ASSERT_GE(WaitForCall(mark, "enterChatWindow"), 0);

    // Hidden by its button, shown again by the frame: the same page, not loaded again.
    ClickIn(*chatPanel, {300, 20});
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !chatPanel->IsWindowVisible(); }, 10s));
    ClickIn(exchange, {280, 20});
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !exchange.IsWindowVisible(); }, 10s));
    chatPanel->ShowWindow(SW_SHOW);
    exchange.ShowWindow(SW_SHOW);
    mark = Mark();
    ::PostMessage(chatPanel->m_hWnd, chat::kNotifyRoomMessages, 0, 0);
    ASSERT_GE(WaitForCall(mark, "getMsg", [](const Json::Value& v) { return Texts(v).size() == 2; }), 0);
    EXPECT_EQ(Loads(kChatPage), chatLoadsBefore + 1) << "one load of the chat page";

    // A reconnection: the client's 6037 joins the room again.
    const int departures = observer.Departures("teacher");
    client.Logout();
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return observer.Departures("teacher") == departures + 1; }, 20s));
    ASSERT_TRUE(client.Login(s_stack->XmppPort(), "teacher", s_stack->Password("teacher"), s_stack->Domain()));
    ASSERT_TRUE(ui::Kit::RunUntil([&] {
        std::vector<TRoomMember> members;
        client.GetRoomMembers(kRoom, members);
        return std::any_of(members.begin(), members.end(), [](const TRoomMember& m) { return m.jid == "teacher"; });
    }, 20s)) << "in the room again";

    // Closing the room: the frame sends the leave notice, then the panel goes and leaves the room.
    SendRoomLeaveNotice(kRoom);
    chatPanel.reset();
    EXPECT_FALSE(client.HasRoom(kRoom));
    EXPECT_EQ(WindowRegistry::Instance().Find(kChatPanelWindowName), nullptr);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return observer.Departures("teacher") == departures + 2; }, 20s));
    const std::vector<std::string> bodies = observer.RoomBodies();
    EXPECT_TRUE(std::any_of(bodies.begin(), bodies.end(),
                            [](const std::string& b) { return ParsePageJson(b)["msgtype"] == 45; }))
        << "the notice came before the departure";
    student.Logout();
}

TEST_F(ChatPanelsOnScreen, RecordingShowsNoChatPageYetThePanelIsReachedAndTheScorePageLoads)
{
    TRoomSession::Instance().Mode = 1;
    const std::size_t mark = Mark();
    const std::size_t chatLoadsBefore = Loads(kChatPage);
    TChatDialog chatPanel;
    TExchangeDialog exchange;
    ASSERT_NO_FATAL_FAILURE(Open(chatPanel, exchange));
    ASSERT_TRUE(WaitForLoad(mark, kScorePage));

    EXPECT_EQ(Loads(kChatPage), chatLoadsBefore);
    EXPECT_FALSE(chatPanel.m_browser.GetDocument().has_value()) << "no page navigated to";
    EXPECT_EQ(WindowRegistry::Instance().Find(kChatPanelWindowName), chatPanel.m_hWnd);
    std::string cleared = inclass::MakeHandsCleared(TRoomSession::Instance());
    CXMPPClient::WrapBody(cleared, 41);
    EXPECT_TRUE(CXMPPClient::Instance().DispatchToHandlers(false, cleared)) << "the handler is registered";

    // Joined on 6037 and left when the panel goes, without any notice before.
    CXMPPClient& client = CXMPPClient::Instance();
    if (client.State() != 2) {
        ASSERT_TRUE(client.Login(s_stack->XmppPort(), "teacher", s_stack->Password("teacher"), s_stack->Domain()));
    }
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return client.State() == 2; }, 20s));
    ::PostMessage(chatPanel.m_hWnd, WM_XMPP_CONNECTED, 0, 0);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return client.HasRoom(kRoom); }, 20s));
    chatPanel.DestroyWindow();
    EXPECT_FALSE(client.HasRoom(kRoom));
    EXPECT_EQ(WindowRegistry::Instance().Find(kChatPanelWindowName), nullptr);
    EXPECT_FALSE(client.DispatchToHandlers(false, cleared)) << "unregistered";
}

} // namespace
