// Desktop, work-area and window capture on an Xvfb screen: sizes, colours, the cursor, the loop's
// schedule under an injected clock, drawing, and bitmap files read back by ffmpeg.
#include <gtest/gtest.h>

#include "Capture/devices/TCaptureImage.h"
#include "Capture/devices/TDesktopCapture.h"
#include "tests/capture/CapturePeers.h"
#include "ui/core/Kit.h"
#include "ui/core/Wnd.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

// Last: Xlib's macros (None, Status, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace std::chrono_literals;
using melno::capturetest::TestWindow;
using melno::test::RunCommand;
using melno::test::TempDir;
using melno::test::WaitUntil;

namespace {

constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00c000, kBlue = 0x0000ff;

// Keeps the grabs it is handed.
class GrabRecorder : public TDesktopCapture {
public:
    struct Grab {
        int width, height;
        std::vector<std::uint8_t> pixels;
        // 0xRRGGBB at (x, y), y from the top.
        std::uint32_t At(int x, int y) const
        {
            // Width and height come from m_frameWidth and m_frameHeight as each buffer arrives, so
            // each grab keeps the size it was made at. Pixels use the same bottom-up B, G, R
            // layout with no row padding.
            const std::uint8_t* p = &pixels[(std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 3];
            return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
        }
    };
    // Stop runs here, while m_grabLock and m_grabs still exist; this class's members are destroyed
    // before the base destructor runs.
    ~GrabRecorder() override { Stop(); }
    std::vector<Grab> Grabs()
    {
        // Returns a copy taken under the lock, so the test thread can read while the capture
        // thread appends.
        std::lock_guard guard(m_grabLock);
        return m_grabs;
    }
    std::size_t Count()
    {
        std::lock_guard guard(m_grabLock);
        return m_grabs.size();
    }

protected:
    void OnBuffer(double, const std::uint8_t* data, int bytes) override
    {
        std::lock_guard guard(m_grabLock);
        m_grabs.push_back({m_frameWidth, m_frameHeight, std::vector<std::uint8_t>(data, data + bytes)});
    }

private:
    std::mutex m_grabLock;
    std::vector<Grab> m_grabs;
};

// Sets or removes _NET_WORKAREA on the root window, as a window manager would.
void SetWorkArea(const std::vector<long>& area)
{
    // Uses a connection of its own; ASSERT_NE returns from this void function on failure. XSync
    // makes the change reach the server before the connection closes and a capture reads the
    // property.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Atom atom = XInternAtom(display, "_NET_WORKAREA", False);
    if (area.empty())
        XDeleteProperty(display, DefaultRootWindow(display), atom);
    else
        XChangeProperty(display, DefaultRootWindow(display), atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(area.data()), int(area.size()));
    XSync(display, False);
    XCloseDisplay(display);
}

GrabRecorder::Grab OneGrab(GrabRecorder& capture)
{
    // Capture is enabled after Open. The first grab within 5 s is returned, or an empty 0 × 0 grab
    // if none came, so callers' size assertions fail instead of reading a missing element.
    capture.Open();
    capture.EnableCapture();
    EXPECT_TRUE(WaitUntil([&] { return capture.Count() >= 1; }, 5s));
    capture.Close();
    auto grabs = capture.Grabs();
    return grabs.empty() ? GrabRecorder::Grab{0, 0, {}} : grabs.front();
}

int CountNot(const GrabRecorder::Grab& grab, std::uint32_t colour, int x0, int y0, int x1, int y1)
{
    // Counts the pixels in the half-open box [x0, x1) × [y0, y1) whose colour differs.
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += grab.At(x, y) != colour;
    return count;
}

class DesktopCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xvfb = new melno::test::Xvfb("1024x768x24");
        melno::capturetest::UseDisplay(*s_xvfb);
    }
    static void TearDownTestSuite()
    {
        delete s_xvfb;
        s_xvfb = nullptr;
    }
    static melno::test::Xvfb* s_xvfb;
};

melno::test::Xvfb* DesktopCapture::s_xvfb = nullptr;

TEST_F(DesktopCapture, WholeScreenHasTheScreensSizeAndTheWindowsColours)
{
    TestWindow red(40, 60, 200, 100, kRed, "red", std::uint32_t(getpid()));
    ASSERT_TRUE(red.Ok());
    red.PointerAt(-30, -50); // the pointer away from the window
    GrabRecorder capture;
    const auto grab = OneGrab(capture);
    // The whole screen is 1024 × 768 × 3 = 2359296 bytes. The window covers (40, 60) to (239,
    // 159), so (241, 161) lies just outside it.
    ASSERT_EQ(grab.width, 1024);
    ASSERT_EQ(grab.height, 768);
    ASSERT_EQ(grab.pixels.size(), 1024u * 768 * 3) << "rows of exactly 3 x width bytes";
    EXPECT_EQ(grab.At(45, 65), kRed);
    EXPECT_EQ(grab.At(239, 159), kRed);
    EXPECT_NE(grab.At(241, 161), kRed);
}

TEST_F(DesktopCapture, WorkAreaIsGrabbedWithTheCursorWhereThePointerIs)
{
    TestWindow green(0, 0, 1024, 768, kGreen, "green", std::uint32_t(getpid()));
    ASSERT_TRUE(green.Ok());
    // _NET_WORKAREA holds x, y, width and height: 101, 50, 333 and 400 here. The pointer at screen
    // (301, 250) is at work-area (200, 200), hence the first box; a cursor drawn at unshifted
    // screen coordinates would fall in the second.
    SetWorkArea({101, 50, 333, 400}); // odd width: 999 bytes a row
    green.PointerAt(301, 250);        // (200, 200) of the work area
    GrabRecorder capture;
    capture.SetSourceMode(1);
    const auto grab = OneGrab(capture);
    // Removed before the assertions, so a failing one cannot leave the property set for later
    // tests.
    SetWorkArea({});
    ASSERT_EQ(grab.width, 333);
    ASSERT_EQ(grab.height, 400);
    ASSERT_EQ(grab.pixels.size(), 333u * 400 * 3);
    EXPECT_GT(CountNot(grab, kGreen, 195, 195, 225, 225), 0) << "cursor drawn at the pointer";
    EXPECT_EQ(CountNot(grab, kGreen, 290, 240, 333, 280), 0) << "nothing where the unshifted cursor would be";
    EXPECT_EQ(grab.At(0, 0), kGreen);
    EXPECT_EQ(grab.At(332, 399), kGreen);
}

TEST_F(DesktopCapture, OneWindowIsCutToAnEvenSize)
{
    TestWindow blue(100, 200, 801, 301, kBlue, "blue", std::uint32_t(getpid()));
    ASSERT_TRUE(blue.Ok());
    blue.PointerAt(400, 150); // over the window: window grabs leave the cursor out
    GrabRecorder capture;
    capture.SetSourceMode(2);
    capture.SetSourceWindow(blue.Id());
    int width = 0, height = 0;
    // FrameSize gives the even size before Open: 801 × 301 becomes 800 × 300. No cursor pixel is
    // expected even though the pointer is over the window.
    capture.FrameSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 300);
    const auto grab = OneGrab(capture);
    ASSERT_EQ(grab.width, 800);
    ASSERT_EQ(grab.height, 300);
    EXPECT_EQ(CountNot(grab, kBlue, 0, 0, 800, 300), 0);
}

// Mode 2 for a window without an X window of its own: a screen rectangle, cut to an even size,
// which another thread may move while the capture runs.
TEST_F(DesktopCapture, OneWindowByScreenRectangleFollowsItsMoves)
{
    TestWindow blue(100, 200, 401, 301, kBlue, "blue", std::uint32_t(getpid()));
    TestWindow red(600, 200, 200, 100, kRed, "red", std::uint32_t(getpid()));
    ASSERT_TRUE(blue.Ok() && red.Ok());
    red.PointerAt(190, 90); // a screen grab draws the cursor: keep it off the blue window
    GrabRecorder capture;
    capture.SetSourceMode(2);
    // Given as left, top, right and bottom: 401 × 301, cut to 400 × 300 as a window would be.
    capture.SetSourceRect({100, 200, 501, 501});
    const auto packed = capture.SourceScreenRect();
    EXPECT_EQ(packed.right - packed.left, 400);
    EXPECT_EQ(packed.bottom - packed.top, 300);
    int width = 0, height = 0;
    capture.FrameSize(width, height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    const auto first = OneGrab(capture);
    ASSERT_EQ(first.width, 400);
    EXPECT_EQ(CountNot(first, kBlue, 0, 0, 400, 300), 0);

    capture.Open();
    capture.EnableCapture();
    // Moved from the test thread while capturing, onto the 200 × 100 red window; grabs are awaited
    // until the latest one has the new width and red content.
    capture.SetSourceRect({600, 200, 800, 300});
    ASSERT_TRUE(WaitUntil([&] {
        const auto grabs = capture.Grabs();
        return !grabs.empty() && grabs.back().width == 200 && grabs.back().At(10, 10) == kRed;
    }, 10s));
    // Off the screen's left edge the rectangle is kept as given; an empty one goes back to the window.
    capture.SetSourceRect({-40, 10, 60, 50});
    EXPECT_EQ(capture.SourceScreenRect().left, -40);
    capture.SetSourceRect({5, 5, 5, 50});
    EXPECT_EQ(capture.SourceScreenRect().right, 0);
    capture.Close();
}

TEST_F(DesktopCapture, TheLoopSchedulesOneGrabPerPeriodOnItsClock)
{
    std::mutex lock;
    std::uint32_t now = 1000;
    std::vector<std::uint32_t> starts;
    bool stepStart = true;
    GrabRecorder capture;
    // A grab takes 7 ms: the reading after it is 7 ms later than the one before. A wait moves the
    // clock by what was asked.
    capture.SetClock({[&] {
                          std::lock_guard guard(lock);
                          if (stepStart)
                              starts.push_back(now);
                          else
                              now += 7;
                          stepStart = !stepStart;
                          return now;
                      },
                      [&](std::uint32_t ms) {
                          std::lock_guard guard(lock);
                          now += ms;
                      }});
    TVideoDevice video;
    video.frameRate = 20;
    capture.SetVideo(video);
    capture.Open();
    ASSERT_TRUE(WaitUntil([&] { return capture.StepCount() >= 6; }, 10s));
    TMBuffer tooFast(nullptr, 0, kBufferStreamTooFast, 0, 0);
    // Three too-fast messages lower 20 to 17, 14 and 11, and resume leaves it at 11. The last
    // period is therefore 1000 / 11 = 90 ms in integer milliseconds.
    for (int i = 0; i < 3; ++i)
        capture.OnMessage(&tooFast);
    TMBuffer resume(nullptr, 0, kBufferResume, 0, 0);
    capture.OnMessage(&resume);
    EXPECT_EQ(capture.FrameRate(), 11) << "20 lowered three times by 3, not raised again";
    const std::uint64_t before = capture.StepCount();
    ASSERT_TRUE(WaitUntil([&] { return capture.StepCount() >= before + 6; }, 10s));
    capture.Close();
    std::lock_guard guard(lock);
    // Twelve starts cover both phases: the first six at 20 frames a second, the last ones at 11.
    ASSERT_GE(starts.size(), 12u);
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], 50u) << i;
    const std::size_t last = starts.size() - 1;
    EXPECT_EQ(starts[last] - starts[last - 1], 1000u / 11);
    EXPECT_EQ(capture.Count(), 0u) << "capture never enabled";
}

TEST_F(DesktopCapture, DrawingWithoutCaptureShowsTheScreenAndDeliversNothing)
{
    // The red window fills the left half of the screen, and the pointer at (1000, 700) sits in the
    // right half, away from the checked pixel.
    TestWindow red(0, 0, 512, 768, kRed, "red", std::uint32_t(getpid()));
    ASSERT_TRUE(red.Ok());
    red.PointerAt(1000, 700);
    CWnd window;
    ASSERT_TRUE(window.Create(L"desk", WS_POPUP | WS_VISIBLE, CRect(0, 0, 256, 192), nullptr));
    GrabRecorder capture;
    capture.SetWindow(window.m_hWnd);
    capture.Open();
    capture.EnableDrawing();
    // Drawing alone renders the screen into the window and delivers no grab to OnBuffer.
    // ProcessPendingMessages lets painting finish before the pixel at (20, 100) is read.
    ASSERT_TRUE(WaitUntil([&] { return capture.StepCount() >= 3; }, 5s));
    capture.Close();
    melno::ui::Kit::ProcessPendingMessages();
    EXPECT_EQ(melno::ui::Kit::PixelAt(window.m_hWnd, 20, 100), 0xFFFF0000u) << "left half of the screen";
    EXPECT_EQ(capture.Count(), 0u);
    // The capture drops the window handle before the window is destroyed.
    capture.SetWindow(nullptr);
    window.DestroyWindow();
}

std::vector<std::uint8_t> DecodeWithFfmpeg(const std::filesystem::path& bitmap, const std::filesystem::path& raw)
{
    // ffmpeg reads the bitmap on its own and writes bgr24 rows top-down with no padding; the whole
    // output file is returned.
    const auto result = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", bitmap.string(), "-f", "rawvideo",
                                    "-pix_fmt", "bgr24", raw.string()},
                                   30s);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::ifstream file(raw, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

TEST_F(DesktopCapture, SnapshotsAreBitmapsAnIndependentReaderDecodesToTheGrabbedPixels)
{
    TestWindow red(0, 0, 1024, 768, kRed, "red", std::uint32_t(getpid()));
    ASSERT_TRUE(red.Ok());
    TestWindow blue(101, 50, 57, 33, kBlue, "blue", std::uint32_t(getpid()));
    ASSERT_TRUE(blue.Ok());
    red.PointerAt(1020, 760);
    // A 333-pixel row is 999 bytes, padded to 1000 in the file, so the file is a 54-byte header
    // plus 1000 × 401. Blue covers work-area (0, 0) to (56, 32), so (57, 33) is red.
    SetWorkArea({101, 50, 333, 401}); // odd size: padded rows in the file
    TempDir dir;
    const auto file = dir.Path() / "sub" / "shot.bmp";
    GrabRecorder capture;
    // The folder "sub" does not exist beforehand. The second path ends in a slash, naming a folder
    // in which a single .bmp with a 14-character stem is expected.
    capture.SaveSnapshot(file.string(), GrabArea::WorkArea);
    capture.SaveSnapshot((dir.Path() / "folder").string() + "/", GrabArea::WholeScreen);
    SetWorkArea({});
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << "a file, not a folder, at the path";
    EXPECT_EQ(std::filesystem::file_size(file), 54u + 1000u * 401);
    const auto decoded = DecodeWithFfmpeg(file, dir.Path() / "shot.raw");
    ASSERT_EQ(decoded.size(), 333u * 401 * 3);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = &decoded[(std::size_t(y) * 333 + std::size_t(x)) * 3];
        return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    };
    EXPECT_EQ(at(0, 0), kBlue);
    EXPECT_EQ(at(56, 32), kBlue);
    EXPECT_EQ(at(57, 33), kRed);
    EXPECT_EQ(at(332, 400), kRed);
    // Every pixel as grabbed (rows bottom-up in the grab, top-down from ffmpeg).
    auto screen = melno::devices::Screen::Connect(nullptr);
    ASSERT_NE(screen, nullptr);
    // The same area grabbed directly: right is 101 + 333 = 434 and bottom 50 + 401 = 451. Row y of
    // ffmpeg's top-down output must match row 400 − y of the bottom-up grab, 999 bytes each.
    const TBitmap grab = GrabRect(*screen, {101, 50, 434, 451});
    ASSERT_EQ(grab.pixels.size(), decoded.size());
    int differing = 0;
    for (int y = 0; y < 401; ++y)
        differing += std::memcmp(&decoded[std::size_t(y) * 999], &grab.pixels[std::size_t(400 - y) * 999], 999) != 0;
    EXPECT_EQ(differing, 0);

    std::vector<std::filesystem::path> inFolder;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "folder"))
        inFolder.push_back(entry.path());
    ASSERT_EQ(inFolder.size(), 1u);
    EXPECT_EQ(inFolder[0].extension(), ".bmp");
    EXPECT_EQ(inFolder[0].stem().string().size(), 14u) << inFolder[0];
    // Whole-screen rows are 1024 × 3 = 3072 bytes, already a multiple of 4, so the file has no
    // padding.
    EXPECT_EQ(std::filesystem::file_size(inFolder[0]), 54u + 1024u * 3 * 768);
}

} // namespace
