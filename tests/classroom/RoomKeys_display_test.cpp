// Two rooms of a lesson (the teacher's and the student's runners) under a person's keys and clicks,
// sent with XTest: every modeless window of the room survives a click on one of its buttons, Esc
// and Enter, the chat panel is dragged by its header, and the lesson goes on (chat lines, metronome
// messages, the teacher's picture) until the teacher ends it. The careless user: random clicks,
// drags, keys and wheel turns from a printed seed (MELNO_CARELESS_SEED, MELNO_CARELESS_SECONDS).
#include "tests/support/RoomPlaces.h"
#include "tests/support/RoomRunner.h"
#include "tests/support/Stack.h"
#include "tests/support/TwoInstanceSuite.h"
#include "tests/support/XScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace melno::test;
using namespace std::chrono_literals;

namespace {

constexpr unsigned long kEscape = 0xff1b, kReturn = 0xff0d, kTab = 0xff09, kSpace = 0x20;

struct Point {
    int x = 0, y = 0;
};

struct Seen {
    bool exists = false;
    bool shown = false;
    int x = -1, y = -1;
    // Its OK or Cancel hid it once (its owner may have shown it again at once).
    bool ended = false;
};

// The runner's "windows" answer, by window name.
std::map<std::string, Seen> Windows(RoomRunner& runner)
{
    const std::size_t before = runner.Count("windows end");
    runner.Command("windows");
    if (!runner.WaitForCount("windows end", before + 1))
        return {};
    const std::string out = runner.Output();
    const auto end = out.rfind("windows end");
    const auto start = out.rfind("window toolbar ", end);
    std::map<std::string, Seen> seen;
    std::istringstream lines(out.substr(start, end - start));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word, name, existsWord, shownWord, clickWord, endedWord;
        Seen s;
        if (words >> word >> name >> existsWord >> s.exists >> shownWord >> s.shown >> clickWord >> s.x >> s.y >>
                endedWord >> s.ended &&
            word == "window")
            seen[name] = s;
    }
    return seen;
}

std::string Describe(const std::map<std::string, Seen>& windows)
{
    std::string text;
    for (const auto& [name, s] : windows)
        text += name + (s.exists ? "" : " GONE") + (s.shown ? " shown" : " hidden") + "; ";
    return text;
}

// How often the runner's frame has painted, once the runner has taken the input sent before; -1
// without an answer.
int FramePaints(RoomRunner& runner)
{
    const std::size_t from = runner.Output().size();
    runner.Command("paints");
    if (!WaitUntil([&] { return runner.Output().find("frame paints ", from) != std::string::npos; }, 10s))
        return -1;
    return LastNumbers(runner.Output(), "frame paints ")[0];
}

// Whether the runner's output, after its first `from` characters, holds `text`.
bool SaysAfter(RoomRunner& runner, std::size_t from, const std::string& text, std::chrono::milliseconds bound = 30s)
{
    return WaitUntil([&] { return runner.Output().find(text, from) != std::string::npos; }, bound);
}

// The student's texts hold `line` from the teacher.
bool Received(RoomRunner& runner, const std::string& line)
{
    return WaitUntil([&] {
        const std::size_t from = runner.Output().size();
        const std::size_t before = runner.Count("texts end");
        runner.Command("texts");
        if (!runner.WaitForCount("texts end", before + 1))
            return false;
        return runner.Output().find(line, from) != std::string::npos;
    }, 30s, 300ms);
}

// The metronome state the runner's tool bar shows: "tool beat B tempo T running R".
bool MetronomeRunning(RoomRunner& runner, bool running)
{
    return WaitUntil([&] {
        const std::size_t from = runner.Output().size();
        runner.Command("tool state");
        if (!SaysAfter(runner, from, "tool beat ", 10s))
            return false;
        const auto line = runner.Output().substr(runner.Output().find("tool beat ", from));
        return line.find(running ? "running 1" : "running 0") != std::string::npos &&
               line.find(running ? "running 1" : "running 0") < line.find('\n');
    }, 20s, 300ms);
}

// Whether the student's media pane shows the teacher's camera: its colour bars in their order along
// a line through the small box of the teacher's display area as published, where the teacher's
// tool bar may show too (a pointer left resting on it keeps it up).
bool ShowsTeacherPicture(RoomRunner& student, const std::string& display, BarsSeen& seen)
{
    XScreen screen(display);
    return WaitUntil([&] {
        const std::size_t from = student.Output().size();
        student.Command("where");
        if (!SaysAfter(student, from, "pane now at ", 10s))
            return false;
        const auto pane = LastNumbers(student.Output(), "pane now at ");
        seen = FindBars(screen.Grab(), TeacherCameraInGroupPane({pane[0], pane[1], pane[2], pane[3]}), kCameraBars);
        return seen.found;
    }, 60s, 500ms);
}

class RoomKeys : public TwoInstanceSuite {
protected:
    LessonStack& stack = *s_stack;
    Instance& teacherInstance = *s_teacher;
    Instance& studentInstance = *s_student;

    // Both rooms open, the class started and the answer card open on both sides.
    void OpenLesson(const std::string& room)
    {
        teacher = std::make_unique<RoomRunner>(stack, teacherInstance, RoomLesson(room, true));
        ASSERT_TRUE(teacher->WaitFor("room open") && teacher->WaitFor("ready")) << teacher->Story();
        student = std::make_unique<RoomRunner>(stack, studentInstance, RoomLesson(room, false));
        ASSERT_TRUE(student->WaitFor("room open")) << student->Story();
        teacher->Command("start");
        ASSERT_TRUE(teacher->WaitFor("started")) << teacher->Story();
        teacher->Command("tool 1050");
        ASSERT_TRUE(WaitUntil([&] { return Windows(*teacher)["teacher-card"].exists; }, 20s, 300ms)) << teacher->Story();
        ASSERT_TRUE(WaitUntil([&] { return Windows(*student)["student-card"].exists; }, 30s, 300ms)) << student->Story();
    }
    // The lesson goes on: a chat line each way and a metronome start reach the other side.
    void ExpectLessonGoesOn(const std::string& tag)
    {
        teacher->Command("chat from the teacher " + tag);
        EXPECT_TRUE(Received(*student, "from the teacher " + tag)) << student->Story();
        student->Command("chat from the student " + tag);
        EXPECT_TRUE(Received(*teacher, "from the student " + tag)) << teacher->Story();
        teacher->Command("tool 1084");
        teacher->Command("tool 1057");
        EXPECT_TRUE(MetronomeRunning(*student, true)) << student->Story();
        teacher->Command("tool 1084");
        EXPECT_TRUE(MetronomeRunning(*student, false)) << student->Story();
    }
    // The teacher ends the class; both rooms close.
    void EndLesson()
    {
        teacher->Command("end");
        EXPECT_TRUE(teacher->WaitFor("room closed", 60s)) << teacher->Story();
        EXPECT_TRUE(student->WaitFor("room closed", 60s)) << student->Story();
        EXPECT_TRUE(teacher->Program().WaitFor(30s));
        EXPECT_TRUE(student->Program().WaitFor(30s));
        EXPECT_EQ(teacher->Program().ExitCode(), 0) << teacher->Story();
        EXPECT_EQ(student->Program().ExitCode(), 0) << student->Story();
    }

    std::unique_ptr<RoomRunner> teacher;
    std::unique_ptr<RoomRunner> student;
};

// A person's hand on the layout switcher, on a connection of its own until it is destroyed: it moves
// the pointer on the display area's left edge until the switcher shows (a mapped window of its size
// 20 pixels right of that edge), then over the switcher, a pixel up and down every 10 ms. The
// switcher hides 50 ms after the pointer rests and each move on the edge shows it for at most that
// long; a pointer moving over it keeps it up. The room runner reads a command at a tick of 50 ms
// and waits for the input sent before it, so a pointer that rests, or stays on the edge, while the
// test waits for the runner's report has let the switcher hide before the report.
class SwitcherHand {
public:
    SwitcherHand(const std::string& display, const std::array<int, 4>& area)
        : m_thread([this, display, area] {
            constexpr int kWidth = 87, kHeight = 70;
            XScreen screen(display);
            for (int i = 0; !m_stop; ++i) {
                int x = area[0], y = (area[1] + area[3]) / 2;
                for (const XScreen::TopLevel& window : screen.MappedTopLevels())
                    if (window.area.width == kWidth && window.area.height == kHeight && window.area.x == area[0] + 20) {
                        x = window.area.x + kWidth / 2;
                        y = window.area.y + kHeight / 2;
                    }
                screen.MoveTo(x, y + i % 2);
                std::this_thread::sleep_for(10ms); // a hand's pace, not a wait for anything
            }
        })
    {
    }
    SwitcherHand(const SwitcherHand&) = delete;
    SwitcherHand& operator=(const SwitcherHand&) = delete;
    ~SwitcherHand()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The tool bar shows while the pointer is in the display area's bottom band.
void ShowToolBar(XScreen& screen, const std::array<int, 4>& area)
{
    screen.MoveTo((area[0] + area[2]) / 2, area[3] - 2);
    screen.MoveTo((area[0] + area[2]) / 2 + 1, area[3] - 3);
}

TEST_F(RoomKeys, EveryModelessWindowSurvivesAClickEscAndEnter)
{
    ASSERT_NO_FATAL_FAILURE(OpenLesson("keys1"));
    // The title bar first: a person's first click in the frame, whose control the frame's keys go
    // to afterwards.
    const std::vector<std::string> names{"header", "toolbar", "speaker", "microphone", "chat", "chat-header",
                                         "swap", "video-strip", "display", "video-box", "course-box", "switcher"};
    for (auto [runner, instance, card] : {std::tuple{teacher.get(), &teacherInstance, "teacher-card"},
                                          std::tuple{student.get(), &studentInstance, "student-card"}}) {
        SCOPED_TRACE(instance->Account());
        XScreen screen(instance->Environment().at("DISPLAY"));
        ASSERT_TRUE(screen.Ok());
        const auto area = LastNumbers(runner->Output(), "area at ");

        // The chat panel, opened beside the frame partly past the screen's edge, moves by its header; a
        // repaint of the frame leaves it there.
        auto windows = Windows(*runner);
        ASSERT_TRUE(windows["chat"].shown) << Describe(windows);
        const Point discussion(windows["chat"].x, windows["chat"].y);
        const Point grip(discussion.x + 50, discussion.y); // between the discussion and the online-list buttons
        // The pointer moves on while the button is held until the panel follows it, as a person's
        // hand does; then to the drop point, where it is let go.
        screen.Press(grip.x, grip.y);
        int jitter = 0;
        const bool follows = WaitUntil([&] {
            screen.MoveTo(grip.x - 10 - (++jitter % 2), grip.y + 5);
            return Windows(*runner)["chat"].x != discussion.x;
        }, 10s, 100ms);
        screen.MoveTo(grip.x - 150, grip.y + 100);
        Windows(*runner); // answered once the runner has taken the move
        screen.Release();
        // The drag starts where the kit saw the press take hold, a pixel or ten along.
        Seen dropAt;
        const bool dropped = WaitUntil([&] {
            dropAt = Windows(*runner)["chat"];
            return dropAt.x <= discussion.x - 139 && dropAt.x >= discussion.x - 150 && dropAt.y >= discussion.y + 95 &&
                   dropAt.y <= discussion.y + 100;
        }, 10s, 200ms);
        ASSERT_TRUE(follows && dropped) << "the chat panel was not dragged (" << follows << dropped << "): " << Windows(*runner)["chat"].x << " "
                                        << Windows(*runner)["chat"].y << " from " << discussion.x << " " << discussion.y;
        const int paints = FramePaints(*runner);
        ShowToolBar(screen, area); // the frame repaints under the bar
        EXPECT_TRUE(WaitUntil([&] { return FramePaints(*runner) > paints; }, 10s, 100ms)) << "the frame never repainted";
        EXPECT_EQ(Windows(*runner)["chat"].x, dropAt.x) << "the chat panel stays where it was dragged";
        EXPECT_EQ(Windows(*runner)["chat"].y, dropAt.y) << "the chat panel stays where it was dragged";


        // Each window: a click on one of its buttons (which takes the focus), Esc, Enter.
        std::vector<std::string> tried;
        for (const std::string& name : [&] { auto all = names; all.push_back(card); return all; }()) {
            if (name == "toolbar" || name == "speaker" || name == "microphone")
                ShowToolBar(screen, area);
            // A strip's button shows on the small box of the big/small layout.
            if (name == "video-strip" || name == "display" || name == "video-box")
                runner->Command("layout small-video");
            if (name == "course-box")
                runner->Command("layout small-courseware");
            Seen s;
            WaitUntil([&] { return (s = Windows(*runner)[name]).x >= 0 || !s.exists; }, 3s, 200ms);
            ASSERT_TRUE(s.exists) << name << " is gone before its keys";
            if (s.x < 0)
                continue; // no button of it shows now (the switcher between pointer visits)
            tried.push_back(name);
            screen.Click(s.x, s.y);
            // The keys go to the window the press gave the keyboard (a click that hid it sends them
            // wherever they fall, and the windows must survive that too).
            screen.WaitForKeyboardAt(s.x, s.y, 3s);
            const auto before = Windows(*runner);
            screen.Key(kEscape);
            screen.Key(kReturn);
            const auto after = Windows(*runner);
            ASSERT_FALSE(after.empty()) << runner->Story();
            for (const std::string& other : names) {
                EXPECT_TRUE(after.at(other).exists) << other << " gone after the keys on " << name << ": " << Describe(after);
                // Shown windows stay shown (the switcher hides by itself once the pointer rests, the
                // tool bar with its volume panels by its timer; the boxes, their strips and the swap
                // button follow the layout the clicks change), and none was hidden by the keys even
                // for a moment (its owner shows it again at its next layout).
                const std::set<std::string> hideByThemselves{"switcher", "toolbar",  "speaker",   "microphone", "swap",
                                                             "video-strip", "display", "video-box", "course-box"};
                if (!hideByThemselves.count(other) && before.count(other) && before.at(other).shown) {
                    EXPECT_TRUE(after.at(other).shown) << other << " hidden by the keys on " << name << ": " << Describe(after);
                }
                EXPECT_FALSE(after.at(other).ended) << other << " ended by the keys on " << name << ": " << Describe(after);
            }
            EXPECT_TRUE(after.at(card).exists) << card << " gone after the keys on " << name;
        }
        // Every window the role's layout shows a button of: the switcher only while the pointer
        // moves over the area's left edge, a student's strips never (its box fills the area).
        const std::set<std::string> notStudents{"switcher", "swap", "video-strip", "display", "video-box", "course-box"};
        for (const std::string& name : names) {
            if (name == "switcher" || (runner != teacher.get() && notStudents.count(name)))
                continue;
            EXPECT_NE(std::find(tried.begin(), tried.end(), name), tried.end())
                << name << " never had the keys: " << ::testing::PrintToString(tried);
        }
        std::printf("%s: keys on %s\n", instance->Account().c_str(), ::testing::PrintToString(tried).c_str());
        EXPECT_NE(runner->Output().find("room open"), std::string::npos);
        EXPECT_EQ(runner->Output().find("room closed"), std::string::npos) << runner->Story();
    }
    ExpectLessonGoesOn("after the keys");
    EndLesson();
}

// What a person clicks besides the buttons, then Esc and Enter: the answer card's picture (where
// the card is drawn in its key colour), a volume pop-up's picture and its thumb, the layout
// switcher, the side panels' headers (the panel has the keys then) and the chat page (its web view
// has them). Each takes the keyboard; the keys hide no window of the room and end neither room.
TEST_F(RoomKeys, EveryOtherPartOfTheRoomKeepsItsKeys)
{
    ASSERT_NO_FATAL_FAILURE(OpenLesson("keys6"));
    for (auto [runner, instance, card] : {std::tuple{teacher.get(), &teacherInstance, std::string("teacher-card")},
                                          std::tuple{student.get(), &studentInstance, std::string("student-card")}}) {
        SCOPED_TRACE(instance->Account());
        XScreen screen(instance->Environment().at("DISPLAY"));
        ASSERT_TRUE(screen.Ok());
        const auto area = LastNumbers(runner->Output(), "area at ");
        // (The chat page right after another window's part: its press alone takes the keyboard.)
        std::vector<std::string> parts{card + "-title", "chat-page",       "chat-title",     "exchange",
                                       "exchange-header", "speaker-back",  "speaker-slider", "microphone-back",
                                       "microphone-slider"};
        if (runner == teacher.get())
            parts.push_back("switcher"); // a student's video box covers the area's left edge
        // Windows that hide by themselves: the tool bar with its panels and pop-ups by its timer (and
        // the pop-ups on a focus elsewhere), the switcher once the pointer rests, the boxes, strips
        // and swap button by the layout the switcher's click changes.
        const std::set<std::string> hideByThemselves{
            "toolbar",         "speaker",        "microphone",   "speaker-back", "speaker-slider",
            "microphone-back", "microphone-slider", "switcher",  "swap",         "video-strip",
            "display",         "video-box",      "course-box"};
        for (const std::string& name : parts) {
            Seen s;
            if (name == "speaker-back" || name == "microphone-back") {
                // The panel's icon opens its pop-up; the pointer over it keeps the tool bar up.
                const std::string panel = name.substr(0, name.find('-'));
                ShowToolBar(screen, area);
                ASSERT_TRUE(WaitUntil([&] { return (s = Windows(*runner)[panel]).x >= 0; }, 10s, 100ms)) << runner->Story();
                if (!Windows(*runner)[name].shown)
                    screen.Click(s.x, s.y);
            }
            if (name.ends_with("-card-title")) {
                // The card lies above the tool bar while that shows and drops when it hides by itself
                // (2 s after the pointer left it), so a click where the card was might reach the
                // frame: the pointer goes to the title bar, out of the area's bottom band, and the
                // card is clicked once the bar has hidden and two reports find the card in one place.
                screen.MoveTo(area[0] + 10, area[1] - 20);
                Seen last;
                ASSERT_TRUE(WaitUntil([&] {
                    auto windows = Windows(*runner);
                    const Seen now = windows[name];
                    const bool settled = !windows["toolbar"].shown && now.x >= 0 && now.x == last.x && now.y == last.y;
                    last = now;
                    return settled;
                }, 20s, 100ms)) << name << " does not settle: " << Describe(Windows(*runner));
            }
            // The switcher shows at the pointer moving on the area's left edge and hides once it rests:
            // a hand shows it and keeps it up until the click.
            std::optional<SwitcherHand> hand;
            if (name == "switcher")
                hand.emplace(instance->Environment().at("DISPLAY"), area);
            ASSERT_TRUE(WaitUntil([&] { return (s = Windows(*runner)[name]).x >= 0; }, 10s, 20ms))
                << name << " does not show: " << Describe(Windows(*runner));
            const auto before = Windows(*runner);
            ASSERT_FALSE(before.empty()) << runner->Story();
            hand.reset();
            screen.Click(s.x, s.y);
            // The keyboard with the window the press gave it; the switcher kept up by the pointer's
            // moves over it meanwhile and between the keys.
            int jiggle = 0;
            auto keepUp = [&] {
                if (name == "switcher")
                    screen.MoveTo(s.x + (++jiggle % 2), s.y);
            };
            EXPECT_TRUE(WaitUntil([&] { keepUp(); return screen.WaitForKeyboardAt(s.x, s.y, 0ms); }, 10s, 5ms))
                << name << " did not take the keyboard";
            keepUp();
            screen.Key(kEscape);
            keepUp();
            screen.Key(kReturn);
            const auto after = Windows(*runner);
            ASSERT_FALSE(after.empty()) << "the keys on " << name << " ended the room: " << runner->Story();
            for (const auto& [other, was] : before) {
                if (!was.exists || other.rfind("leave-", 0) == 0)
                    continue;
                EXPECT_TRUE(after.count(other) && after.at(other).exists) << other << " gone after the keys on " << name;
                if (!after.count(other))
                    continue;
                EXPECT_FALSE(after.at(other).ended) << other << " ended by the keys on " << name << ": " << Describe(after);
                if (was.shown && !hideByThemselves.count(other)) {
                    EXPECT_TRUE(after.at(other).shown) << other << " hidden by the keys on " << name << ": " << Describe(after);
                }
            }
            EXPECT_FALSE(after.count("leave-stay") && after.at("leave-stay").exists)
                << "the keys on " << name << " asked the teacher to leave";
            EXPECT_EQ(runner->Output().find("room closed"), std::string::npos) << name << ": " << runner->Story();
        }
        runner->Command("restore");
    }
    ExpectLessonGoesOn("after the keys on the other parts");
    EndLesson();
}

// The title bar's empty part, left of its information button: a click there gives the frame the
// keyboard when nothing in it was focused.
Point TitleBar(RoomRunner& runner)
{
    Seen header;
    WaitUntil([&] { return (header = Windows(runner)["header"]).x >= 0; }, 10s, 200ms);
    return Point(header.x - 300, header.y);
}

// The leave box's buttons once it asks and shows on the screen: a window that was not up in
// `before` (the top-level windows before the key that asked) on top at each of its buttons, drawn
// teal at "暂时离开". The teal alone proves nothing: an earlier box's picture may linger on the
// windows below until they repaint. Empty after the bound.
std::map<std::string, Seen> LeaveBox(RoomRunner& runner, XScreen& screen, const std::set<melno::ui::x11::WindowId>& before)
{
    std::map<std::string, Seen> windows;
    WaitUntil([&] {
        windows = Windows(runner);
        return windows["leave-end"].x >= 0 && windows["leave-away"].x >= 0 && windows["leave-stay"].x >= 0;
    }, 20s, 200ms);
    const Seen away = windows["leave-away"];
    if (away.x < 0)
        return {};
    const bool onTop = WaitUntil([&] {
        const melno::ui::x11::WindowId box = screen.TopLevelAt(away.x, away.y);
        if (!box || before.count(box))
            return false;
        for (const char* name : {"leave-end", "leave-stay"})
            if (screen.TopLevelAt(windows[name].x, windows[name].y) != box)
                return false;
        return true;
    }, 20s);
    if (!onTop || !screen.WaitForPixel(away.x - 28, away.y, 0x2096A0))
        return {};
    return windows;
}

// A click on the frame at `at` (the title bar's empty part) and `key`, and the leave box it asks;
// `before` keeps the top-level windows before the click.
std::map<std::string, Seen> AskLeaveBox(RoomRunner& runner, XScreen& screen, Point at, unsigned long key,
                                        std::set<melno::ui::x11::WindowId>& before)
{
    before = screen.TopLevels();
    screen.Click(at.x, at.y);
    if (!screen.WaitForKeyboardAt(at.x, at.y))
        return {};
    screen.Key(key);
    return LeaveBox(runner, screen, before);
}

// Esc and Enter at the frame after a click on the title bar's empty part. A student's leave its
// room at once. A teacher's bring the close button's question, whose answers reach the student as
// the close button's do: staying tells nothing, leaving for a while tells the teacher left, ending
// the class ends it for both; in the box Enter answers nothing.
TEST_F(RoomKeys, TheFramesKeysAskTheTeacherAndEachAnswerReachesTheStudent)
{
    auto openStudent = [&] {
        student = std::make_unique<RoomRunner>(stack, studentInstance, RoomLesson("keys2", false));
        return student->WaitFor("room open");
    };
    auto openTeacher = [&] {
        teacher = std::make_unique<RoomRunner>(stack, teacherInstance, RoomLesson("keys2", true));
        if (!teacher->WaitFor("room open") || !teacher->WaitFor("ready"))
            return false;
        teacher->Command("start");
        return teacher->WaitFor("started");
    };
    ASSERT_TRUE(openTeacher()) << teacher->Story();
    ASSERT_TRUE(openStudent()) << student->Story();
    XScreen teacherScreen(teacherInstance.Environment().at("DISPLAY"));
    XScreen studentScreen(studentInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(teacherScreen.Ok() && studentScreen.Ok());

    // The student's Enter leaves its room; the teacher's goes on.
    const Point studentTitle = TitleBar(*student);
    studentScreen.Click(studentTitle.x, studentTitle.y);
    ASSERT_TRUE(studentScreen.WaitForKeyboardAt(studentTitle.x, studentTitle.y));
    studentScreen.Key(kReturn);
    EXPECT_TRUE(student->WaitFor("room closed")) << student->Story();
    EXPECT_TRUE(student->Program().WaitFor(30s));
    EXPECT_EQ(student->Program().ExitCode(), 0) << student->Story();
    ASSERT_TRUE(openStudent()) << student->Story();

    // The teacher's Esc asks; Enter in the box answers nothing; the box's close keeps the room.
    const Point title = TitleBar(*teacher);
    const std::size_t studentFrom = student->Output().size();
    // A click on the title bar's empty part and the key; the top-level windows before it.
    std::set<melno::ui::x11::WindowId> before;
    auto askWith = [&](const Point& at, unsigned long key) { return AskLeaveBox(*teacher, teacherScreen, at, key, before); };
    // The box's picture, left of its close: a click there gives the box the keyboard.
    auto clickBox = [&](const std::map<std::string, Seen>& buttons) {
        const Point picture {buttons.at("leave-stay").x - 300, buttons.at("leave-stay").y + 50};
        teacherScreen.Click(picture.x, picture.y);
        return teacherScreen.WaitForKeyboardAt(picture.x, picture.y);
    };
    // Esc asks; Enter in the box answers nothing; the box's close keeps the room. Enter asks too
    // (below). Esc in the box is its close: see the test after this one.
    auto box = askWith(title, kEscape);
    ASSERT_FALSE(box.empty()) << "no question on Esc: " << teacher->Story();
    ASSERT_TRUE(clickBox(box));
    teacherScreen.Key(kReturn);
    EXPECT_FALSE(LeaveBox(*teacher, teacherScreen, before).empty()) << "Enter answered the question: " << teacher->Story();
    teacherScreen.Click(box["leave-stay"].x, box["leave-stay"].y);
    EXPECT_TRUE(WaitUntil([&] { return Windows(*teacher)["leave-stay"].x < 0; }, 20s, 200ms)) << teacher->Story();
    EXPECT_EQ(teacher->Output().find("room closed"), std::string::npos) << teacher->Story();
    EXPECT_EQ(student->Output().find("box ", studentFrom), std::string::npos) << student->Story();

    // "暂时离开", asked by Enter: the teacher's room closes and the student hears that the teacher
    // left for a while.
    box = askWith(title, kReturn);
    ASSERT_FALSE(box.empty()) << teacher->Story();
    teacherScreen.Click(box["leave-away"].x, box["leave-away"].y);
    EXPECT_TRUE(teacher->WaitFor("room closed")) << teacher->Story();
    EXPECT_TRUE(SaysAfter(*student, studentFrom, "box 老师已经暂时离开")) << student->Story();
    EXPECT_EQ(student->Output().find("room closed"), std::string::npos) << student->Story();
    EXPECT_TRUE(teacher->Program().WaitFor(30s));

    // The teacher back; "确认下课" ends the class for both.
    ASSERT_TRUE(openTeacher()) << teacher->Story();
    box = askWith(TitleBar(*teacher), kEscape);
    ASSERT_FALSE(box.empty()) << teacher->Story();
    teacherScreen.Click(box["leave-end"].x, box["leave-end"].y);
    EXPECT_TRUE(teacher->WaitFor("room closed")) << teacher->Story();
    EXPECT_TRUE(SaysAfter(*student, studentFrom, "box 老师已经下课")) << student->Story();
    EXPECT_TRUE(student->WaitFor("room closed", 60s)) << student->Story();
    EXPECT_TRUE(teacher->Program().WaitFor(30s));
    EXPECT_TRUE(student->Program().WaitFor(30s));
    EXPECT_EQ(teacher->Program().ExitCode(), 0) << teacher->Story();
    EXPECT_EQ(student->Program().ExitCode(), 0) << student->Story();
}

// Esc in the teacher's leave box is its close and keeps the room; the box asked next takes its
// clicks, even the first one on a loaded machine, which comes before GTK has laid the box out.
TEST_F(RoomKeys, ABoxClosedByItsEscLeavesTheNextBoxToItsClicks)
{
    teacher = std::make_unique<RoomRunner>(stack, teacherInstance, RoomLesson("keys5", true));
    ASSERT_TRUE(teacher->WaitFor("room open") && teacher->WaitFor("ready")) << teacher->Story();
    XScreen screen(teacherInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    const Point title = TitleBar(*teacher);
    std::set<melno::ui::x11::WindowId> before;
    auto ask = [&](unsigned long key) { return AskLeaveBox(*teacher, screen, title, key, before); };
    auto box = ask(kReturn);
    ASSERT_FALSE(box.empty()) << teacher->Story();
    const Point picture {box.at("leave-stay").x - 300, box.at("leave-stay").y + 50};
    screen.Click(picture.x, picture.y);
    ASSERT_TRUE(screen.WaitForKeyboardAt(picture.x, picture.y));
    screen.Key(kEscape);
    ASSERT_TRUE(WaitUntil([&] { return Windows(*teacher)["leave-stay"].x < 0; }, 20s, 200ms)) << teacher->Story();
    box = ask(kEscape);
    ASSERT_FALSE(box.empty()) << teacher->Story();
    screen.Click(box.at("leave-stay").x, box.at("leave-stay").y);
    EXPECT_TRUE(WaitUntil([&] { return Windows(*teacher)["leave-stay"].x < 0; }, 20s, 200ms)) << teacher->Story();
    EXPECT_EQ(teacher->Output().find("room closed"), std::string::npos) << teacher->Story();
}

// The tool bar brought up by the pointer in the small video box and a click there, the pointer never
// on the bar: it hides by its timer all the same.
TEST_F(RoomKeys, TheToolBarShownFromTheSmallVideoBoxHidesByItsTimer)
{
    teacher = std::make_unique<RoomRunner>(stack, teacherInstance, RoomLesson("keys3", true));
    ASSERT_TRUE(teacher->WaitFor("room open") && teacher->WaitFor("ready")) << teacher->Story();
    XScreen screen(teacherInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    // The bar up from the area's bottom edge and down once the pointer left it: the small box sits
    // in the area's corner.
    const auto area = LastNumbers(teacher->Output(), "area at ");
    ShowToolBar(screen, area);
    ASSERT_TRUE(WaitUntil([&] { return Windows(*teacher)["toolbar"].shown; }, 10s, 100ms)) << teacher->Story();
    screen.MoveTo((area[0] + area[2]) / 2, area[1] + 20);
    ASSERT_TRUE(WaitUntil([&] { return !Windows(*teacher)["toolbar"].shown; }, 20s, 200ms)) << teacher->Story();
    const std::size_t from = teacher->Output().size();
    teacher->Command("where");
    ASSERT_TRUE(SaysAfter(*teacher, from, "pane now at ")) << teacher->Story();
    const auto pane = LastNumbers(teacher->Output(), "pane now at ");

    // Near the pane's top: above the bar, where the box moves for it.
    const Point inBox((pane[0] + pane[2]) / 2, pane[1] + 10);
    screen.MoveTo(inBox.x, inBox.y);
    screen.Click(inBox.x, inBox.y);
    EXPECT_TRUE(WaitUntil([&] { return Windows(*teacher)["toolbar"].shown; }, 10s, 100ms)) << teacher->Story();
    EXPECT_TRUE(WaitUntil([&] { return !Windows(*teacher)["toolbar"].shown; }, 15s, 200ms))
        << "the tool bar stays up: " << teacher->Story();
    teacher->Command("leave away");
    EXPECT_TRUE(teacher->WaitFor("room closed")) << teacher->Story();
}

// A careless user: random clicks, drags, keys and wheel turns over both rooms' windows for a while,
// from a seed printed for a replay. Both programs live on, no room window is lost, the lesson goes
// on, and the end of the class still closes both rooms.
TEST_F(RoomKeys, ACarelessUserDoesNotBreakTheLesson)
{
    const char* seedText = std::getenv("MELNO_CARELESS_SEED");
    const char* secondsText = std::getenv("MELNO_CARELESS_SECONDS");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : 20261213u;
    const int seconds = secondsText ? std::atoi(secondsText) : 90;
    std::printf("careless user: seed %u, %d s (MELNO_CARELESS_SEED, MELNO_CARELESS_SECONDS)\n", seed, seconds);
    std::fflush(stdout);
    ASSERT_NO_FATAL_FAILURE(OpenLesson("careless1"));
    std::mt19937 random(seed);
    const std::vector<std::string> kept{"toolbar", "speaker", "microphone", "header", "chat", "chat-header",
                                        "display", "video-box", "video-strip", "course-box", "swap", "switcher"};
    struct Side {
        RoomRunner* runner;
        std::unique_ptr<XScreen> screen;
        std::array<int, 4> frame;
        std::set<std::string> existed;
    };
    std::vector<Side> sides;
    for (auto [runner, instance] : {std::pair{teacher.get(), &teacherInstance}, std::pair{student.get(), &studentInstance}}) {
        Side side{runner, std::make_unique<XScreen>(instance->Environment().at("DISPLAY")), {}, {}};
        const auto area = LastNumbers(runner->Output(), "area at ");
        // The frame: the display area and the 40 pixel title bar above it; the chat panel beside it.
        side.frame = {area[0], area[1] - 40, area[2], area[3]};
        const auto windows = Windows(*runner);
        for (const auto& [name, s] : windows)
            if (s.exists)
                side.existed.insert(name);
        // A person's first click in the room: the title bar's information button, which opens the
        // chat panel.
        if (windows.count("header") && windows.at("header").x >= 0)
            side.screen->Click(windows.at("header").x, windows.at("header").y);
        sides.push_back(std::move(side));
    }

    // Places a person reaches: the frame, the chat panel's column to its right, the exchange page's
    // to its left; never the title bar's close button (its right 40 pixels) nor the tool bar's
    // start and end of the class (x 700 to 815 of its bottom half).
    auto forbidden = [](const Side& side, int x, int y) {
        const int fx = x - side.frame[0], fy = y - side.frame[1];
        const bool close = fy >= 0 && fy < 40 && fx >= side.frame[2] - side.frame[0] - 40 && fx < side.frame[2] - side.frame[0];
        const bool classButtons = fx >= 690 && fx < 830 && fy >= side.frame[3] - side.frame[1] - 60;
        return close || classButtons;
    };
    auto place = [&](const Side& side) {
        for (;;) {
            const int x = std::uniform_int_distribution<int>(0, 1279)(random);
            const int y = std::uniform_int_distribution<int>(side.frame[1], side.frame[3] - 1)(random);
            if (!forbidden(side, x, y))
                return Point(x, y);
        }
    };
    const unsigned long keys[] = {kEscape, kReturn, kTab, kSpace, 'a', 'q', 'z', '1', 0xff51, 0xff53};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int actions = 0;
    std::vector<std::string> done; // what the careless user did, for a failure's story
    auto story = [&] {
        std::string text = "seed " + std::to_string(seed) + ", the last actions:";
        for (std::size_t i = done.size() > 30 ? done.size() - 30 : 0; i < done.size(); ++i)
            text += "\n  " + done[i];
        return text;
    };
    while (std::chrono::steady_clock::now() < end) {
        const int which = std::uniform_int_distribution<int>(0, 1)(random);
        Side& side = sides[which];
        const std::string who = which == 0 ? "teacher " : "student ";
        XScreen& screen = *side.screen;
        const Point at = place(side);
        switch (std::uniform_int_distribution<int>(0, 5)(random)) {
        case 0:
        case 1:
            screen.Click(at.x, at.y);
            done.push_back(who + "click " + std::to_string(at.x) + " " + std::to_string(at.y));
            break;
        case 2: {
            // Not from the title bar: that drags the frame itself away from the places above.
            if (at.y < side.frame[1] + 40 && at.x >= side.frame[0] && at.x < side.frame[2])
                break;
            const Point to = place(side);
            screen.Press(at.x, at.y);
            for (int step = 1; step <= 4; ++step)
                screen.MoveTo(at.x + (to.x - at.x) * step / 4, at.y + (to.y - at.y) * step / 4);
            screen.Release();
            done.push_back(who + "drag " + std::to_string(at.x) + " " + std::to_string(at.y) + " to " +
                           std::to_string(to.x) + " " + std::to_string(to.y));
            break;
        }
        case 3: {
            // A key after a click on one of the room's buttons, which takes the focus; Esc, Enter or
            // Space on a frame with nothing focused in it would end the room, as the frame means it to. Not
            // the tool bar's (it hides by itself, so the click may find the frame under it) nor the
            // answer cards' (closed by their own buttons): their keys are tried above.
            const unsigned long key = keys[std::uniform_int_distribution<int>(0, std::size(keys) - 1)(random)];
            if (key == kEscape || key == kReturn || key == kSpace) {
                std::vector<Seen> buttons;
                for (const auto& [name, s] : Windows(*side.runner))
                    // (Never on the title bar's close button, whatever lies over it.)
                    if (s.x >= 0 && (name == "header" || name == "chat" || name == "swap" || name == "video-strip") &&
                        !forbidden(side, s.x, s.y))
                        buttons.push_back(s);
                if (buttons.empty())
                    break;
                const Seen& button = buttons[std::uniform_int_distribution<std::size_t>(0, buttons.size() - 1)(random)];
                screen.Click(button.x, button.y);
                done.push_back(who + "button " + std::to_string(button.x) + " " + std::to_string(button.y));
                screen.WaitForKeyboardAt(button.x, button.y, 3s); // a click may hide what it hit
            } else {
                screen.MoveTo(at.x, at.y);
            }
            screen.Key(key);
            done.push_back(who + "key " + std::to_string(key));
            ASSERT_FALSE(SaysAfter(*side.runner, 0, "room closed", 300ms)) << story() << "\n" << side.runner->Story();
            break;
        }
        case 4:
            screen.Click(at.x, at.y, std::uniform_int_distribution<int>(4, 5)(random));
            done.push_back(who + "wheel " + std::to_string(at.x) + " " + std::to_string(at.y));
            break;
        default:
            screen.MoveTo(at.x, at.y);
            break;
        }
        ++actions;
        if (actions % 50 == 0) {
            ASSERT_EQ(teacher->Program().ExitCode(), -1) << story() << "\n" << teacher->Story();
            ASSERT_EQ(student->Program().ExitCode(), -1) << story() << "\n" << student->Story();
        }
    }
    std::printf("careless user: %d actions\n", actions);
    // No 1 by 1 window of the program is left on either screen. A drag from a web page of the room
    // (a selection, a link, a picture) maps GTK's drag-and-drop windows, override-redirect 1 by 1 at
    // (-99, -99), and GTK keeps them mapped for the next drag, whose pointer grab needs a viewable
    // window: those are no window left behind.
    for (Side& side : sides)
        for (const XScreen::TopLevel& top : side.screen->MappedTopLevels()) {
            const bool dragWindow = top.overrideRedirect && top.area.x == -99 && top.area.y == -99;
            EXPECT_FALSE(top.area.width <= 1 && top.area.height <= 1 && !dragWindow)
                << "a 1 by 1 window left mapped, seed " << seed << ":\n" << side.screen->DescribeTopLevels();
        }
    for (Side& side : sides) {
        ASSERT_EQ(side.runner->Program().ExitCode(), -1) << "seed " << seed << "\n" << side.runner->Story();
        EXPECT_EQ(side.runner->Output().find("room closed"), std::string::npos) << story() << "\n" << side.runner->Story();
        const auto now = Windows(*side.runner);
        ASSERT_FALSE(now.empty()) << "seed " << seed << "\n" << side.runner->Story();
        for (const std::string& name : kept)
            if (side.existed.count(name)) {
                EXPECT_TRUE(now.count(name) && now.at(name).exists) << name << " lost, seed " << seed << ": " << Describe(now);
            }
    }
    // What the careless user moved over the pictures goes back: the teacher's camera box and both
    // sides' panels (the teacher's screen is what is published); a publication the tool bar's pause
    // stopped goes on, as the teacher would press it again.
    teacher->Command("restore");
    student->Command("restore");
    BarsSeen seen;
    EXPECT_TRUE(ShowsTeacherPicture(*student, studentInstance.Environment().at("DISPLAY"), seen)) << "seed " << seed << ": " << seen;
    ExpectLessonGoesOn("after the careless user");
    EndLesson();
}

// The score opened from the exchange page as a person opens it, by a click on the page's button:
// the viewer's host and the viewer over it (both 665 by 465), or fewer windows after the bound.
std::vector<melno::ui::x11::WindowId> OpenScoreViewer(RoomRunner& teacher, XScreen& screen)
{
    // The page's button, once the page has loaded; the panel lies partly past the screen's left edge.
    std::array<int, 4> button{};
    const bool answered = WaitUntil([&] {
        const std::size_t from = teacher.Output().size();
        teacher.Command("score button");
        if (!SaysAfter(teacher, from, "score button ", 10s) ||
            teacher.Output().find("score button at ", from) == std::string::npos)
            return false;
        button = LastNumbers(teacher.Output(), "score button at ");
        return button[2] > 10;
    }, 30s, 300ms);
    std::vector<melno::ui::x11::WindowId> viewer;
    if (!answered)
        return viewer;
    const std::set<melno::ui::x11::WindowId> before = screen.TopLevels();
    screen.Click((std::max(button[0], 0) + button[2]) / 2, (button[1] + button[3]) / 2);
    WaitUntil([&] {
        viewer.clear();
        for (melno::ui::x11::WindowId window : screen.TopLevels()) {
            const auto area = screen.WindowArea(window);
            if (!before.count(window) && area && area->width == 665 && area->height == 465)
                viewer.push_back(window);
        }
        return viewer.size() == 2;
    }, 30s, 200ms);
    return viewer;
}

// A score opened from the exchange page lies over the room, topmost; the teacher ends the class by
// the tool bar's button below it, and once the room is closed no window of the viewer stays on the
// screen of the program that goes on.
TEST_F(RoomKeys, TheScoreViewerClosesWithItsRoom)
{
    teacher = std::make_unique<RoomRunner>(stack, teacherInstance, RoomLesson("keys4", true, {"--page-methods", "--hall"}));
    ASSERT_TRUE(teacher->WaitFor("room open") && teacher->WaitFor("ready")) << teacher->Story();
    teacher->Command("start");
    ASSERT_TRUE(teacher->WaitFor("started")) << teacher->Story();
    XScreen screen(teacherInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());

    const std::vector<melno::ui::x11::WindowId> viewer = OpenScoreViewer(*teacher, screen);
    ASSERT_EQ(viewer.size(), 2u) << screen.DescribeTopLevels() << teacher->Story();

    // The tool bar's end of the class, below the viewer, and its question answered Yes.
    const auto area = LastNumbers(teacher->Output(), "area at ");
    ShowToolBar(screen, area);
    ASSERT_TRUE(WaitUntil([&] { return Windows(*teacher)["toolbar"].shown; }, 10s, 100ms)) << teacher->Story();
    const auto end = LastNumbers(teacher->Output(), "start at ");
    screen.Click(end[0], end[1]);
    ASSERT_TRUE(teacher->WaitFor("room closed")) << teacher->Story();
    const bool gone = WaitUntil([&] {
        const auto shown = screen.TopLevels();
        return !shown.count(viewer[0]) && !shown.count(viewer[1]);
    }, 10s, 100ms);
    EXPECT_TRUE(gone) << "the score viewer stays on the screen after the class:\n"
                      << screen.DescribeTopLevels();
    teacher->Command("quit");
    EXPECT_TRUE(teacher->Program().WaitFor(30s));
    EXPECT_EQ(teacher->Program().ExitCode(), 0) << teacher->Story();
}

// Where a screenshot of the screen goes, said on the output for a look.
std::filesystem::path Shot(const std::string& name)
{
    const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / (name + ".ppm");
    std::printf("screenshot %s\n", file.c_str());
    return file;
}

// The teacher's question of the room comes above the score viewer, which lies topmost over the
// frame: asked by Esc at the frame and by the title bar's close button, it is on top at each of its
// buttons, as a screenshot shows, and takes their clicks; the room stays until the teacher leaves.
TEST_F(RoomKeys, TheLeaveQuestionComesAboveTheScoreViewer)
{
    teacher = std::make_unique<RoomRunner>(stack, teacherInstance, RoomLesson("keys6", true, {"--page-methods"}));
    ASSERT_TRUE(teacher->WaitFor("room open") && teacher->WaitFor("ready")) << teacher->Story();
    XScreen screen(teacherInstance.Environment().at("DISPLAY"));
    ASSERT_TRUE(screen.Ok());
    ASSERT_EQ(OpenScoreViewer(*teacher, screen).size(), 2u) << screen.DescribeTopLevels() << teacher->Story();

    std::set<melno::ui::x11::WindowId> before;
    auto box = AskLeaveBox(*teacher, screen, TitleBar(*teacher), kEscape, before);
    EXPECT_TRUE(screen.SaveScreenshot(Shot("leave-over-score-esc")));
    ASSERT_FALSE(box.empty()) << "the question asked by Esc is not on top:\n"
                              << screen.DescribeTopLevels() << teacher->Story();
    screen.Click(box["leave-stay"].x, box["leave-stay"].y);
    ASSERT_TRUE(WaitUntil([&] { return Windows(*teacher)["leave-stay"].x < 0; }, 20s, 200ms)) << teacher->Story();

    // The frame takes clicks again once the box's loop has ended and enabled it: a click on the
    // title bar then takes the keyboard.
    const Point title = TitleBar(*teacher);
    screen.Click(title.x, title.y);
    ASSERT_TRUE(screen.WaitForKeyboardAt(title.x, title.y)) << teacher->Story();
    const auto close = LastNumbers(teacher->Output(), "close at ");
    before = screen.TopLevels();
    screen.Click(close[0], close[1]);
    box = LeaveBox(*teacher, screen, before);
    EXPECT_TRUE(screen.SaveScreenshot(Shot("leave-over-score-close")));
    ASSERT_FALSE(box.empty()) << "the close button's question is not on top:\n"
                              << screen.DescribeTopLevels() << teacher->Story();
    EXPECT_EQ(teacher->Output().find("room closed"), std::string::npos) << teacher->Story();
    screen.Click(box["leave-away"].x, box["leave-away"].y);
    EXPECT_TRUE(teacher->WaitFor("room closed")) << teacher->Story();
    EXPECT_TRUE(teacher->Program().WaitFor(30s));
    EXPECT_EQ(teacher->Program().ExitCode(), 0) << teacher->Story();
}

} // namespace
