// The score viewer on a real X server, as a person uses it (XTest pointer, pixels read back), with
// its pages served by the recording HTTP server and by an in-process server that can hold a
// request. Each test opens the viewer with the calls the pages' score method makes, in its order.
#include "classroom/score/COpernHostDlg.h"
#include "classroom/score/ScorePageAddress.h"

#include "platform/ProgramFolder.h"
#include "resources/ProgramResources.h"
#include "services/http/ApiHost.h"
#include "tests/ui/DisplayFixture.h"
#include "tests/support/Stack.h"
#include "tests/web/LoopbackServer.h"
#include "ui/core/Services.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <cairo.h>
#include <unistd.h>

using namespace melno;
using namespace melno::score;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The program folder of this test: its own "曲谱" and a link to the built skin pictures.
class ScoreHome : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp fills in the XXXXXX in place, so the pattern has to be a writable array rather
        // than a pointer to a string literal.
        char pattern[] = "/tmp/melno-score-XXXXXX";
        // ASSERT_NE inside SetUp only ends SetUp. If mkdtemp fails, s_home stays empty and the
        // steps below run against that empty path.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_home = pattern;
        // The skin pictures are looked up next to the test binary. Linking them into the home
        // folder lets the viewer draw its background while everything it writes still lands in the
        // temporary folder.
        const fs::path bin = fs::path(platform::GetExecutablePath()).parent_path();
        fs::create_directory_symlink(bin / "Skin", s_home / "Skin");
        // The final 1 overwrites any MELNO_HOME already set, so the program folder resolves to
        // this folder for every test in the run.
        setenv("MELNO_HOME", s_home.c_str(), 1);
    }
    // Runs once after all tests, because it is registered as a global environment.
    void TearDown() override
    {
        std::error_code ignored;
        // remove_all deletes the Skin symlink itself and does not follow it, so the built pictures
        // survive. The error_code overload keeps a failed removal from throwing.
        fs::remove_all(s_home, ignored);
    }
    // Shared by LocalPage and the tests that check what was stored under the home folder.
    inline static fs::path s_home;
};
::testing::Environment* const s_homeEnvironment = ::testing::AddGlobalTestEnvironment(new ScoreHome);

// A PNG of one colour.
std::string Png(int width, int height, std::uint32_t rgb)
{
    // RGB24 keeps no alpha channel, so the PNG written below is opaque and every pixel has exactly
    // the requested colour.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    // Splits 0xRRGGBB into three channels in the 0..1 range. For kRed 0xC03020 that gives 192/255,
    // 48/255 and 32/255.
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string bytes;
    // Cairo emits the PNG in chunks through a plain function pointer, so a lambda with no captures
    // is used and the target string is passed as the closure pointer.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
            // Returning success tells cairo to keep writing. Any other status would stop the
            // stream.
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    // The surface is released only after the whole PNG has been appended to bytes.
    cairo_surface_destroy(surface);
    return bytes;
}

// Four clearly different colours let a single pixel read tell which page is on screen. They are
// 24-bit values because Drawn masks off the top byte.
constexpr std::uint32_t kRed = 0xC03020, kGreen = 0x30A040, kBlue = 0x2040C0, kYellow = 0xE0C020;
// The empty view's paper colour (Skin/曲谱/OpernBg.png).
constexpr std::uint32_t kPaper = 0xECE8DE;

// A local page file in the test's folder.
std::string LocalPage(const std::string& name, int width, int height, std::uint32_t rgb)
{
    // Files go into the test's home folder, so ScoreHome's TearDown removes them.
    const fs::path file = ScoreHome::s_home / name;
    // The temporary ofstream is closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(file, std::ios::binary) << Png(width, height, rgb);
    return file.string();
}

// A gate that holds server threads until the test opens it (bounded).
class Gate {
public:
    // Sets m_waiting and notifies so that a polling test sees the request has arrived. It then
    // blocks until Open is called or 20 seconds pass, so a server thread is never stuck longer
    // than that if a test fails early.
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        // The predicate form ignores spurious wakeups and returns at once if Open already ran.
        m_changed.wait_for(lock, 20s, [&] { return m_open; });
    }
    // Tests poll this to know a request has reached the server and is being held, so a download or
    // API call is known to be in flight.
    bool Waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    // The gate is one-shot. Once open it stays open, so any later Wait returns immediately.
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_waiting = false;
    bool m_open = false;
};

// Drives the viewer through real pointer input and reads pixels back from both the viewer's own
// drawing and the X screen.
class ScoreViewerOnScreen : public test::DisplayTest {
protected:
    // Runs once per suite. The display, the program resources and one recording HTTP server are
    // shared by every test, so each test serves paths of its own.
    static void SetUpTestSuite()
    {
        DisplayTest::SetUpTestSuite();
        resources::RegisterProgramResources();
        s_recorder = new test::HttpRecorder();
    }
    static void TearDownTestSuite()
    {
        delete s_recorder;
        s_recorder = nullptr;
    }
    void SetUp() override
    {
        // Message boxes go to the scripted provider instead of appearing on screen. Tests count
        // them through m_boxes.MessageBoxes().
        ui::DialogService::SetProvider(&m_boxes);
        // Collect and praise calls go to the recorder by default. The collect test points the
        // endpoint elsewhere, and this line restores the default for each test.
        SetApiEndpoint({s_recorder->Host(), s_recorder->Port()});
    }
    void TearDown() override
    {
        // The viewer's windows are destroyed while the scripted provider is still installed, and
        // the provider is removed after that.
        m_viewer.Host().DestroyWindows(10s);
        ui::DialogService::SetProvider(nullptr);
    }

    // What the pages' score method does with a score, in its order.
    void Open(const std::vector<std::string>& pages, ScoreFlags flags = {7, 0, 0, 0, 1})
    {
        // Clearing first means a reopened viewer drops the previous score's pages before the new
        // list is added.
        m_viewer.ClearPages();
        m_viewer.SetScore(flags);
        m_viewer.AddPages(pages);
        // The host window is created only on the first call, so later calls to Open reuse the same
        // windows.
        m_viewer.CreateHostOnce();
        // Starts loading page 0, which may begin a download. The view is reset and shown only
        // after that.
        m_viewer.LoadCurrentPage();
        m_viewer.ResetView();
        m_viewer.ShowWindows();
    }
    COpernShowDlg& Viewer() { return m_viewer.Viewer(); }
    std::string Served(const std::string& path) { return s_recorder->Url() + path; }
    // Counts the logged requests whose path matches exactly. Each comparison adds 0 or 1.
    int RequestsFor(const std::string& path)
    {
        int count = 0;
        for (const auto& request : s_recorder->Requests())
            count += request.path == path;
        return count;
    }

    // Returns screen coordinates of the viewer window.
    CRect ViewerRect()
    {
        CRect r;
        Viewer().GetWindowRect(&r);
        return r;
    }
    // Adds the window's top-left corner, so a client point maps to the screen as if the viewer had
    // no frame border.
    CPoint OnScreen(CPoint client) { return ViewerRect().TopLeft() + client; }
    // Uses the fixed viewer size constants, not the window's current size.
    CPoint Centre() { return {kOpernWidth / 2, kOpernHeight / 2}; }
    // The kit's pixel of the viewer, and the screen showing it.
    std::uint32_t Drawn(CPoint client) { return ui::Kit::PixelAt(Viewer().m_hWnd, client.x, client.y) & 0xFFFFFF; }
    // Two checks run in turn. First the viewer must have painted the colour itself, then the same
    // colour must be read from the X screen, each within a bounded wait.
    bool Shows(CPoint client, std::uint32_t rgb)
    {
        if (!ui::Kit::RunUntil([&] { return Drawn(client) == rgb; }, 10s))
            return false;
        return WaitForScreen(OnScreen(client), rgb);
    }
    // The counter's pixels: the band where "%d/%d" is drawn.
    std::vector<std::uint32_t> CounterPixels()
    {
        std::vector<std::uint32_t> pixels;
        for (int y = kOpernHeight - 40; y < kOpernHeight - 16; ++y)
            for (int x = kOpernWidth / 2 - 20; x < kOpernWidth / 2 + 30; ++x)
                pixels.push_back(Drawn({x, y}));
        return pixels;
    }
    // True as soon as any pixel in the band has the counter's colour.
    bool CounterDrawn()
    {
        for (std::uint32_t p : CounterPixels())
            if (p == (Rgb(kOpernCounterColour)))
                return true;
        return false;
    }
    void ClickClient(CPoint client) { ClickAt(OnScreen(client)); }
    // The drawn page buttons' centres (client coordinates).
    CPoint NextArrow() { return {kOpernWidth - 24, kOpernHeight / 2 - 10 + 16}; }
    // Client-coordinate centres of the drawn buttons. They must match the viewer's layout, or
    // clicks will miss.
    CPoint PreviousArrow() { return {36, kOpernHeight / 2 - 10 + 16}; }
    CPoint CloseButton() { return {kOpernWidth - 22, 28}; }
    // Returns a screen point, because GetWindowRect is in screen coordinates. It goes straight to
    // ClickAt, not through OnScreen.
    static CPoint CentreOf(CWnd& child)
    {
        CRect r;
        child.GetWindowRect(&r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Every input sent before has been handled: the pointer's later visit to the close button is seen.
    bool Settle()
    {
        // Moving back to the centre afterwards leaves the pointer off all the buttons.
        MoveTo(OnScreen(CloseButton()));
        if (!ui::Kit::RunUntil([&] { return Viewer().m_close.m_state == 1; }, 10s))
            return false;
        MoveTo(OnScreen(Centre()));
        return ui::Kit::RunUntil([&] { return Viewer().m_close.m_state == 0; }, 10s);
    }
    // Clicks a page arrow and waits until the viewer is on page `index` with nothing in flight.
    bool Turn(CPoint arrow, int index)
    {
        // Waiting for idle as well as the index keeps the next step from racing a page load or
        // download.
        ClickClient(arrow);
        return ui::Kit::RunUntil([&] { return Viewer().CurrentIndex() == index; }, 10s) && WaitIdle();
    }
    bool WaitIdle()
    {
        // Idle means no page is being loaded and no download is running. This wait allows 15
        // seconds, where the others allow 10.
        return ui::Kit::RunUntil([&] { return !Viewer().PageBusy() && Viewer().DownloadsInFlight() == 0; }, 15s);
    }
    // The screenshot goes to MELNO_BINARY_DIR/screenshots, or ./screenshots when that variable is
    // unset. The folder is created if it is missing.
    static fs::path ScreenshotFile(const std::string& name)
    {
        const char* binary = std::getenv("MELNO_BINARY_DIR");
        fs::path folder = fs::path(binary ? binary : ".") / "screenshots";
        fs::create_directories(folder);
        return folder / name;
    }

    // Created and deleted by the suite setup and teardown. It is shared by every test.
    inline static test::HttpRecorder* s_recorder = nullptr;
    ui::ScriptedDialogProvider m_boxes;
    // A fresh viewer for each test, because gtest builds a new fixture object per test.
    COpernScoreViewer m_viewer;
};

TEST_F(ScoreViewerOnScreen, PagesBothWaysFetchingEachWebPageOnceIntoTheScoreFolder)
{
    // The recorder answers by path, so these three responses cover the three addresses opened
    // below.
    s_recorder->SetResponse("/score/p1.png", 200, Png(300, 200, kRed), "image/png");
    // "/a/b/.." and "/c/" end in names a file cannot take; the first reaches the server as "/a/".
    s_recorder->SetResponse("/a/", 200, Png(300, 200, kGreen), "image/png");
    // A 200 by 900 page is much taller than the viewer and is used below to check fitting.
    s_recorder->SetResponse("/c/", 200, Png(200, 900, kBlue), "image/png");
    // The second address is normalised before sending, so the server sees "/a/".
    Open({Served("/score/p1.png"), Served("/a/b/.."), Served("/c/")});

    // Red appears only once the first download has finished and the page has loaded.
    ASSERT_TRUE(Shows(Centre(), kRed));
    EXPECT_TRUE(CounterDrawn());
    // CounterText takes a zero-based index and a count: index 0 of 3 gives "1/3".
    EXPECT_EQ(COpernShowDlg::CounterText(Viewer().CurrentIndex(), Viewer().PageCount()), L"1/3");
    EXPECT_TRUE(Screen().SaveScreenshot(ScreenshotFile("score-viewer.ppm")));
    // Kept so that returning to page 0 later can be checked against the same counter pixels.
    const auto firstCounter = CounterPixels();

    // Previous on the first page does nothing.
    ClickClient(PreviousArrow());
    // Settle proves the Previous click was handled before asserting the index is still 0.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Viewer().CurrentIndex(), 0);
    ClickClient(NextArrow());
    ASSERT_TRUE(Shows(Centre(), kGreen));
    EXPECT_EQ(Viewer().CurrentIndex(), 1);
    EXPECT_NE(CounterPixels(), firstCounter) << "the counter reads 2/3 now";

    // The tall page is fitted above the counter.
    ClickClient(NextArrow());
    ASSERT_TRUE(Shows(Centre(), kBlue));
    // Fitting picks zoom 0.4, so the page is 360 pixels tall. One tenth of zoom on a 900-pixel
    // page is 90 pixels, which bounds how far the bottom may sit above the counter band.
    const CRect tall = Viewer().PageRect();
    EXPECT_LT(tall.bottom, kOpernHeight - 40);
    EXPECT_GE(tall.bottom, kOpernHeight - 40 - 90) << "the largest zoom in tenths that fits";
    EXPECT_FLOAT_EQ(Viewer().Zoom(), 0.4f);
    // The page is drawn right down to its rectangle's bottom edge.
    EXPECT_EQ(Drawn({Centre().x, tall.bottom - 2}), kBlue);

    // Next on the last page does nothing; back to the first, from the local files.
    ClickClient(NextArrow());
    // Settle shows the click was handled. WaitIdle then shows it started no load.
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Viewer().CurrentIndex(), 2);
    // Going back reads the stored local files, which is why each address is requested exactly once
    // below.
    ASSERT_TRUE(Turn(PreviousArrow(), 1));
    ASSERT_TRUE(Shows(Centre(), kGreen));
    ASSERT_TRUE(Turn(PreviousArrow(), 0));
    ASSERT_TRUE(Shows(Centre(), kRed));
    EXPECT_EQ(CounterPixels(), firstCounter);
    EXPECT_EQ(RequestsFor("/score/p1.png"), 1);
    EXPECT_EQ(RequestsFor("/a/"), 1);
    EXPECT_EQ(RequestsFor("/c/"), 1);

    // Each page lies in "曲谱" under a name of its own; nothing was written anywhere else.
    const fs::path folder = ScoreHome::s_home / "曲谱";
    // After a successful download, each entry becomes the stored file's path in place of the web
    // address.
    for (int i = 0; i < 3; ++i) {
        const fs::path entry = ui::ToUtf8(Viewer().PageEntry(i));
        EXPECT_EQ(entry.parent_path(), folder);
        EXPECT_EQ(entry.extension(), ".png");
        EXPECT_TRUE(fs::is_regular_file(entry));
        // Page files are readable and writable by their owner only (0600), and the folder below is
        // 0700.
        EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    int files = 0;
    for (const auto& file : fs::directory_iterator(folder)) {
        // Every stored name is 64 characters plus the 4 of ".png", whatever the address was.
        EXPECT_EQ(file.path().filename().string().size(), 64u + 4u);
        ++files;
    }
    // Exactly one file per page, with no leftovers or extra copies.
    EXPECT_EQ(files, 3);
    // Collects the names at the top of the home folder, so a file or folder named from an address
    // ending would show up here.
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(ScoreHome::s_home))
        top.insert(entry.path().filename().string());
    EXPECT_EQ(top.count("曲谱"), 1u);
    EXPECT_EQ(top.count(".."), 0u);
    // Every page loaded, so no message box was raised.
    EXPECT_TRUE(m_boxes.MessageBoxes().empty());
}

TEST_F(ScoreViewerOnScreen, AMissingOrBrokenPageShowsTheEmptyViewAndIsFetchedAgain)
{
    // No response is set for "/missing/p2.png", so that download fails.
    s_recorder->SetResponse("/ok/p1.png", 200, Png(300, 200, kRed), "image/png");
    s_recorder->SetResponse("/bad/text.png", 200, "<html>not a picture</html>", "text/html");
    Open({Served("/ok/p1.png"), Served("/missing/p2.png"), Served("/bad/text.png")});
    ASSERT_TRUE(Shows(Centre(), kRed));

    ASSERT_TRUE(Turn(NextArrow(), 1));
    // The paper colour is the empty view, drawn when there is no page to show.
    ASSERT_TRUE(Shows(Centre(), kPaper));
    EXPECT_TRUE(m_boxes.MessageBoxes().empty()) << "a failed download shows no box";
    // The entry keeps the web address after the failure, so each later visit downloads it again.
    EXPECT_EQ(Viewer().PageEntry(1), ui::FromUtf8(Served("/missing/p2.png")));

    // A body that is no picture: the box, the empty view, the address kept.
    ASSERT_TRUE(Turn(NextArrow(), 2));
    // This body downloads successfully but is not a picture, so opening it raises exactly one box.
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return m_boxes.MessageBoxes().size() == 1; }, 10s));
    EXPECT_EQ(m_boxes.MessageBoxes()[0].text, L"打开曲谱失败");
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Shows(Centre(), kPaper));
    // A page that failed to open also keeps its address.
    EXPECT_EQ(Viewer().PageEntry(2), ui::FromUtf8(Served("/bad/text.png")));

    ASSERT_TRUE(Turn(PreviousArrow(), 1));
    ASSERT_TRUE(Turn(PreviousArrow(), 0));
    ASSERT_TRUE(Shows(Centre(), kRed));
    ASSERT_TRUE(Turn(NextArrow(), 1));
    EXPECT_EQ(RequestsFor("/ok/p1.png"), 1);
    // Page 1 was visited three times, at the two turns to index 1 after the first and at the last
    // one, giving three requests. The other pages were stored or not refetched.
    EXPECT_EQ(RequestsFor("/missing/p2.png"), 3) << "each visit fetches it again";
    EXPECT_EQ(RequestsFor("/bad/text.png"), 1);

    // A local page that cannot be read: the box too.
    Open({(ScoreHome::s_home / "no such page.png").string()});
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return m_boxes.MessageBoxes().size() == 2; }, 10s));
    EXPECT_TRUE(Shows(Centre(), kPaper));
    EXPECT_EQ(COpernShowDlg::CounterText(Viewer().CurrentIndex(), Viewer().PageCount()), L"1/1");

    // A page past the download bound is not kept: a failed download, no box, nothing stored.
    const std::string huge = Png(300, 200, kGreen) + std::string(kMaxScorePageBytes, '\0');
    s_recorder->SetResponse("/huge/p.png", 200, huge, "image/png");
    Open({Served("/huge/p.png")});
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(RequestsFor("/huge/p.png"), 1);
    EXPECT_TRUE(Shows(Centre(), kPaper));
    // The count is still 2, the boxes from the earlier tests, so this download failure raised
    // none.
    EXPECT_EQ(m_boxes.MessageBoxes().size(), 2u);
    EXPECT_EQ(Viewer().PageEntry(0), ui::FromUtf8(Served("/huge/p.png")));
}

TEST_F(ScoreViewerOnScreen, DownloadsEndingAfterTheListChangedStayOutOfIt)
{
    Gate gate;
    const std::string red = Png(300, 200, kRed), green = Png(300, 200, kGreen);
    // A server that answers in-process and holds any path starting with "/held/" at the gate.
    test::LoopbackServer server([&](const test::ReceivedRequest& request) {
        test::Reply reply;
        reply.headers = {{"Content-Type", "image/png"}};
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (request.path.rfind("/held/", 0) == 0)
            gate.Wait();
        // "/green.png" gets the green page. Everything else, including the held page once it is
        // released, gets red.
        reply.body = request.path == "/green.png" ? green : red;
        return reply;
    });
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

    // A second page change while a download runs is ignored.
    Open({base + "/green.png", base + "/held/1.png", base + "/green.png"});
    ASSERT_TRUE(Shows(Centre(), kGreen));
    ClickClient(NextArrow());
    // Waits until the download is actually blocked in the server before clicking again.
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return gate.Waiting(); }, 10s));
    ClickClient(NextArrow());
    ClickClient(PreviousArrow());
    // Settle proves both clicks were handled. Neither moved the index off 1, and the load is still
    // busy.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Viewer().CurrentIndex(), 1);
    EXPECT_TRUE(Viewer().PageBusy());

    // A new score opened meanwhile: the held page never enters its list.
    const std::string local = LocalPage("yellow.png", 300, 200, kYellow);
    // A new score opens while the old download is still held, and its first page is local.
    Open({local, base + "/green.png"});
    ASSERT_TRUE(Shows(Centre(), kYellow));
    // The gate opens only after the new score is on screen. The late red download must not change
    // the list or the picture.
    gate.Open();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Viewer().PageCount(), 2);
    EXPECT_EQ(Viewer().PageEntry(0), ui::FromUtf8(local));
    EXPECT_EQ(Viewer().PageEntry(1), ui::FromUtf8(base + "/green.png"));
    EXPECT_EQ(Drawn(Centre()), kYellow);

    // The close button during a download: the list stays empty.
    Gate second;
    // Every request to this server waits at the second gate.
    test::LoopbackServer held([&](const test::ReceivedRequest&) {
        second.Wait();
        test::Reply reply;
        reply.headers = {{"Content-Type", "image/png"}};
        reply.body = red;
        return reply;
    });
    Open({"http://127.0.0.1:" + std::to_string(held.Port()) + "/p.png"});
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return second.Waiting(); }, 10s));
    // Closing mid-download hides both the viewer and its host.
    ClickClient(CloseButton());
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !Viewer().IsWindowVisible(); }, 10s));
    EXPECT_FALSE(m_viewer.Host().IsWindowVisible());
    // Released after the close, so the finished download arrives once the list has been emptied.
    second.Open();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Viewer().PageCount(), 0);
    EXPECT_FALSE(Viewer().HasPage());
    // An empty list gives "0/0".
    EXPECT_EQ(COpernShowDlg::CounterText(Viewer().CurrentIndex(), Viewer().PageCount()), L"0/0");
}

TEST_F(ScoreViewerOnScreen, WheelZoomsDragMovesThePageOrTheWindowAndMaximiseSwapsItsButtons)
{
    // The 400 by 240 page fits the viewer at zoom 1.0, as the next check expects.
    Open({LocalPage("wide.png", 400, 240, kGreen)});
    ASSERT_TRUE(Shows(Centre(), kGreen));
    EXPECT_FLOAT_EQ(Viewer().Zoom(), 1.0f);
    // Opened without an owner, it lies in the middle of the screen's work area, not at its corner.
    {
        // The host is centred in the work area, at left plus half the difference in widths, and
        // likewise for the top. The viewer shares the host's top-left corner.
        CRect host;
        m_viewer.Host().GetWindowRect(&host);
        const CRect work = ui::Kit::ScreenRect();
        EXPECT_EQ(host.TopLeft(), CPoint(work.left + (work.Width() - host.Width()) / 2,
                                         work.top + (work.Height() - host.Height()) / 2));
        EXPECT_EQ(ViewerRect().TopLeft(), host.TopLeft());
    }

    // Down to 0.1, which holds; up again gives 0.2.
    auto wheel = [&](unsigned button, float expected) {
        const CPoint at = OnScreen(Centre());
        Screen().Click(at.x, at.y, button);
        return ui::Kit::RunUntil([&] { return std::abs(Viewer().Zoom() - expected) < 1e-4f; }, 10s);
    };
    // Nine steps take the zoom from 1.0 down to 0.1. One more step at 429 stays at 0.1, its lower
    // limit.
    for (int tenths = 9; tenths >= 1; --tenths)
        ASSERT_TRUE(wheel(5, tenths / 10.0f)) << tenths;
    ASSERT_TRUE(wheel(5, 0.1f));
    EXPECT_FLOAT_EQ(Viewer().Zoom(), 0.1f);
    ASSERT_TRUE(wheel(4, 0.2f));
    const CRect small = Viewer().PageRect();
    // At zoom 0.2, 400 pixels wide become 80.
    EXPECT_EQ(small.Width(), 80);
    EXPECT_TRUE(Shows(Centre(), kGreen));

    // A drag on the page moves it.
    Viewer().ResetView();
    ASSERT_TRUE(Shows(Centre(), kGreen));
    const CRect before = Viewer().PageRect();
    CPoint press = OnScreen(Centre());
    Screen().Press(press.x, press.y);
    // Four moves of (10, 8) give a total offset of (40, 32).
    for (int step = 1; step <= 4; ++step)
        Screen().MoveTo(press.x + 10 * step, press.y + 8 * step);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return Viewer().PageRect().left == before.left + 40; }, 10s));
    Screen().Release();
    EXPECT_EQ(Viewer().PageRect().top, before.top + 32);
    // A point 20 pixels past the old bottom-right corner now lies inside the page, which moved by
    // (40, 32).
    EXPECT_TRUE(Shows({before.right + 20, before.bottom + 20}, kGreen));
    EXPECT_NE(Drawn({before.left + 5, before.top + 5}), kGreen) << "the old place is cleared";

    // Maximise and restore swap their buttons.
    ASSERT_TRUE(Viewer().m_maximise.IsWindowVisible());
    ASSERT_FALSE(Viewer().m_restore.IsWindowVisible());
    // CentreOf already returns a screen point, so it goes straight to ClickAt.
    ClickAt(CentreOf(Viewer().m_maximise));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return Viewer().m_restore.IsWindowVisible() != FALSE; }, 10s));
    EXPECT_FALSE(Viewer().m_maximise.IsWindowVisible());
    EXPECT_TRUE(IsZoomed(m_viewer.Host().m_hWnd));
    ClickAt(CentreOf(Viewer().m_restore));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return Viewer().m_maximise.IsWindowVisible() != FALSE; }, 10s));
    EXPECT_FALSE(Viewer().m_restore.IsWindowVisible());
    EXPECT_FALSE(IsZoomed(m_viewer.Host().m_hWnd));

    // A press beside the page drags the whole window.
    const CRect hostBefore = [&] {
        CRect r;
        m_viewer.Host().GetWindowRect(&r);
        return r;
    }();
    press = OnScreen({120, 60});
    Screen().Press(press.x, press.y);
    // Five moves of (10, 6) should move the host by (50, 30).
    for (int step = 1; step <= 5; ++step)
        Screen().MoveTo(press.x + 10 * step, press.y + 6 * step);
    const bool moved = ui::Kit::RunUntil(
        [&] {
            CRect r;
            m_viewer.Host().GetWindowRect(&r);
            return r.left == hostBefore.left + 50 && r.top == hostBefore.top + 30;
        },
        10s);
    Screen().Release();
    EXPECT_TRUE(moved);
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return ViewerRect().TopLeft() == hostBefore.TopLeft() + CPoint(50, 30); }, 10s))
        << "the viewer follows its host";
    // After the drag the pointer reaches the viewer again.
    ASSERT_TRUE(WaitForPlace(Viewer().m_hWnd));
    ClickAt(CentreOf(Viewer().m_maximise));
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return Viewer().m_restore.IsWindowVisible() != FALSE; }, 10s));
}

TEST_F(ScoreViewerOnScreen, CollectAndPraiseFollowTheirAnswers)
{
    const std::string page = LocalPage("page.png", 300, 200, kRed);
    // The first flag, 42, is the id sent as opernId in every request below.
    Open({page}, {42, 0, 0, 0, 1});
    ASSERT_TRUE(Shows(Centre(), kRed));
    COpernShowDlg& v = Viewer();
    ASSERT_TRUE(v.m_collect.IsWindowVisible());
    ASSERT_TRUE(v.m_praise.IsWindowVisible());
    ASSERT_FALSE(v.m_collectedButton.IsWindowVisible());
    ASSERT_FALSE(v.m_praisedButton.IsWindowVisible());

    // Each click is one POST without a body; only 2xx with "Y" swaps the buttons.
    struct Case {
        BroltNewBaseButton* click;
        const char* path;
        int status;
        const char* body;
        BroltNewBaseButton* shownAfter;
    };
    // The praise cases show that 500 with "Y" and 200 with "N" leave the button as it was, while
    // 200 with a JSON result of "Y" swaps it. After the last case neither swapped button is shown.
    const Case cases[] = {
        {&v.m_praise, "/ds/mp/musicpaperpraise/add.do", 500, "Y", &v.m_praise},
        {&v.m_praise, "/ds/mp/musicpaperpraise/add.do", 200, "N", &v.m_praise},
        {&v.m_praise, "/ds/mp/musicpaperpraise/add.do", 200, "{\"result\":\"Y\"}", &v.m_praisedButton},
        {&v.m_collect, "/ds/mp/usercollectopern/add.do", 200, "Y", &v.m_collectedButton},
        {&v.m_collectedButton, "/ds/mp/usercollectopern/remove.do", 200, "Y", &v.m_collect},
        {&v.m_praisedButton, "/ds/mp/musicpaperpraise/remove.do", 404, "Y", &v.m_praisedButton},
        {&v.m_praisedButton, "/ds/mp/musicpaperpraise/remove.do", 200, "Y", &v.m_praise},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.status));
        s_recorder->SetResponse(c.path, c.status, c.body);
        // Counting first means the wait below needs exactly one new request.
        const std::size_t before = s_recorder->Requests().size();
        ClickAt(CentreOf(*c.click));
        ASSERT_TRUE(ui::Kit::RunUntil(
            [&] { return s_recorder->Requests().size() == before + 1 && !v.RequestBusy() && c.shownAfter->IsWindowVisible(); },
            10s));
        const auto request = s_recorder->Requests().back();
        EXPECT_EQ(request.method, "POST");
        // The id travels in the query string, and the body is empty.
        EXPECT_EQ(request.target, std::string(c.path) + "?opernId=42");
        EXPECT_EQ(request.body, "");
    }
    EXPECT_FALSE(v.m_collectedButton.IsWindowVisible());
    EXPECT_FALSE(v.m_praisedButton.IsWindowVisible());

    // A held request leaves the UI thread free; its answer still arrives.
    Gate gate;
    test::LoopbackServer api([&](const test::ReceivedRequest&) {
        gate.Wait();
        test::Reply reply;
        reply.body = "Y";
        return reply;
    });
    // Points the API at a server that holds the request at the gate.
    SetApiEndpoint({"127.0.0.1", api.Port()});
    ClickAt(CentreOf(v.m_collect));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return gate.Waiting(); }, 10s));
    EXPECT_TRUE(v.RequestBusy());
    // A task posted to a separate window still runs while the request is held, showing the UI
    // thread is not blocked.
    CWnd other;
    ASSERT_TRUE(other.Create(L"other", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    bool handled = false;
    ASSERT_TRUE(ui::Kit::PostTask(other.m_hWnd, [&] { handled = true; }));
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return handled; }, 5s));
    // A click on another button meanwhile sends nothing.
    ClickAt(CentreOf(v.m_praise));
    gate.Open();
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return !v.RequestBusy() && v.m_collectedButton.IsWindowVisible(); }, 10s));
    EXPECT_EQ(api.Requests().size(), 1u);
    other.DestroyWindow();

    // An unreachable or empty API host still ends the request.
    const test::LoopbackPort closed(test::LoopbackPort::Kind::Refusing);
    for (ApiEndpoint endpoint : {ApiEndpoint{"127.0.0.1", closed.Port()}, ApiEndpoint{"", 80}}) {
        SetApiEndpoint(endpoint);
        ClickAt(CentreOf(v.m_praise));
        ASSERT_TRUE(ui::Kit::RunUntil([&] { return !v.RequestBusy(); }, 15s)) << endpoint.host;
        EXPECT_TRUE(v.m_praise.IsWindowVisible());
    }
}

TEST_F(ScoreViewerOnScreen, TheFlagsChooseTheScoreButtons)
{
    const std::string page = LocalPage("flags.png", 300, 200, kRed);
    struct Case {
        ScoreFlags flags;
        bool collect, collected, praise, praised;
    };
    // Each row gives the flags and the expected visibility of the collect, collected, praise and
    // praised buttons. Rows 3 and 4 hide all four.
    const Case cases[] = {
        {{1, 0, 0, 0, 1}, true, false, true, false},
        {{2, 1, 1, 0, 1}, false, true, false, true},
        {{3, 1, 0, 1, 1}, false, false, false, false}, // the user's own score
        {{4, 0, 1, 0, 0}, false, false, false, false}, // not logged in
        {{5, 0, 1, 0, 1}, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.id);
        // Reopened while on screen, and after the close button.
        for (bool closeFirst : {false, true}) {
            // The close button is clicked only when the viewer is visible. The first pass of each
            // case reopens over the score already on screen.
            if (closeFirst && Viewer().IsWindowVisible()) {
                ClickClient(CloseButton());
                ASSERT_TRUE(ui::Kit::RunUntil([&] { return !Viewer().IsWindowVisible(); }, 10s));
            }
            Open({page}, c.flags);
            ASSERT_TRUE(Shows(Centre(), kRed));
            EXPECT_EQ(Viewer().m_collect.IsWindowVisible() != FALSE, c.collect);
            EXPECT_EQ(Viewer().m_collectedButton.IsWindowVisible() != FALSE, c.collected);
            EXPECT_EQ(Viewer().m_praise.IsWindowVisible() != FALSE, c.praise);
            EXPECT_EQ(Viewer().m_praisedButton.IsWindowVisible() != FALSE, c.praised);
        }
    }
}

} // namespace
