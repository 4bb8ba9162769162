// One lesson held the way a school holds it, between two program instances on the local lesson
// stack: the teacher and the student each run the program in a home of their own, with their own
// display, sound (a tone of their own), keyring and synthetic camera; the observer sits in the
// lesson room. The pages run on autopilot, native windows are clicked with XTest where a person
// would click them, and every wait is bounded. What the peers wrote down (nginx, prosody, the
// observer, the web host) is read back at the end of each step. Screenshots land in
// build/screenshots/lesson-<test>-*.ppm. The test prints how long the lesson took.
#include "tests/lesson/LessonRecords.h"
#include "tests/support/LessonClient.h"
#include "tests/support/RoomPlaces.h"
#include "tests/xmpp/RoomObserver.h"
#include "ui/x11/X11Windows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

using namespace melno::test;
namespace ui = melno::ui;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

constexpr int kTeacherTone = 440;
constexpr int kStudentTone = 660;
const std::string kIndexPage = "/ds/ds/index/index.do";

const std::string kChatPage = "/ds/im/im/livechat.do";
const std::string kRoom = "lesson-group";

// Frame, tool bar and answer card sizes (the live room's own fixed sizes).
constexpr int kFrameWidth = 840, kFrameHeight = 670;
// The frame's title bar, above the display area, which fills the rest of the frame.
constexpr int kTitleHeight = 40;
constexpr Place kDisplayArea{0, kTitleHeight, kFrameWidth, kFrameHeight};
constexpr int kToolBarWidth = 840, kToolBarHeight = 100;
constexpr int kCardWidth = 366, kCardHeight = 147;
constexpr int kLeaveBoxWidth = 341, kLeaveBoxHeight = 177;
// The recorded-lesson player's caption and play bar, above and below its picture (its skin's layout).
constexpr int kPlayerTitleHeight = 42, kPlayerBarHeight = 62;
// The close picture and the leave box's buttons in their normal state.
constexpr std::uint32_t kButtonTeal = 0x2096A0;

// Tool bar controls, in the tool bar's client coordinates (the centre of each control's place in
// the teacher's live layout, and the start and end of the teacher's recording layout).
struct Point {
    int x, y;
};
constexpr Point kStartClass{700 + 115 / 2, 100 - 50 + 42 / 2};
constexpr Point kEndClass = kStartClass;
constexpr Point kBeat34{180 + 61 / 2, 100 - 39 + 32 / 2};
constexpr Point kMetronomeStart{380 + 92 / 2, 13 + 74 / 2};
constexpr Point kAnswerCard{500 + 84 / 2, 8 + 32 / 2};
constexpr Point kStartRecording{700 + 125 / 2, 100 - 40 + 30 / 2};
constexpr Point kEndRecording{700 + 58 / 2, 100 - 40 + 30 / 2};
// Answer card controls, in the card's coordinates.
constexpr Point kOptionB{(117 + 136) / 2, (49 + 67) / 2};
constexpr Point kCardAction{(277 + 353) / 2, (101 + 134) / 2}; // submit, publish
constexpr Point kCardClose{(346 + 366) / 2, (1 + 21) / 2};

std::string Command(const std::string& action, const std::string& page, const std::string& args = "[]")
{
    return "\"action\": \"" + action + "\", \"args\": " + args + ", \"page\": \"" + page + "\"";
}

// The metronome stand-in's commands ("C A B") in its log, in order.
std::vector<std::string> MetronomeCommands(const std::filesystem::path& log)
{
    std::vector<std::string> commands;
    std::istringstream lines(ReadTextFile(log));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("command ", 0) == 0)
            commands.push_back(line.substr(8));
    return commands;
}

// ffprobe's view of a file: "codec_type=video" ... and "duration=...".
std::string Probe(const std::string& input)
{
    return RunCommand({"ffprobe", "-v", "error", "-show_entries",
                       "stream=codec_type,codec_name,profile:format=duration", "-of", "default=nw=1", input},
                      30s)
        .output;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The number that follows `marker` in the last line of a log that holds it; none when no line does.
std::optional<long long> LoggedNumber(const std::string& log, const std::string& marker)
{
    std::optional<long long> number;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find(marker); at != std::string::npos)
            number = std::atoll(line.c_str() + at + marker.size());
    return number;
}

// Where each stream of a file ends (its last packet's time and duration), in milliseconds of the
// file's time, by codec type.
std::map<std::string, long> StreamEnds(const std::string& file)
{
    const auto packets = RunCommand(
        {"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts,duration", "-of", "csv=p=0", file}, 30s);
    std::map<std::string, long> ends;
    std::istringstream lines(packets.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, pts, duration;
        if (std::getline(fields, kind, ',') && std::getline(fields, pts, ',') && std::getline(fields, duration, ','))
            ends[kind] = std::atol(pts.c_str()) + std::atol(duration.c_str());
    }
    return ends;
}

// The lines of a log that hold `part`.
std::string LogLines(const std::string& log, const std::string& part)
{
    std::string found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos)
            found += line + "\n";
    return found;
}

class Lesson : public ::testing::Test {
protected:
    // The user ids of the teacher and the student.
    virtual LessonStackOptions Accounts() const { return {}; }

    void SetUp() override
    {
        m_started = std::chrono::steady_clock::now();
        try {
            const LessonStackOptions accounts = Accounts();
            m_stack = std::make_unique<LessonStack>(accounts);
            m_teacher = std::make_unique<LessonClient>(*m_stack, accounts.teacher, InstanceOptions{.toneHz = kTeacherTone});
            m_student = std::make_unique<LessonClient>(*m_stack, accounts.student, InstanceOptions{.toneHz = kStudentTone});
        } catch (const std::exception& e) {
            FAIL() << e.what();
        }
    }
    void TearDown() override
    {
        m_student.reset();
        m_teacher.reset();
        m_observer.reset();
        m_stack.reset();
        const auto seconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started).count() / 1000.0;
        std::printf("the lesson took %.1f s\n", seconds);
    }

    // The name of a screenshot (or recording) of this test: "lesson-<test>-<what>". Each lesson has
    // files of its own, as the lessons may run side by side.
    static std::string Shot(const std::string& what)
    {
        return "lesson-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + what;
    }

    LessonStack& Stack() { return *m_stack; }
    LessonClient& Teacher() { return *m_teacher; }
    LessonClient& Student() { return *m_student; }

    // Step 1: the program starts on its index page, which logs in to the IM; the hall hands the
    // page the contact list.
    void SignIn(LessonClient& client, const std::string& contact)
    {
        SCOPED_TRACE("sign-in of " + client.Account());
        client.Start();
        ASSERT_NE(client.WaitForHall(), 0u) << client.Output();
        ASSERT_FALSE(client.WaitForReport(0, {"\"load\"", kIndexPage}, 30s).empty())
            << Join(Stack().Reports(client.Account(), "web"));
        const std::size_t after = client.ReportCount();
        client.Queue(R"({"id": "login", "action": "login", "page": ")" + kIndexPage + "\"}");
        EXPECT_FALSE(client.WaitForReport(after, {"\"call\"", "VCIMLogin", "\"result\""}).empty());
        ASSERT_FALSE(client.WaitForReport(after, {"\"called\"", "initFriends", "\\\"" + contact + "\\\""}, 30s).empty())
            << Join(Stack().Reports(client.Account(), "web")) << client.Log();
    }


    // A mapped top-level window of the size on the client's screen that is not among `before`; 0
    // after the bound.
    static ui::x11::WindowId WaitForWindow(LessonClient& client, int width, int height,
                                           const std::set<ui::x11::WindowId>& before = {},
                                           std::chrono::milliseconds bound = 30s)
    {
        ui::x11::WindowId found = 0;
        WaitUntil([&] {
            for (const ui::x11::WindowId window : client.Screen().TopLevels()) {
                if (before.count(window))
                    continue;
                const auto area = client.Screen().WindowArea(window);
                if (area && area->width == width && area->height == height) {
                    found = window;
                    return true;
                }
            }
            return false;
        }, bound, 100ms);
        return found;
    }
    static bool Mapped(LessonClient& client, ui::x11::WindowId window) { return client.Screen().TopLevels().count(window) > 0; }

    // The room's tool bar, shown as a person shows it: the pointer into the bottom band of the
    // display area (the frame's bottom 5 pixels).
    ui::x11::WindowId ToolBar(LessonClient& client, ui::x11::WindowId frame)
    {
        const auto area = client.Screen().WindowArea(frame);
        if (!area)
            return 0;
        ui::x11::WindowId bar = 0;
        WaitUntil([&] {
            client.Screen().MoveTo(area->x + area->width / 2, area->y + area->height - 3);
            for (const ui::x11::WindowId window : client.Screen().TopLevels()) {
                const auto barArea = client.Screen().WindowArea(window);
                if (barArea && barArea->width == kToolBarWidth && barArea->height == kToolBarHeight &&
                    barArea->y + barArea->height == area->y + area->height) {
                    bar = window;
                    return true;
                }
            }
            return false;
        }, 20s, 200ms);
        return bar;
    }
    // Clicks a control of a window once something is drawn there that differs from the colour at
    // `blank` (a spot of the same window where no control is).
    static bool ClickControl(LessonClient& client, ui::x11::WindowId window, Point at, Point blank)
    {
        const auto area = client.Screen().WindowArea(window);
        if (!area)
            return false;
        XScreen& screen = client.Screen();
        if (!WaitUntil([&] { return screen.Pixel(area->x + at.x, area->y + at.y) != screen.Pixel(area->x + blank.x, area->y + blank.y); },
                       10s, 50ms))
            return false;
        screen.Click(area->x + at.x, area->y + at.y);
        return true;
    }
    bool ClickTool(LessonClient& client, ui::x11::WindowId frame, Point at)
    {
        const ui::x11::WindowId bar = ToolBar(client, frame);
        return bar != 0 && ClickControl(client, bar, at, {690, 50});
    }
    // A hand waiting for the answer card rests on the frame's title bar: off the tool bar, which
    // stays up while the pointer is on it, and off the display area, where a move brings the bar up
    // (a pointer resting there gets one whenever a window of the room is shown, the card too).
    static void PointerToTitleBar(LessonClient& client, ui::x11::WindowId frame)
    {
        if (const auto area = client.Screen().WindowArea(frame))
            client.Screen().MoveTo(area->x + 10, area->y + 20);
    }
    // Waits until the card is at rest where it stays: the room's tool bar hidden and the card on the
    // display area's bottom-right corner, which is the frame's. While the bar shows, the card lies
    // above it and drops when the bar hides by itself, 2 s after the pointer left it: a click aimed
    // at the card just then lands where it was, on the room (a student's answer was lost so).
    static bool WaitForCardAtRest(LessonClient& client, ui::x11::WindowId frame, ui::x11::WindowId card)
    {
        XScreen& screen = client.Screen();
        return WaitUntil([&] {
            const auto room = screen.WindowArea(frame);
            const auto area = screen.WindowArea(card);
            if (!room || !area || !Mapped(client, card) || area->x + area->width != room->x + room->width ||
                area->y + area->height != room->y + room->height)
                return false;
            for (const ui::x11::WindowId window : screen.TopLevels()) {
                const auto bar = screen.WindowArea(window);
                if (bar && bar->width == kToolBarWidth && bar->height == kToolBarHeight &&
                    bar->y + bar->height == room->y + room->height)
                    return false;
            }
            return true;
        }, 20s, 100ms);
    }
    // Answers a message box of the caption: `first` presses its first (leftmost) button, else its
    // last. GTK's message boxes lay their buttons side by side along the bottom edge. "" once the
    // box is answered and gone, else what was waited for in vain.
    static std::string AnswerBox(LessonClient& client, const std::string& caption, bool first,
                                 const std::string& screenshot = {})
    {
        XScreen& screen = client.Screen();
        const ui::x11::WindowId box = screen.WaitForTopLevel({"", caption, ""}, 30s);
        if (box == 0)
            return "no window titled " + caption + " within 30 s";
        // GTK can map a box at the screen's origin and only then place it over its owner (on a
        // loaded machine this was seen for a whole look): the box is clicked where it is seen drawn,
        // its place read again at every look. Drawn: its top-left corner is one flat colour (the
        // bare root of Xvfb is a weave of alternating pixels) and its button row differs from it.
        std::optional<XScreen::Area> area;
        const bool drawn = WaitUntil([&] {
            area = screen.WindowArea(box);
            if (!area || area->width <= 40 || !Mapped(client, box))
                return false;
            const std::uint32_t corner = screen.Pixel(area->x + 2, area->y + 2);
            return screen.Pixel(area->x + 3, area->y + 2) == corner && screen.Pixel(area->x + 2, area->y + 3) == corner &&
                   screen.Pixel(area->x + area->width / 4, area->y + area->height - 12) != corner;
        }, 10s, 50ms);
        if (!drawn)
            return "the box " + caption + " not drawn within 10 s (now at " +
                   (area ? std::to_string(area->width) + "x" + std::to_string(area->height) + "+" +
                               std::to_string(area->x) + "+" + std::to_string(area->y)
                         : std::string("no place")) + ")";
        if (!screenshot.empty())
            client.Screenshot(screenshot, box);
        const int x = area->x + (first ? area->width / 4 : area->width * 3 / 4), y = area->y + area->height - 12;
        screen.Click(x, y);
        if (!WaitUntil([&] { return !Mapped(client, box); }, 10s))
            return "the box " + caption + " still mapped 10 s after its button was clicked at (" + std::to_string(x) +
                   ", " + std::to_string(y) + ")";
        return {};
    }
    // What a program was doing when a wait for its windows failed: its display's top-level windows
    // and every thread's stack (gdb), taken while it still runs.
    static std::string Autopsy(LessonClient& client)
    {
        std::string text = "top-level windows of " + client.Account() + "'s display:\n" + client.Screen().DescribeTopLevels();
        if (!client.Running())
            return text + "the program has ended\n";
        const CommandResult stacks =
            RunCommand({"gdb", "-p", std::to_string(client.Program().Pid()), "-batch", "-ex", "thread apply all bt"}, 60s);
        return text + "threads of " + client.Account() + "'s program (gdb):\n" + stacks.output;
    }

    std::vector<RoomBody> Bodies() const { return RoomBodies(m_observer->Lines()); }
    // The bodies the observer wrote after its first `before`.
    std::vector<RoomBody> BodiesSince(std::size_t before) const
    {
        std::vector<RoomBody> bodies = Bodies();
        bodies.erase(bodies.begin(), bodies.begin() + std::min(before, bodies.size()));
        return bodies;
    }
    bool AnyBodySince(std::size_t before, const std::function<bool(const RoomBody&)>& match) const
    {
        const auto bodies = BodiesSince(before);
        return std::any_of(bodies.begin(), bodies.end(), match);
    }
    static std::function<bool(const RoomBody&)> From(const std::string& jid, int msgtype,
                                                      const std::string& part = {})
    {
        return [=](const RoomBody& body) {
            return body.from == jid && body.msgtype == msgtype && body.text.find(part) != std::string::npos;
        };
    }
    std::string Jid(const std::string& account) { return account + "@" + Stack().Domain(); }
    // The web host's requests to a path, oldest first.
    std::vector<WebRequest> Requests(const std::string& path)
    {
        std::vector<WebRequest> found;
        for (WebRequest& request : WebRequests(Stack()))
            if (request.path == path)
                found.push_back(std::move(request));
        return found;
    }


    // Step 2: the teacher starts the group lesson and the class; the student joins afterwards and
    // gets the room state as a late joiner; it plays the teacher's picture and sound.
    void StartGroupLesson(const std::string& studentJoins = "enter") { StartLesson(0, kRoom, studentJoins); }

    // The teacher starts the index page's course `course` (lesson room `room`) and its class; the
    // student joins afterwards and gets the room state as a late joiner, is reported present, and
    // plays the teacher's picture and sound. The observer joins the room before the first lesson and
    // stays in it.
    void StartLesson(int course, const std::string& room, const std::string& studentJoins = "enter")
    {
        SCOPED_TRACE("the lesson in " + room + " starts");
        if (!m_observer) {
            m_observer = std::make_unique<RoomObserver>(Stack(), Stack().Dir() / "room.jsonl");
            ASSERT_TRUE(m_observer->Join(room, 20s));
        }
        const std::size_t bodiesBefore = Bodies().size();
        auto sinceStart = [&](const std::function<bool(const RoomBody&)>& match) { return AnyBodySince(bodiesBefore, match); };
        const std::string lecturerEnters = "/ds/cm/teachingjournal/lecturerenterclass.do";
        const std::string studentEnters = "/ds/cm/learningjournal/studententerclass.do";
        const std::size_t lecturerEntered = Requests(lecturerEnters).size(), studentEntered = Requests(studentEnters).size();
        const std::string index = "[" + std::to_string(course) + "]";

        m_room = room;
        const auto teacherScreen = Teacher().Screen().TopLevels(), studentScreen = Student().Screen().TopLevels();
        EXPECT_FALSE(Teacher().Run("enter", Command("enter", kIndexPage, index)).empty());
        m_teacherRoom = WaitForWindow(Teacher(), kFrameWidth, kFrameHeight, teacherScreen);
        ASSERT_NE(m_teacherRoom, 0u) << Teacher().Log();
        // The settings are stored per room-session user, which the room's entry sets.
        ASSERT_NO_FATAL_FAILURE(ChooseMicrophone(Teacher()));
        ASSERT_TRUE(ClickTool(Teacher(), m_teacherRoom, kStartClass)) << Teacher().Log();
        ASSERT_TRUE(WaitUntil([&] { return Requests(lecturerEnters).size() > lecturerEntered; }, 30s)) << Teacher().Log();
        // The teacher's start: 35 in a group room, 46 (the teacher's camera) in a one-to-one room.
        const bool group = room == kRoom;
        ASSERT_TRUE(WaitUntil([&] { return sinceStart(From(Jid(Teacher().Account()), group ? 35 : 46)); }, 30s))
            << Join(m_observer->Lines()) << Teacher().Log() << Join(Stack().Reports(Teacher().Account(), "web"));

        EXPECT_FALSE(Student().Run("enter", Command(studentJoins, kIndexPage, index)).empty());
        m_studentRoom = WaitForWindow(Student(), kFrameWidth, kFrameHeight, studentScreen);
        ASSERT_NE(m_studentRoom, 0u) << Student().Log();
        EXPECT_TRUE(WaitUntil([&] { return sinceStart(From(Jid(Teacher().Account()), 51, Student().Account())); }, 30s))
            << Join(m_observer->Lines()) << Teacher().Log();
        EXPECT_TRUE(WaitUntil([&] { return Requests(studentEnters).size() > studentEntered; }, 30s)) << Student().Log();

        // The teacher's camera where the student's room shows it: its colour bars in their order
        // along a line through it. In a group room the student's video pane fills the display area
        // with the teacher's display area as published, whose small box holds the teacher's camera
        // (the teacher's tool bar shows there too while the teacher's pointer rests on it after the
        // start, its orange button and green meter beside the camera). In a one-to-one room the
        // teacher's camera fills the big box, the student's own camera the small box.
        const Place teacherShown = group ? TeacherCameraInGroupPane(kDisplayArea) : BigBoxAboveSmallBox(kDisplayArea);
        const auto looked = std::chrono::steady_clock::now();
        BarsSeen seen;
        const bool bars = WaitUntil([&] {
            const Picture picture = ReadPicture(Student().Screenshot(Shot("student-room"), m_studentRoom));
            return (seen = FindBars(picture, teacherShown, kCameraBars)).found;
        }, 40s, 500ms);
        EXPECT_TRUE(bars) << "the teacher's camera in the student's room, at " << teacherShown << ": " << seen;
        std::printf("the teacher's camera in the student's %s room %s after %.1f s\n", group ? "group" : "one-to-one",
                    bars ? "shown" : "not shown", std::chrono::duration<double>(std::chrono::steady_clock::now() - looked).count());
        Teacher().Screenshot(Shot("teacher-room"), m_teacherRoom);

        // The student's sink carries the teacher's tone.
        const auto raw = ScreenshotFile(Shot("student-sink")).replace_extension(".raw");
        const auto recorded = RecordSpeakers(Student(), raw, 96000, 30s);
        EXPECT_EQ(recorded.exitCode, 0) << recorded.output;
        EXPECT_NEAR(ToneFrequency(ReadTextFile(raw), 8000), kTeacherTone, kTeacherTone / 20) << Teacher().Log();
    }

    // Step 3: chat both ways in the chat pages; the student raises a hand, the teacher clears the
    // hands.
    void ChatAndHands()
    {
        SCOPED_TRACE("chat and hands");
        const std::size_t studentAfter = Student().ReportCount(), teacherAfter = Teacher().ReportCount();
        ASSERT_FALSE(Teacher().Run("say", Command("send", kChatPage, R"(["Good morning, class"])")).empty())
            << "the teacher's chat page took no command";
        EXPECT_FALSE(Student().WaitForReport(studentAfter, {"\"shown\"", "teacher: Good morning, class"}, 30s).empty())
            << Join(Stack().Reports(Student().Account(), "web"));
        EXPECT_FALSE(Student().Run("say", Command("send", kChatPage, R"(["Good morning, teacher"])")).empty());
        EXPECT_FALSE(Teacher().WaitForReport(teacherAfter, {"\"shown\"", "student: Good morning, teacher"}, 30s).empty())
            << Join(Stack().Reports(Teacher().Account(), "web"));

        EXPECT_FALSE(Student().Run("hand", Command("hand", kChatPage, "[true]")).empty());
        EXPECT_FALSE(Teacher().WaitForReport(teacherAfter, {"\"shown\"", "student (hand raised)"}, 30s).empty())
            << Join(Stack().Reports(Teacher().Account(), "web"));
        const std::size_t beforeClear = Teacher().ReportCount();
        EXPECT_FALSE(Teacher().Run("clear", Command("clearHands", kChatPage)).empty());
        EXPECT_FALSE(Teacher().WaitForReport(beforeClear, {"\"called\"", "show_hand"}, 30s).empty())
            << Join(Stack().Reports(Teacher().Account(), "web"));
    }

    // Step 4: the teacher chooses 3/4 and starts the metronome; the student's metronome follows.
    void Metronome()
    {
        SCOPED_TRACE("the metronome");
        ASSERT_TRUE(ClickTool(Teacher(), m_teacherRoom, kBeat34));
        ASSERT_TRUE(ClickTool(Teacher(), m_teacherRoom, kMetronomeStart));
        // The tempo the teacher's 5003 carried.
        std::string tempo;
        ASSERT_TRUE(WaitUntil([&] {
            for (const RoomBody& body : Bodies()) {
                Json::Value inner;
                Json::Reader reader;
                if (body.from == Jid(Teacher().Account()) && body.msgtype == 34 &&
                    reader.parse(body.json["msg"].asString(), inner) && inner["MessageCode"].asString() == "5003")
                    tempo = inner["Frequence"].isString() ? inner["Frequence"].asString()
                                                          : std::to_string(inner["Frequence"].asInt());
            }
            return !tempo.empty();
        }, 20s)) << Join(m_observer->Lines());
        const auto log = Student().Peers().Dir() / "metronome.log";
        const std::vector<std::string> heard{"2 3 4", "3 " + tempo + " 0", "0 0 0"};
        EXPECT_TRUE(WaitUntil([&] { return MetronomeCommands(log) == heard; }, 20s))
            << ::testing::PrintToString(MetronomeCommands(log));
    }

    // Step 5: one answer-card question: the teacher opens the card, the student answers B, the
    // teacher publishes B and closes the card.
    void AnswerCard()
    {
        SCOPED_TRACE("the answer card");
        PointerToTitleBar(Student(), m_studentRoom);
        const auto teacherBefore = Teacher().Screen().TopLevels();
        const auto studentBefore = Student().Screen().TopLevels();
        ASSERT_TRUE(ClickTool(Teacher(), m_teacherRoom, kAnswerCard));
        const ui::x11::WindowId teacherCard = WaitForWindow(Teacher(), kCardWidth, kCardHeight, teacherBefore);
        Teacher().Screenshot(Shot("teacher-card"));
        ASSERT_NE(teacherCard, 0u) << Teacher().Log();
        // The teacher's hand leaves the tool bar, which then hides by itself and lets the card drop.
        PointerToTitleBar(Teacher(), m_teacherRoom);
        const ui::x11::WindowId studentCard = WaitForWindow(Student(), kCardWidth, kCardHeight, studentBefore);
        const bool studentCardAtRest = studentCard != 0 && WaitForCardAtRest(Student(), m_studentRoom, studentCard);
        Student().Screenshot(Shot("student-card-open"));
        // Without the student's card the teacher still publishes and closes, so the lesson goes on.
        EXPECT_NE(studentCard, 0u) << "the student's card did not open";
        if (studentCard != 0) {
            ASSERT_TRUE(studentCardAtRest) << "the student's card not at rest on the room's bottom-right corner\n"
                                           << Student().Screen().DescribeTopLevels();
            ASSERT_TRUE(ClickControl(Student(), studentCard, kOptionB, {60, 30}));
            ASSERT_TRUE(ClickControl(Student(), studentCard, kCardAction, {60, 30}));
            // The teacher publishes once the student's answer is in, as its tally shows it.
            EXPECT_TRUE(WaitUntil([&] {
                const auto bodies = Bodies();
                return std::any_of(bodies.begin(), bodies.end(), From(Jid(Student().Account()), 33, "8003"));
            }, 20s)) << "the student's answer sent";
        }
        ASSERT_TRUE(WaitForCardAtRest(Teacher(), m_teacherRoom, teacherCard))
            << "the teacher's card not at rest on the room's bottom-right corner\n" << Teacher().Screen().DescribeTopLevels();
        ASSERT_TRUE(ClickControl(Teacher(), teacherCard, kOptionB, {60, 30}));
        ASSERT_TRUE(ClickControl(Teacher(), teacherCard, kCardAction, {60, 30}));
        if (studentCard != 0) {
            // The student's card shows the published answer in green.
            const bool shown = WaitUntil([&] {
                const Picture picture = ReadPicture(Student().Screenshot(Shot("student-card"), studentCard));
                int green = 0;
                for (int y = 72; y < 103 && y < picture.height; ++y)
                    for (int x = 160; x < 200 && x < picture.width; ++x) {
                        const std::uint32_t p = picture.At(x, y);
                        green += ((p >> 8) & 0xFF) > 0xB0 && (p >> 16) < 0xA0 && (p & 0xFF) < 0x60;
                    }
                return green > 20;
            }, 20s, 300ms);
            EXPECT_TRUE(shown) << "the published answer on the student's card";
        }
        ASSERT_TRUE(ClickControl(Teacher(), teacherCard, kCardClose, {60, 30}));
        EXPECT_TRUE(WaitUntil([&] { return !Mapped(Teacher(), teacherCard); }, 20s)) << "the teacher's card closes";
        if (studentCard != 0) {
            EXPECT_TRUE(WaitUntil([&] { return !Mapped(Student(), studentCard); }, 20s)) << "the student's card closes";
        }
    }

    // Step 6: the teacher ends the class; the student's notice is answered and both rooms close.
    void EndClass()
    {
        SCOPED_TRACE("the end of the class");
        const std::size_t bodiesBefore = Bodies().size();
        const std::string lecturerLeaves = "/ds/cm/teachingjournal/lecturerleaveclass.do";
        const std::string studentLeaves = "/ds/cm/learningjournal/studentleaveclass.do";
        const std::size_t lecturerLeft = Requests(lecturerLeaves).size(), studentLeft = Requests(studentLeaves).size();
        ASSERT_TRUE(ClickTool(Teacher(), m_teacherRoom, kEndClass));
        ASSERT_EQ(AnswerBox(Teacher(), "下课通知", true, Shot("teacher-end")), "") << Autopsy(Teacher()) << Teacher().Log();
        EXPECT_EQ(AnswerBox(Student(), "下课通知", true, Shot("student-end")), "") << Autopsy(Student()) << Student().Log();
        EXPECT_TRUE(WaitUntil([&] { return !Mapped(Teacher(), m_teacherRoom); }, 30s));
        EXPECT_TRUE(WaitUntil([&] { return !Mapped(Student(), m_studentRoom); }, 30s));
        EXPECT_TRUE(WaitUntil([&] {
            const auto bodies = BodiesSince(bodiesBefore);
            // A group room's teacher leaves the floor before the room's end.
            if (m_room != kRoom)
                return std::any_of(bodies.begin(), bodies.end(), From(Jid(Teacher().Account()), 45));
            return InOrder(bodies, {{"36", From(Jid(Teacher().Account()), 36)}, {"45", From(Jid(Teacher().Account()), 45)}}, nullptr);
        }, 20s)) << Join(m_observer->Lines());
        EXPECT_TRUE(WaitUntil([&] { return Requests(lecturerLeaves).size() > lecturerLeft; }, 20s));
        EXPECT_TRUE(WaitUntil([&] { return Requests(studentLeaves).size() > studentLeft; }, 20s));
    }

    // What the peers wrote down of the live lesson.
    void CheckLiveRecords()
    {
        SCOPED_TRACE("the live lesson's records");
        // nginx: the teacher published on host 1, the student played from host 2 (a line per ended
        // session); the recording holds H.264 Constrained Baseline and AAC LC.
        const std::string stream = kRoom + "_teacher_101";
        const std::string port = std::to_string(Stack().StreamPort());
        auto logged = [&](const std::string& command, const std::string& tcUrl) {
            for (const StreamSession& session : StreamSessions(Stack().AccessLog()))
                if (session.command == command && session.name == stream && session.tcUrl == tcUrl)
                    return true;
            return false;
        };
        EXPECT_TRUE(WaitUntil([&] {
            return logged("PUBLISH", "rtmp://127.0.0.1:" + port + "/lc") && logged("PLAY", "rtmp://127.0.0.2:" + port + "/lc");
        }, 20s)) << ReadTextFile(Stack().AccessLog());
        std::string recording;
        for (const auto& entry : std::filesystem::directory_iterator(Stack().RecordDir()))
            if (entry.path().filename().string().rfind(stream + "-", 0) == 0)
                recording = entry.path().string();
        ASSERT_FALSE(recording.empty());
        const std::string probe = Probe(recording);
        EXPECT_THAT(probe, HasSubstr("codec_name=h264\nprofile=Constrained Baseline"));
        EXPECT_THAT(probe, HasSubstr("codec_name=aac\nprofile=LC"));

        // The observer: the bodies of the lesson in their order.
        const std::string teacher = Jid(Teacher().Account()), student = Jid(Student().Account());
        auto speakUrl = [](const RoomBody& body) {
            Json::Value inner;
            Json::Reader reader;
            return reader.parse(body.json["msg"].asString(), inner) ? inner["SpeakUrl"].asString() : std::string();
        };
        const std::vector<BodyStep> order{
            {"35 with SpeakUrl on host 2",
             [&](const RoomBody& b) { return From(teacher, 35)(b) && speakUrl(b).rfind("rtmp://127.0.0.2:", 0) == 0; }},
            {"51 to the student with the 35",
             [&](const RoomBody& b) {
                 const std::string msg = b.json["msg"].asString();
                 return From(teacher, 51)(b) && msg.find("TOJID") != std::string::npos &&
                        msg.find(Student().Account()) != std::string::npos && msg.find("TEACHER_BEGIN_SPEAKER") != std::string::npos;
             }},
            {"39", From(student, 39)},
            {"41", From(teacher, 41)},
            {"34 5002", From(teacher, 34, "5002")},
            {"34 5003", From(teacher, 34, "5003")},
            {"34 5000", From(teacher, 34, "5000")},
            {"33 8001", From(teacher, 33, "8001")},
            {"33 8003", From(student, 33, "8003")},
            {"33 8004", From(teacher, 33, "8004")},
            {"33 8002", From(teacher, 33, "8002")},
            {"36", From(teacher, 36)},
            {"45", From(teacher, 45)},
        };
        std::string missing;
        EXPECT_TRUE(InOrder(Bodies(), order, &missing)) << "missing: " << missing << "\n" << Join(m_observer->Lines());

        // The web host: the group lesson's journal calls.
        for (const char* path : {"/ds/cm/teachingjournal/lecturerenterclass.do", "/ds/cm/teachingjournal/lecturerleaveclass.do"}) {
            const auto calls = Requests(path);
            ASSERT_EQ(calls.size(), 1u) << path;
            EXPECT_EQ(FormField(calls[0].query, "courseCategory"), "l") << calls[0].query;
        }
        EXPECT_EQ(Requests("/ds/cm/learningjournal/studententerclass.do").size(), 1u);
        EXPECT_EQ(Requests("/ds/cm/learningjournal/studentleaveclass.do").size(), 1u);
    }

    // Step 7: the teacher records a short lesson in a recording room; the record page queues its
    // upload, which goes out in slices.
    void RecordAndUpload()
    {
        SCOPED_TRACE("a recorded lesson");
        const auto before = Teacher().Screen().TopLevels();
        const std::size_t after = Teacher().ReportCount();
        EXPECT_FALSE(Teacher().Run("record", Command("record", kIndexPage)).empty());
        const ui::x11::WindowId room = WaitForWindow(Teacher(), kFrameWidth, kFrameHeight, before);
        ASSERT_NE(room, 0u) << Teacher().Log();
        // The recording's length is the wall time from its start to its stop, the start-up of the
        // capture included; the file holds the media from the first captured sound or frame on.
        const auto startClicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(ClickTool(Teacher(), room, kStartRecording));
        const auto folder = Teacher().Home() / "VideoFolder";
        auto recordedFile = [&]() -> std::filesystem::path {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error))
                if (entry.path().extension() == ".flv")
                    return entry.path();
            return {};
        };
        ASSERT_TRUE(WaitUntil([&] {
            const auto file = recordedFile();
            return !file.empty() && Probe(file.string()).find("codec_type=audio") != std::string::npos;
        }, 30s, 500ms)) << Teacher().Log();
        const auto soundSeen = std::chrono::steady_clock::now();
        // A few seconds of lesson: the file grows by that much.
        const auto file = recordedFile();
        const auto size = std::filesystem::file_size(file);
        WaitUntil([&] { return std::filesystem::file_size(file) > size + 150000; }, 4s, 200ms);
        const auto endClicked = std::chrono::steady_clock::now();
        ASSERT_TRUE(ClickTool(Teacher(), room, kEndRecording));
        AnswerBox(Teacher(), "下课通知", true);
        EXPECT_TRUE(WaitUntil([&] { return !Mapped(Teacher(), room); }, 30s));
        const auto roomGone = std::chrono::steady_clock::now();
        auto seconds = [](auto span) { return std::chrono::duration<double>(span).count(); };

        const std::string recorded = Teacher().WaitForReport(after, {"\"called\"", "recVcCallBack"}, 30s);
        ASSERT_FALSE(recorded.empty()) << Join(Stack().Reports(Teacher().Account(), "web"));
        Json::Value report, result;
        Json::Reader reader;
        ASSERT_TRUE(reader.parse(recorded, report) && reader.parse(report["args"][0].asString(), result)) << recorded;
        const double mins = result["mins"].asDouble();
        EXPECT_FALSE(Teacher().WaitForReport(after, {"\"call\"", "VcUpload"}).empty());

        // The slices, then the success call with the category "LS".
        ASSERT_TRUE(WaitUntil([&] {
            for (const WebRequest& request : Requests("/ds/ds/uploading/uploadSuccess.do"))
                if (FormField(request.query, "category") == "LS" || FormField(request.body, "category") == "LS")
                    return true;
            return false;
        }, 60s)) << Teacher().Log();
        EXPECT_FALSE(Requests("/ds/ds/uploading/uploadm3u8.do").empty());
        std::vector<std::filesystem::path> slices;
        for (const auto& folderEntry : std::filesystem::directory_iterator(Stack().Uploads()))
            for (const auto& entry : std::filesystem::directory_iterator(folderEntry.path()))
                slices.push_back(entry.path());
        std::sort(slices.begin(), slices.end(), [](const auto& a, const auto& b) {
            return std::stoll(a.filename().string()) < std::stoll(b.filename().string());
        });
        ASSERT_FALSE(slices.empty());
        const auto joined = Stack().Dir() / "joined.flv";
        {
            std::ofstream out(joined, std::ios::binary);
            for (const auto& slice : slices)
                out << ReadTextFile(slice);
        }
        const std::string probe = Probe(joined.string());
        EXPECT_THAT(probe, HasSubstr("codec_type=video"));
        EXPECT_THAT(probe, HasSubstr("codec_type=audio"));
        const auto at = probe.find("duration=");
        ASSERT_NE(at, std::string::npos) << probe;
        // The file's time starts at the first media the recorder got; each stream runs from there
        // to the stop, as the recorder's log gives both on the capture clock: no tail is lost. The
        // file never holds more than the recording's length (whole seconds, rounded); the length
        // lies within the test's own clicks.
        const double media = std::atof(probe.c_str() + at + 9);
        const std::string log = Teacher().Log();
        const std::string told = probe + "the recorder's log:\n" + LogLines(log, "recording:");
        const auto firstCaptured = LoggedNumber(log, "(capture time ");
        const auto stopped = LoggedNumber(log, "recording: stopped at capture time ");
        ASSERT_TRUE(firstCaptured && stopped) << told;
        const long recordedMs = std::int32_t(std::uint32_t(*stopped) - std::uint32_t(*firstCaptured));
        const auto ends = StreamEnds(joined.string());
        EXPECT_EQ(ends.size(), 2u) << told;
        for (const auto& [kind, end] : ends)
            EXPECT_NEAR(end, recordedMs, 200) << kind << " ends " << end << " ms into the file; " << told;
        EXPECT_LE(media, mins + 0.5 + 0.1) << told;
        EXPECT_LE(mins, seconds(roomGone - startClicked) + 0.5) << told;
        EXPECT_GE(mins, seconds(endClicked - soundSeen) - 1.0) << told;
        std::printf("the recording: %.2f s of media (video to %ld ms, audio to %ld ms; first media to the stop %ld ms), its "
                    "length %d s; sound seen to the end's click %.2f s, start's click to the room gone %.2f s\n",
                    media, ends.count("video") ? ends.at("video") : -1L, ends.count("audio") ? ends.at("audio") : -1L,
                    recordedMs, int(mins), seconds(endClicked - soundSeen), seconds(roomGone - startClicked));
    }

    // The teacher's chat page gives the student the floor; what the teacher's speakers then play: the
    // frequency of the first two seconds a tone plays all through, 0 when none did within a minute.
    int FloorHeardByTheTeacher()
    {
        const std::string floor = Teacher().Run(
            "floor", R"("call": "VCRollStartCall", "args": ["", ")" + Student().Account() + R"("], "page": ")" + kChatPage + "\"");
        EXPECT_THAT(floor, HasSubstr("\"result\"")) << floor;
        const auto raw = ScreenshotFile(Shot("teacher-sink")).replace_extension(".raw");
        int heard = 0;
        WaitUntil([&] {
            RecordSpeakers(Teacher(), raw, 32000, 20s);
            heard = ToneFrequency(ReadTextFile(raw), 8000, 15);
            return heard != 0;
        }, 60s, 0ms);
        return heard;
    }

    // The frame's close button (its picture drawn first); with `leaveAWhile` "暂时离开" in the
    // teacher's leave box, once drawn. True once the frame is gone.
    bool CloseRoom(LessonClient& client, ui::x11::WindowId frame, bool leaveAWhile)
    {
        XScreen& screen = client.Screen();
        const auto area = screen.WindowArea(frame);
        if (!area)
            return false;
        const int closeX = area->x + area->width - 20, closeY = area->y + 20;
        EXPECT_TRUE(screen.WaitForPixel(closeX - 15, closeY - 15, kButtonTeal)) << "the close picture";
        const auto before = screen.TopLevels();
        screen.Click(closeX, closeY);
        if (leaveAWhile) {
            const ui::x11::WindowId box = WaitForWindow(client, kLeaveBoxWidth, kLeaveBoxHeight, before, 20s);
            const auto boxArea = box != 0 ? screen.WindowArea(box) : std::nullopt;
            if (!boxArea)
                return false;
            // "暂时离开" at (266, 145)-(331, 170) of the box.
            EXPECT_TRUE(screen.WaitForPixel(boxArea->x + 270, boxArea->y + 157, kButtonTeal)) << "the leave box's buttons";
            screen.Click(boxArea->x + 298, boxArea->y + 157);
        }
        return WaitUntil([&] { return !Mapped(client, frame); }, 30s);
    }
    // The lesson-room frames mapped on the client's screen.
    static int RoomFrames(LessonClient& client)
    {
        int frames = 0;
        for (const ui::x11::WindowId window : client.Screen().TopLevels()) {
            const auto area = client.Screen().WindowArea(window);
            frames += area && area->width == kFrameWidth && area->height == kFrameHeight;
        }
        return frames;
    }

    // Records `bytes` of what the client's speakers play (its null sink's monitor) into `raw`: 16-bit
    // mono samples at 8 kHz.
    static CommandResult RecordSpeakers(LessonClient& client, const std::filesystem::path& raw, int bytes,
                                        std::chrono::milliseconds bound)
    {
        return RunCommand({"bash", "-c",
                           "parec -d melno_null.monitor --raw --format=s16le --channels=1 --rate=8000 "
                           "| head -c \"$1\" >\"$0\"",
                           raw.string(), std::to_string(bytes)},
                          bound, client.Peers().Environment());
    }

    // The audio settings as the settings page reads them ({"sysconfig": {...}}); null when unread.
    static Json::Value AudioSettings(LessonClient& client)
    {
        const std::string read = client.Run("settings", R"("call": "VCSysConfig", "args": ["1"], "page": ")" + kIndexPage + "\"");
        Json::Value report, settings;
        Json::Reader reader;
        if (!reader.parse(read, report) || !reader.parse(report["result"].asString(), settings) || !settings.isObject() ||
            !settings["sysconfig"].isObject())
            return Json::Value();
        return settings["sysconfig"];
    }

    // The teacher's settings page chooses the stack's tone as the microphone (the default source of
    // an instance's sound server is its microphone, but the program picks by the stored name).
    void ChooseMicrophone(LessonClient& client)
    {
        SCOPED_TRACE("the microphone of " + client.Account());
        const std::string microphones = client.Run("microphones", R"("call": "VCSysMucList", "page": ")" + kIndexPage + "\"");
        EXPECT_THAT(microphones, HasSubstr("melno_mic"));
        // The audio settings written back as they are, the microphone chosen.
        Json::Value audio = AudioSettings(client);
        ASSERT_TRUE(audio.isObject());
        audio["CurrentMicName"] = "melno_mic";
        Json::FastWriter writer;
        const std::string json = writer.write(audio);
        const std::string written = client.Run(
            "microphone", R"("call": "VCWriteAudioConfig", "args": ["1", )" + JsonString(json) + R"(], "page": ")" + kIndexPage + "\"");
        EXPECT_THAT(written, HasSubstr("\"result\": true")) << written;
    }

    static bool EncryptedLogin(const std::vector<XmppSession>& sessions, const std::string& jid)
    {
        return std::any_of(sessions.begin(), sessions.end(), [&](const XmppSession& s) {
            return s.jid.rfind(jid, 0) == 0 && s.encrypted;
        });
    }

    std::unique_ptr<LessonStack> m_stack;
    std::unique_ptr<LessonClient> m_teacher;
    std::unique_ptr<LessonClient> m_student;
    std::unique_ptr<RoomObserver> m_observer;
    std::string m_room; // the lesson room of the last lesson started
    ui::x11::WindowId m_teacherRoom = 0;
    ui::x11::WindowId m_studentRoom = 0;
    std::chrono::steady_clock::time_point m_started;
};

TEST_F(Lesson, FromSignInToTheRecordedLesson)
{
    // 1. Both sign in from the index page, over TLS.
    ASSERT_NO_FATAL_FAILURE(SignIn(Teacher(), Student().Account()));
    ASSERT_NO_FATAL_FAILURE(SignIn(Student(), Teacher().Account()));
    const auto prosodyLog = Stack().Dir() / "prosody" / "prosody-server.log";
    const std::string domain = "@" + Stack().Domain();
    EXPECT_TRUE(WaitUntil([&] {
        const auto sessions = XmppSessions(prosodyLog);
        return EncryptedLogin(sessions, Teacher().Account() + domain) && EncryptedLogin(sessions, Student().Account() + domain);
    }, 10s)) << ReadTextFile(prosodyLog);

    // 2 to 7: the live lesson and a recorded one, in order; a step that cannot go on ends the
    // live part, and the recorded lesson of the stack is still played.
    [&] {
        ASSERT_NO_FATAL_FAILURE(StartGroupLesson());
        ChatAndHands(); // the later steps do not need the chat
        ASSERT_NO_FATAL_FAILURE(Metronome());
        ASSERT_NO_FATAL_FAILURE(AnswerCard());
        ASSERT_NO_FATAL_FAILURE(EndClass());
        ASSERT_NO_FATAL_FAILURE(CheckLiveRecords());
        ASSERT_NO_FATAL_FAILURE(RecordAndUpload());
    }();

    // 8. The student's index page opens the stack's recorded lesson in the player window, which
    // fetches its playlist and shows the test pattern.
    {
        SCOPED_TRACE("the recorded lesson");
        EXPECT_FALSE(Student().Run("replay", R"("action": "replay", "page": ")" + kIndexPage + "\"").empty());
        const auto player = Student().Screen().WaitForTopLevel({"", "视频播放器", ""}, 20s);
        ASSERT_NE(player, 0u) << Student().Log();
        EXPECT_TRUE(WaitUntil([&] {
            for (const WebRequest& request : WebRequests(Stack()))
                if (request.path.rfind("/lessons/lesson", 0) == 0 && request.path.ends_with(".m3u8"))
                    return true;
            return false;
        }, 20s));
        // The lesson's bars along a line through the picture, between the window's title bar and
        // its play bar (the skin's blues and greys beside them are no pattern).
        BarsSeen seen;
        Place picture;
        const bool pattern = WaitUntil([&] {
            const Picture window = ReadPicture(Student().Screenshot(Shot("player"), player));
            picture = {0, kPlayerTitleHeight, window.width, window.height - kPlayerBarHeight};
            return (seen = FindBars(window, picture, kLessonBars)).found;
        }, 30s, 500ms);
        EXPECT_TRUE(pattern) << "the recorded lesson's test pattern in the player window, at " << picture << ": " << seen;
    }

    // The end of the day: each closes the program (after a failed step a room may still be open;
    // the fixture then ends the programs).
    if (!HasFailure()) {
        EXPECT_TRUE(Student().Close()) << Student().Output();
        EXPECT_TRUE(Teacher().Close()) << Teacher().Output();
    }
}

// A student who never chose a microphone joins while the teacher's voice plays at his speakers and
// is given the floor: the room's check stores his microphone, not the monitor of his speakers, and
// the teacher hears the student's tone, not his own voice sent back.
TEST_F(Lesson, AStudentGivenTheFloorIsHeardThroughHisMicrophone)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(Teacher(), Student().Account()));
    ASSERT_NO_FATAL_FAILURE(SignIn(Student(), Teacher().Account()));
    ASSERT_NO_FATAL_FAILURE(StartGroupLesson()); // the student hears the teacher's tone
    const int heard = FloorHeardByTheTeacher();
    EXPECT_NEAR(heard, kStudentTone, kStudentTone / 20) << "the teacher's own tone is " << kTeacherTone << " Hz\n"
                                                         << Student().Log();
    const std::string stored = AudioSettings(Student())["CurrentMicName"].asString();
    EXPECT_EQ(stored, "melno_mic");
    std::printf("the floor: the teacher heard %d Hz; the student's stored microphone \"%s\"\n", heard, stored.c_str());
}

// A student double-clicks Join: the page calls VCLiveRoom twice before the first room shows. One
// room opens, and it follows the lesson: the teacher hears the student on the floor, and the room
// tells the student that the teacher left for a while. While it is open a request for another room
// fails and the room's session stays; once the student has closed it, Join opens a room again.
TEST_F(Lesson, ADoubleClickedJoinOpensOneRoomThatFollowsTheLesson)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(Teacher(), Student().Account()));
    ASSERT_NO_FATAL_FAILURE(SignIn(Student(), Teacher().Account()));
    const std::size_t before = Student().ReportCount();
    ASSERT_NO_FATAL_FAILURE(StartGroupLesson("enterTwice"));
    EXPECT_FALSE(Student().WaitForReport(before, {"\"call\"", "VCLiveRoom", "a lesson room is open already"}, 1s).empty())
        << Join(Stack().Reports(Student().Account(), "web"));

    const int heard = FloorHeardByTheTeacher();
    EXPECT_NEAR(heard, kStudentTone, kStudentTone / 20) << Student().Log();

    // A request for another room while this one is open: refused, the room's session kept.
    const std::size_t beforeOther = Student().ReportCount();
    Student().Run("other room", R"("call": "VCLiveRoom", "args": ["o-lesson", "102", "202", ")" + Teacher().Account() +
                                    R"(", 0, ""], "page": ")" + kIndexPage + "\"");
    EXPECT_FALSE(Student().WaitForReport(beforeOther, {"\"call\"", "VCLiveRoom: a lesson room is open already"}, 1s).empty())
        << Join(Stack().Reports(Student().Account(), "web"));
    const std::string name = Student().Run("room name", R"("call": "VCGetLiveRoomName", "page": ")" + kIndexPage + "\"");
    EXPECT_THAT(name, HasSubstr("\"result\": \"" + kRoom + "\"")) << name;

    const std::size_t bodiesBefore = Bodies().size();
    ASSERT_TRUE(CloseRoom(Teacher(), m_teacherRoom, true)) << Teacher().Log();
    EXPECT_TRUE(WaitUntil([&] { return AnyBodySince(bodiesBefore, From(Jid(Teacher().Account()), 52)); }, 20s))
        << Join(m_observer->Lines());
    EXPECT_EQ(AnswerBox(Student(), "下课通知", true, Shot("student-away")), "") << Autopsy(Student()) << Student().Log();
    EXPECT_EQ(RoomFrames(Student()), 1) << Student().Screen().DescribeTopLevels();

    ASSERT_TRUE(CloseRoom(Student(), m_studentRoom, false)) << Student().Log();
    const auto screens = Student().Screen().TopLevels();
    EXPECT_FALSE(Student().Run("enter", Command("enter", kIndexPage, "[0]")).empty());
    EXPECT_NE(WaitForWindow(Student(), kFrameWidth, kFrameHeight, screens), 0u) << Student().Log();
    EXPECT_EQ(RoomFrames(Student()), 1) << Student().Screen().DescribeTopLevels();
}

// A school's rooms outlive their lessons: someone (here the observer) stays in the room after the
// class ends, so the room keeps the end of that class in its history and replays it to the next
// lesson's joiners. Two lessons in a row in a one-to-one room: in the second, the teacher stays in
// the room, the student is reported present and plays the teacher, and the end notice reaches him.
TEST_F(Lesson, TheNextLessonInARoomSomeoneStayedInKeepsItsTeacher)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(Teacher(), Student().Account()));
    ASSERT_NO_FATAL_FAILURE(SignIn(Student(), Teacher().Account()));
    for (int lesson = 1; lesson <= 2; ++lesson) {
        SCOPED_TRACE("lesson " + std::to_string(lesson));
        ASSERT_NO_FATAL_FAILURE(StartLesson(1, "o-lesson"));
        ASSERT_NO_FATAL_FAILURE(EndClass());
    }
}

// User ids as schools hand them out, with a dot and with an underscore and a hyphen: both sign
// in, and the student sees and hears the teacher.
class LessonWithSchoolIds : public Lesson {
protected:
    LessonStackOptions Accounts() const override { return {.teacher = "li.wei", .student = "zhang_san-2"}; }
};

TEST_F(LessonWithSchoolIds, TheStudentSeesAndHearsTheTeacher)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(Teacher(), Student().Account()));
    ASSERT_NO_FATAL_FAILURE(SignIn(Student(), Teacher().Account()));
    ASSERT_NO_FATAL_FAILURE(StartGroupLesson());
    // nginx records each published stream under its name: the teacher's id as written.
    bool recorded = false;
    for (const auto& entry : std::filesystem::directory_iterator(Stack().RecordDir()))
        recorded = recorded || entry.path().filename().string().rfind(kRoom + "_li.wei_101-", 0) == 0;
    EXPECT_TRUE(recorded) << "a recording of " << kRoom << "_li.wei_101 in " << Stack().RecordDir();
}

// A desktop session that logs out sends SIGTERM; a terminal's Ctrl+C sends SIGINT. Either ends the
// program as its close button does: the teacher's room closes (its publishing ends and the room hears
// of it), the log says so and is closed, all within the program's bound.
TEST_F(Lesson, SignalsEndTheProgramAsItsCloseButtonDoes)
{
    ASSERT_NO_FATAL_FAILURE(SignIn(Teacher(), "student"));
    ASSERT_NO_FATAL_FAILURE(SignIn(Student(), "teacher"));
    ASSERT_NO_FATAL_FAILURE(StartGroupLesson());
    const std::string stream = kRoom + "_teacher_101";
    auto publishEnded = [&] {
        for (const StreamSession& session : StreamSessions(Stack().AccessLog()))
            if (session.command == "PUBLISH" && session.name == stream)
                return true;
        return false;
    };
    ASSERT_FALSE(publishEnded());
    const std::size_t bodiesBefore = Bodies().size();

    // The program bounds its own end (10 s, then it exits with 1 and says so); what comes after its
    // last line (static destructors, and in a sanitizer build the leak scan of the whole heap) is
    // the process's exit, which the wait below only bounds against a hang.
    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(Teacher().Program().Pid(), SIGTERM), 0);
    ASSERT_TRUE(Teacher().Program().WaitFor(60s)) << Teacher().Log();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
    std::printf("the teacher's program ended %lld ms after SIGTERM\n", static_cast<long long>(took.count()));
    EXPECT_EQ(Teacher().Program().ExitCode(), 0) << Teacher().Output();
    const std::string log = Teacher().Log();
    EXPECT_THAT(log, ::testing::HasSubstr("signal 15: the program ends as its close button ends it"));
    EXPECT_THAT(log, ::testing::HasSubstr("ended"));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("did not end within"))) << log;
    // The room heard the teacher go (the class's end or the teacher's pause), and nginx ended the
    // teacher's publishing session.
    EXPECT_TRUE(WaitUntil([&] {
        return AnyBodySince(bodiesBefore, [&](const RoomBody& body) {
            return From(Jid("teacher"), 36)(body) || From(Jid("teacher"), 52)(body);
        });
    }, 20s)) << Join(m_observer->Lines());
    EXPECT_TRUE(WaitUntil(publishEnded, 20s)) << ReadTextFile(Stack().AccessLog());

    // SIGINT in the hall, no room open.
    if (AnswerBox(Student(), "下课通知", true).empty()) {
        EXPECT_TRUE(WaitUntil([&] { return !Mapped(Student(), m_studentRoom); }, 30s));
    }
    ASSERT_EQ(::kill(Student().Program().Pid(), SIGINT), 0);
    ASSERT_TRUE(Student().Program().WaitFor(60s)) << Student().Log();
    EXPECT_EQ(Student().Program().ExitCode(), 0) << Student().Output();
    EXPECT_THAT(Student().Log(), ::testing::HasSubstr("signal 2: the program ends as its close button ends it"));
}

} // namespace
