// The program opens its lesson rooms as a person sees it: the teacher's instance of the lesson stack
// runs `melno`, whose index page logs in to IM and enters the group course (VCCreateRoom, then
// VCLiveRoom with the teacher flag); the live-room frame shows on the instance's display, and its
// title bar's close with "暂时离开" in the leave box brings the hall back. A recording room opened
// from the same page runs the same frame, without the chat page, and its end calls the page's
// recVcCallBack. With the student's program in the same room, the teacher's chat panel follows the
// room: texts, members, raised and cleared hands; its header and the title bar steer it; closing
// the room leaves it.
#include "tests/support/ChatPageJson.h"
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "tests/xmpp/BarePeer.h"
#include "ui/x11/X11Windows.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
// X11 last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace melno;
using melno::test::Member;
using melno::test::ParsePageJson;
using melno::test::Texts;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

fs::path BinaryDir() { return fs::path(std::getenv("MELNO_BINARY_DIR")) / "bin"; }

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The frame's and the title bar's colours, the leave box's buttons in their normal state.
constexpr std::uint32_t kFrameHeaderColour = 0x4D70B2;
constexpr std::uint32_t kButtonTeal = 0x2096A0;
constexpr std::uint32_t kHallHeaderColour = 0x263440;

constexpr const char* kChatPage = "/ds/im/im/livechat.do";
constexpr const char* kScorePage = "/ds/mp/musicpaper/search4client.do";
constexpr const char* kRoom = "lesson-group";

class ProgramRooms : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            s_stack = new test::LessonStack;
            s_teacher = new test::Instance(*s_stack, "teacher");
            s_student = new test::Instance(*s_stack, "student");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete s_student;
        delete s_teacher;
        delete s_stack;
        s_student = nullptr;
        s_teacher = nullptr;
        s_stack = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_stack && s_teacher && s_student) << "the stack did not start";
        // Windows come and go in the program: a query about one that went is an answer, not an end.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
        m_display = XOpenDisplay(Display().c_str());
        ASSERT_NE(m_display, nullptr);
    }
    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    static std::string Display() { return s_teacher->Environment().at("DISPLAY"); }

    // The index of the first report of the teacher's web pages after `after` holding all `parts`;
    // -1 after the bound.
    static long WaitForReport(std::size_t after, const std::vector<std::string>& parts, std::chrono::milliseconds bound = 30s)
    {
        long index = -1;
        test::WaitUntil(
            [&] {
                const auto reports = s_stack->Reports("teacher", "web");
                for (std::size_t i = after; i < reports.size(); ++i)
                    if (std::all_of(parts.begin(), parts.end(),
                                    [&](const std::string& part) { return reports[i].find(part) != std::string::npos; })) {
                        index = static_cast<long>(i);
                        return true;
                    }
                return false;
            },
            bound);
        return index;
    }
    static std::size_t Mark(const std::string& account = "teacher") { return s_stack->Reports(account, "web").size(); }
    // The reports of an account's pages after `after`, one a line, for failure messages.
    static std::string Dump(std::size_t after, const std::string& account = "teacher")
    {
        std::string text;
        const auto lines = s_stack->Reports(account, "web");
        for (std::size_t i = after; i < lines.size(); ++i)
            text += lines[i].substr(0, 400) + "\n";
        return text;
    }
    static std::vector<Json::Value> Reports(const std::string& account = "teacher")
    {
        std::vector<Json::Value> reports;
        for (const std::string& line : s_stack->Reports(account, "web"))
            reports.push_back(ParsePageJson(line));
        return reports;
    }
    static std::size_t Loads(const std::string& page, const std::string& account = "teacher")
    {
        std::size_t loads = 0;
        for (const Json::Value& report : Reports(account))
            loads += report["event"] == "load" && report["page"] == page;
        return loads;
    }
    // Waits for the teacher's chat page to report a call of `function` after report `after` whose
    // first argument, parsed, passes `accept`; the index of that report, or -1 after the bound.
    static long WaitForChatCall(std::size_t after, const std::string& function,
                                const std::function<bool(const Json::Value&)>& accept = {}, Json::Value* argument = nullptr)
    {
        long found = -1;
        test::WaitUntil(
            [&] {
                found = test::FindPageCall(Reports(), after, kChatPage, function, accept, argument);
                return found >= 0;
            },
            30s);
        return found;
    }
    static bool WaitForLoad(std::size_t after, const std::string& page, const std::string& account = "teacher")
    {
        return test::WaitUntil(
            [&] {
                const std::vector<Json::Value> reports = Reports(account);
                for (std::size_t i = after; i < reports.size(); ++i)
                    if (reports[i]["event"] == "load" && reports[i]["page"] == page)
                        return true;
                return false;
            },
            30s);
    }
    bool Viewable(ui::x11::WindowId window)
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, window, &attributes) && attributes.map_state == IsViewable;
    }

    // A window's place and size on the teacher's display, or on `display`.
    Geometry GeometryOf(ui::x11::WindowId window, ::Display* display = nullptr)
    {
        display = display ? display : m_display;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes))
            return {};
        Geometry geometry{0, 0, attributes.width, attributes.height};
        ::Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &geometry.x, &geometry.y, &child);
        return geometry;
    }
    // Waits for a mapped top-level window of this size on the screen (`display` its connection);
    // 0 after the bound.
    ui::x11::WindowId WaitForWindowOfSize(test::XScreen& screen, int width, int height, std::chrono::milliseconds bound = 30s,
                                          ::Display* display = nullptr)
    {
        ui::x11::WindowId found = 0;
        test::WaitUntil(
            [&] {
                for (ui::x11::WindowId window : screen.TopLevels()) {
                    const Geometry g = GeometryOf(window, display);
                    if (g.width == width && g.height == height) {
                        found = window;
                        return true;
                    }
                }
                return false;
            },
            bound, 50ms);
        return found;
    }

    // Closes the room from its title bar as a teacher does, leaving for a while in the leave box;
    // true once the frame's window is gone.
    bool CloseRoomAndLeaveForAWhile(test::XScreen& screen, ui::x11::WindowId room)
    {
        const Geometry frame = GeometryOf(room);
        const int closeX = frame.x + frame.width - 20, closeY = frame.y + 20;
        EXPECT_TRUE(screen.WaitForPixel(closeX - 15, closeY - 15, kButtonTeal)) << "the close picture";
        const auto before = screen.TopLevels();
        screen.Click(closeX, closeY);
        const ui::x11::WindowId box = WaitForWindowOfSize(screen, 341, 177, 20s);
        EXPECT_NE(box, 0u) << "the leave box";
        if (box == 0)
            return false;
        const Geometry b = GeometryOf(box);
        // "暂时离开" at (266, 145)-(331, 170) of the box, once drawn.
        EXPECT_TRUE(screen.WaitForPixel(b.x + 270, b.y + 157, kButtonTeal));
        screen.Click(b.x + 298, b.y + 157);
        auto connection = ui::x11::Connection::Open(Display());
        return connection && test::WaitUntil([&] { return !connection->Exists(room) || GeometryOf(room).width == 0; }, 30s);
    }

    static fs::path ScreenshotFile(const std::string& name)
    {
        fs::path folder = fs::path(std::getenv("MELNO_BINARY_DIR")) / "screenshots";
        fs::create_directories(folder);
        return folder / name;
    }

    static inline test::LessonStack* s_stack = nullptr;
    static inline test::Instance* s_teacher = nullptr;
    static inline test::Instance* s_student = nullptr;
    ::Display* m_display = nullptr;
};

TEST_F(ProgramRooms, TheTeachersPageOpensTheLiveRoomAndARecordingRoomAndEachReturnsToTheHall)
{
    auto program = s_teacher->Run({(BinaryDir() / "melno").string()});
    test::XScreen screen(Display());
    ASSERT_TRUE(screen.Ok());
    const ui::x11::WindowId main =
        screen.WaitForTopLevel({"Melno", "Kelvaro-Melno", s_teacher->Home().string() + "/"}, 30s);
    ASSERT_NE(main, 0u) << program->Output();

    // The index page logs in to IM: the contact reaches the page.
    ASSERT_GE(WaitForReport(0, {"\"load\"", "/ds/ds/index/index.do"}), 0) << program->Output();
    s_stack->Queue("teacher", "web", R"({"id": "login", "page": "/ds/ds/index/index.do", "action": "login"})");
    ASSERT_GE(WaitForReport(0, {"\"called\"", "initFriends", "student"}), 0) << program->Output();

    // Entering the group course opens the live-room frame, 840 by 670, centred on the screen.
    s_stack->Queue("teacher", "web", R"({"id": "enter", "page": "/ds/ds/index/index.do", "action": "enter", "args": [0]})");
    ASSERT_GE(WaitForReport(0, {"\"result\"", "\"enter\"", "lesson-group"}), 0);
    for (const char* call : {"VCCreateRoom", "VCLiveRoom"})
        EXPECT_GE(WaitForReport(0, {"\"call\"", call, "\"result\": null"}, 1s), 0) << call << Dump(0);
    const ui::x11::WindowId room = WaitForWindowOfSize(screen, 840, 670);
    ASSERT_NE(room, 0u) << program->Output();
    const Geometry frame = GeometryOf(room);
    EXPECT_EQ(frame.x, (1280 - 840) / 2);
    EXPECT_EQ(frame.y, (1024 - 670) / 2);
    EXPECT_TRUE(screen.WaitForPixel(frame.x + 20, frame.y + 20, kFrameHeaderColour)) << "the title bar";
    EXPECT_TRUE(WaitForLoad(0, kChatPage)) << "the chat panel's page";
    EXPECT_TRUE(WaitForLoad(0, kScorePage)) << "the exchange page's page";
    EXPECT_TRUE(screen.SaveScreenshot(ScreenshotFile("program-room.ppm")));

    // Leaving for a while closes the room; the hall is there again.
    ASSERT_TRUE(CloseRoomAndLeaveForAWhile(screen, room)) << program->Output();
    auto connection = ui::x11::Connection::Open(Display());
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->Exists(main));
    // Esc and Enter on the hall's header, where the room's Esc left the keyboard, end nothing: the
    // program runs on and its hall stays shown.
    const Geometry hall = GeometryOf(main);
    screen.Click(hall.x + 500, hall.y + 20);
    screen.Key(XK_Escape);
    screen.Key(XK_Return);
    EXPECT_FALSE(program->WaitFor(2s)) << "the program ended on Esc or Enter";
    EXPECT_TRUE(Viewable(main));
    EXPECT_TRUE(screen.WaitForPixel(hall.x + 5, hall.y + 5, kHallHeaderColour)) << "the hall's header";

    // The page's recording opens the same frame in recording mode; its end reaches recVcCallBack.
    // The chat panel shows no page there; the exchange page does. The command names the index page:
    // the closed room's pages, which share its origin, may still poll for a moment.
    const std::size_t beforeRecording = Mark();
    const std::size_t chatLoads = Loads(kChatPage);
    s_stack->Queue("teacher", "web", R"({"id": "record", "page": "/ds/ds/index/index.do", "action": "record"})");
    const ui::x11::WindowId recording = WaitForWindowOfSize(screen, 840, 670);
    ASSERT_NE(recording, 0u) << program->Output();
    EXPECT_TRUE(WaitForLoad(beforeRecording, kScorePage));
    ASSERT_TRUE(CloseRoomAndLeaveForAWhile(screen, recording)) << program->Output();
    EXPECT_GE(WaitForReport(beforeRecording, {"\"called\"", "recVcCallBack", "recname", "lesson-"}), 0);
    EXPECT_EQ(Loads(kChatPage), chatLoads);

    // The program still runs its hall and ends when it is closed.
    ASSERT_TRUE(connection->RequestClose(main));
    ASSERT_TRUE(program->WaitFor(30s)) << program->Output();
    EXPECT_EQ(program->ExitCode(), 0) << program->Output();
}

TEST_F(ProgramRooms, TheChatPanelFollowsTheRoomOfTwoProgramsAndLeavesItWithTheRoom)
{
    const std::string melno = (BinaryDir() / "melno").string();
    auto teacher = s_teacher->Run({melno});
    auto student = s_student->Run({melno});
    test::XScreen screen(Display());
    test::XScreen studentScreen(s_student->Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok() && studentScreen.Ok());
    const std::size_t teacherStart = Mark(), studentStart = Mark("student");
    const ui::x11::WindowId main = screen.WaitForTopLevel({"Melno", "Kelvaro-Melno", s_teacher->Home().string() + "/"}, 30s);
    ASSERT_NE(main, 0u) << teacher->Output();
    ASSERT_TRUE(WaitForLoad(teacherStart, "/ds/ds/index/index.do")) << teacher->Output();
    ASSERT_TRUE(WaitForLoad(studentStart, "/ds/ds/index/index.do", "student")) << student->Output();
    s_stack->Queue("teacher", "web", R"({"id": "login2", "page": "/ds/ds/index/index.do", "action": "login"})");
    s_stack->Queue("student", "web", R"({"id": "login2", "page": "/ds/ds/index/index.do", "action": "login"})");
    ASSERT_GE(WaitForReport(teacherStart, {"\"called\"", "initFriends", "student"}), 0) << teacher->Output();

    BarePeerOptions options;
    options.port = s_stack->XmppPort();
    options.domain = s_stack->Domain();
    options.user = "observer";
    options.password = s_stack->Password("observer");
    options.caFile = s_stack->CaFile().string();
    BarePeer observer(options);
    ASSERT_TRUE(observer.Connect(20s) && observer.Join(kRoom, 20s));

    // The teacher opens the group lesson, then the student: the student's presence reaches getOccs.
    std::size_t mark = Mark();
    s_stack->Queue("teacher", "web", R"({"id": "enter2", "page": "/ds/ds/index/index.do", "action": "enter", "args": [0]})");
    const ui::x11::WindowId room = WaitForWindowOfSize(screen, 840, 670);
    ASSERT_NE(room, 0u) << teacher->Output();
    ASSERT_TRUE(WaitForLoad(mark, kChatPage));
    const std::size_t chatLoads = Loads(kChatPage);
    mark = Mark();
    s_stack->Queue("student", "web", R"({"id": "enter2", "page": "/ds/ds/index/index.do", "action": "enter", "args": [0]})");
    ::Display* studentDisplay = XOpenDisplay(s_student->Environment().at("DISPLAY").c_str());
    ASSERT_NE(studentDisplay, nullptr);
    const bool studentRoom = WaitForWindowOfSize(studentScreen, 840, 670, 30s, studentDisplay) != 0;
    XCloseDisplay(studentDisplay);
    ASSERT_TRUE(studentRoom) << student->Output();
    ASSERT_GE(WaitForChatCall(mark, "getOccs", [](const Json::Value& v) { return !Member(v, "student").isNull(); }), 0)
        << Dump(mark);
    ASSERT_TRUE(WaitForLoad(0, kChatPage, "student")) << "the student's chat page";

    // Texts from the student's chat page reach the teacher's getMsg, each time with all of them.
    const auto say = [&](const std::string& text) {
        Json::Value command;
        command["id"] = "say";
        command["page"] = kChatPage;
        command["action"] = "send";
        command["args"].append(text);
        s_stack->Queue("student", "web", Json::FastWriter().write(command));
    };
    mark = Mark();
    say("good morning");
    Json::Value messages;
    ASSERT_GE(WaitForChatCall(mark, "getMsg", {}, &messages), 0) << teacher->Output();
    EXPECT_EQ(Texts(messages), std::vector<std::string>{"good morning"});
    mark = Mark();
    say("<b>bar 12</b> again");
    ASSERT_GE(WaitForChatCall(mark, "getMsg", [](const Json::Value& v) { return Texts(v).size() == 2; }, &messages), 0);
    EXPECT_EQ(Texts(messages), (std::vector<std::string>{"good morning", "<b>bar 12</b> again"}));

    // The student's raised hand shows in the teacher's list; the teacher's clear gives getOccs
    // without it, then show_hand.
    mark = Mark();
    s_stack->Queue("student", "web", R"({"id": "hand", "page": "/ds/im/im/livechat.do", "action": "hand", "args": [true]})");
    ASSERT_GE(WaitForChatCall(mark, "getOccs", [](const Json::Value& v) { return Member(v, "student")["ishand"] == 1; }), 0);
    mark = Mark();
    s_stack->Queue("teacher", "web", R"({"id": "clear", "page": "/ds/im/im/livechat.do", "action": "clearHands"})");
    const long cleared =
        WaitForChatCall(mark, "getOccs", [](const Json::Value& v) { return Member(v, "student")["ishand"] == 0; });
    ASSERT_GE(cleared, 0);
    const long shown = WaitForChatCall(mark, "show_hand");
    ASSERT_GE(shown, 0);
    // In the page's own order: the web host may take the two reports in either order.
    const std::vector<Json::Value> reports = Reports();
    EXPECT_GT(reports[shown]["seq"].asInt(), reports[cleared]["seq"].asInt());

    // The frame dragged by its title bar far enough left that the chat panel beside it is on the
    // screen whole; the panel follows.
    const ui::x11::WindowId chatPanel = WaitForWindowOfSize(screen, 306, 670);
    ASSERT_NE(chatPanel, 0u);
    Geometry frame = GeometryOf(room);
    const int targetX = 1280 - 10 - 306 - 10 - frame.width;
    screen.Press(frame.x + 300, frame.y + 20);
    const bool moved = test::WaitUntil(
        [&] {
            screen.MoveTo(targetX + 300, frame.y + 20);
            return GeometryOf(room).x == targetX;
        },
        10s, 50ms);
    screen.Release();
    ASSERT_TRUE(moved) << "the frame follows its title bar";
    frame = GeometryOf(room);
    ASSERT_TRUE(test::WaitUntil([&] { return GeometryOf(chatPanel).x == frame.x + frame.width + 10; }, 10s));
    const Geometry panel = GeometryOf(chatPanel);

    // The chat header's buttons, as a person clicks them.
    EXPECT_TRUE(screen.WaitForPixel(panel.x + 20, panel.y + 20, kFrameHeaderColour)) << "the chat header";
    mark = Mark();
    screen.Click(panel.x + 180, panel.y + 20);
    EXPECT_GE(WaitForChatCall(mark, "enterChatList"), 0);
    screen.Click(panel.x + 80, panel.y + 20);
    EXPECT_GE(WaitForChatCall(mark, "enterChatWindow"), 0);
    EXPECT_TRUE(screen.SaveScreenshot(ScreenshotFile("program-room-chat.ppm")));

    // Hidden by its button, shown again by the title bar's information button: the same page.
    screen.Click(panel.x + panel.width - 20, panel.y + 20);
    ASSERT_TRUE(test::WaitUntil([&] { return !Viewable(chatPanel); }, 10s));
    screen.Click(frame.x + frame.width - 70, frame.y + 20);
    ASSERT_TRUE(test::WaitUntil([&] { return Viewable(chatPanel); }, 10s));
    mark = Mark();
    say("third");
    EXPECT_GE(WaitForChatCall(mark, "getMsg", [](const Json::Value& v) { return Texts(v).size() == 3; }), 0);
    EXPECT_EQ(Loads(kChatPage), chatLoads) << "no second load of the chat page";

    // "确认下课" closes the room: the notice, then the teacher leaves the room.
    const int departures = observer.Departures("teacher");
    screen.Click(frame.x + frame.width - 20, frame.y + 20);
    const ui::x11::WindowId box = WaitForWindowOfSize(screen, 341, 177, 20s);
    ASSERT_NE(box, 0u);
    const Geometry b = GeometryOf(box);
    EXPECT_TRUE(screen.WaitForPixel(b.x + 195, b.y + 157, kButtonTeal));
    screen.Click(b.x + 222, b.y + 157);
    ASSERT_TRUE(test::WaitUntil([&] { return observer.Departures("teacher") > departures; }, 30s)) << teacher->Output();
    const std::vector<std::string> bodies = observer.RoomBodies();
    EXPECT_TRUE(std::any_of(bodies.begin(), bodies.end(), [](const std::string& body) { return ParsePageJson(body)["msgtype"] == 45; }))
        << "the notice came before the departure";
    auto connection = ui::x11::Connection::Open(Display());
    ASSERT_TRUE(connection);
    EXPECT_TRUE(test::WaitUntil([&] { return !connection->Exists(room) || !Viewable(room); }, 20s));
    EXPECT_TRUE(connection->Exists(main));
    teacher->Kill();
    student->Kill();
}

} // namespace
