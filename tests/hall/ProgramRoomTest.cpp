// The program opens its lesson rooms as a person sees it: the teacher's instance of the lesson stack
// runs `melno`, whose index page logs in to IM and enters the group course (VCCreateRoom, then
// VCLiveRoom with the teacher flag); the live-room frame shows on the instance's display, and its
// title bar's close with "暂时离开" in the leave box brings the hall back. A recording room opened
// from the same page runs the same frame, and its end calls the page's recVcCallBack.
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "ui/x11/X11Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
// X11 last: its macros would break the headers above.
#include <X11/Xlib.h>

using namespace melno;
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

class ProgramRooms : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        try {
            s_stack = new test::LessonStack;
            s_teacher = new test::Instance(*s_stack, "teacher");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete s_teacher;
        delete s_stack;
        s_teacher = nullptr;
        s_stack = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_stack && s_teacher) << "the stack did not start";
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
    static std::size_t Mark() { return s_stack->Reports("teacher", "web").size(); }

    Geometry GeometryOf(ui::x11::WindowId window)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, window, &attributes))
            return {};
        Geometry geometry{0, 0, attributes.width, attributes.height};
        ::Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &geometry.x, &geometry.y, &child);
        return geometry;
    }
    // Waits for a mapped top-level window of this size; 0 after the bound.
    ui::x11::WindowId WaitForWindowOfSize(test::XScreen& screen, int width, int height, std::chrono::milliseconds bound = 30s)
    {
        ui::x11::WindowId found = 0;
        test::WaitUntil(
            [&] {
                for (ui::x11::WindowId window : screen.TopLevels()) {
                    const Geometry g = GeometryOf(window);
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
    s_stack->Queue("teacher", "web", R"({"id": "login", "action": "login"})");
    ASSERT_GE(WaitForReport(0, {"\"called\"", "initFriends", "student"}), 0) << program->Output();

    // Entering the group course opens the live-room frame, 840 by 670, centred on the screen.
    s_stack->Queue("teacher", "web", R"({"id": "enter", "action": "enter", "args": [0]})");
    ASSERT_GE(WaitForReport(0, {"\"result\"", "\"enter\"", "lesson-group"}), 0);
    const ui::x11::WindowId room = WaitForWindowOfSize(screen, 840, 670);
    ASSERT_NE(room, 0u) << program->Output();
    const Geometry frame = GeometryOf(room);
    EXPECT_EQ(frame.x, (1280 - 840) / 2);
    EXPECT_EQ(frame.y, (1024 - 670) / 2);
    EXPECT_TRUE(screen.WaitForPixel(frame.x + 20, frame.y + 20, kFrameHeaderColour)) << "the title bar";
    EXPECT_TRUE(screen.SaveScreenshot(ScreenshotFile("program-room.ppm")));

    // Leaving for a while closes the room; the hall is there again.
    ASSERT_TRUE(CloseRoomAndLeaveForAWhile(screen, room)) << program->Output();
    auto connection = ui::x11::Connection::Open(Display());
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->Exists(main));

    // The page's recording opens the same frame in recording mode; its end reaches recVcCallBack.
    const std::size_t beforeRecording = Mark();
    s_stack->Queue("teacher", "web", R"({"id": "record", "action": "record"})");
    const ui::x11::WindowId recording = WaitForWindowOfSize(screen, 840, 670);
    ASSERT_NE(recording, 0u) << program->Output();
    ASSERT_TRUE(CloseRoomAndLeaveForAWhile(screen, recording)) << program->Output();
    EXPECT_GE(WaitForReport(beforeRecording, {"\"called\"", "recVcCallBack", "recname", "lesson-"}), 0);

    // The program still runs its hall and ends when it is closed.
    ASSERT_TRUE(connection->RequestClose(main));
    EXPECT_TRUE(program->WaitFor(30s)) << program->Output();
}

} // namespace
