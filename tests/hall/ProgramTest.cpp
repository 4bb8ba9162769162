// The program as a person starts it, on a private Xvfb: each run in a temporary program folder with
// the pictures and the updater stand-in, its web and sign-on hosts on a loopback HTTP server that
// serves the test pages. The window is read back from the X server; screenshots land in
// build/screenshots/.
#include "services/storage/CConfigDB.h"
#include "shell/pages/LoginPageJson.h"
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "ui/x11/X11Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
// X11 last: its macros would break the headers above.
#include <X11/Xlib.h>

using namespace melno;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

fs::path BinaryDir() { return fs::path(std::getenv("MELNO_BINARY_DIR")) / "bin"; }
fs::path SourceDir() { return fs::path(std::getenv("MELNO_SOURCE_DIR")); }

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The program's log, its UTF-16 reduced to the ASCII the checks look for.
std::string LogText(const fs::path& home)
{
    std::string text = ReadFile(home / "log1.txt");
    std::erase(text, '\0');
    return text;
}

// A program folder: the build's pictures and a copy of the updater stand-in.
struct ProgramFolder {
    test::TempDir dir{"melno-program"};
    ProgramFolder()
    {
        fs::create_directory_symlink(BinaryDir() / "Skin", Path() / "Skin");
        fs::copy_file(BinaryDir() / "Update", Path() / "Update");
    }
    fs::path Path() const { return dir.Path(); }
    int UpdaterRuns() const
    {
        const std::string log = ReadFile(Path() / "update.log");
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }
};

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class ProgramOnScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xvfb = new test::Xvfb;
        s_web = new test::HttpRecorder;
        for (const auto& [path, page] : {std::pair{"/ds/ds/index/index.do", "index.html"}, std::pair{"/sso/login", "sso.html"}})
            s_web->SetResponse(path, 200, ReadFile(SourceDir() / "tests/hall/pages" / page), "text/html; charset=utf-8");
    }
    static void TearDownTestSuite()
    {
        delete s_web;
        delete s_xvfb;
        s_web = nullptr;
        s_xvfb = nullptr;
    }
    void SetUp() override { m_display = XOpenDisplay(s_xvfb->Display().c_str()); }
    void TearDown() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    std::unique_ptr<test::Process> Start(const ProgramFolder& folder)
    {
        const std::string host = "127.0.0.1:" + std::to_string(s_web->Port());
        return std::make_unique<test::Process>(
            std::vector<std::string>{(BinaryDir() / "melno").string()},
            test::Process::Environment{{"MELNO_HOME", folder.Path().string()},
                                       {"DISPLAY", s_xvfb->Display()},
                                       {"MELNO_WEB_HOST", host},
                                       {"MELNO_SSO_HOST", host},
                                       {"MELNO_UPDATE_LOG", (folder.Path() / "update.log").string()},
                                       {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}});
    }
    ui::x11::WindowId WaitForMainWindow(const ProgramFolder& folder)
    {
        test::XScreen screen(s_xvfb->Display());
        return screen.WaitForTopLevel({"Melno", "Kelvaro-Melno", folder.Path().string() + "/"}, 30s);
    }
    Geometry GeometryOf(ui::x11::WindowId window)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, window, &attributes);
        Geometry geometry{0, 0, attributes.width, attributes.height};
        ::Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &geometry.x, &geometry.y, &child);
        return geometry;
    }
    bool PageRequested(const std::string& path, std::size_t after = 0)
    {
        return test::WaitUntil(
            [&] {
                const auto requests = s_web->Requests();
                for (std::size_t i = after; i < requests.size(); ++i)
                    if (requests[i].path == path)
                        return true;
                return false;
            },
            20s);
    }
    static fs::path ScreenshotFile(const std::string& name)
    {
        fs::path folder = fs::path(std::getenv("MELNO_BINARY_DIR")) / "screenshots";
        fs::create_directories(folder);
        return folder / name;
    }

    static test::Xvfb* s_xvfb;
    static test::HttpRecorder* s_web;
    Display* m_display = nullptr;
};

test::Xvfb* ProgramOnScreen::s_xvfb = nullptr;
test::HttpRecorder* ProgramOnScreen::s_web = nullptr;

TEST_F(ProgramOnScreen, ShowsTheHallCentredOnceAndClosesInOrder)
{
    ASSERT_NE(m_display, nullptr);
    ProgramFolder folder;
    auto program = Start(folder);
    const ui::x11::WindowId main = WaitForMainWindow(folder);
    ASSERT_NE(main, 0u) << program->Output();

    // 1012 by 656, centred on the 1280 by 1024 screen. The title can reach the X server before the
    // window's first configure does, so the size is waited for.
    test::WaitUntil([&] { const Geometry g = GeometryOf(main); return g.width == 1012 && g.height == 656; }, 10s);
    const Geometry geometry = GeometryOf(main);
    EXPECT_EQ(geometry.width, 1012);
    EXPECT_EQ(geometry.height, 656);
    EXPECT_EQ(geometry.x, (1280 - 1012) / 2);
    EXPECT_EQ(geometry.y, (1024 - 656) / 2);

    // The index page (no saved login) fills the area under the header once it has loaded; the
    // header shows its background and its pictures.
    ASSERT_TRUE(PageRequested("/ds/ds/index/index.do"));
    test::XScreen screen(s_xvfb->Display());
    EXPECT_TRUE(screen.WaitForPixel(geometry.x + 500, geometry.y + 400, 0x14A05A, 20s));
    EXPECT_TRUE(screen.WaitForPixel(geometry.x + 5, geometry.y + 5, 0x263440));
    EXPECT_TRUE(screen.WaitForPixel(geometry.x + 985, geometry.y + 12, 0x2096A0)); // the close button
    EXPECT_TRUE(screen.SaveScreenshot(ScreenshotFile("hall.ppm"), main));
    EXPECT_TRUE(fs::is_directory(folder.Path() / "DB"));
    EXPECT_TRUE(fs::is_directory(folder.Path() / "曲谱"));

    // A second start in the same folder runs the updater and ends; the first stays as it was.
    ASSERT_TRUE(test::WaitUntil([&] { return folder.UpdaterRuns() == 1; }, 10s));
    auto second = Start(folder);
    ASSERT_TRUE(second->WaitFor(30s)) << second->Output();
    EXPECT_EQ(second->ExitCode(), 0) << second->Output();
    EXPECT_TRUE(test::WaitUntil([&] { return folder.UpdaterRuns() == 2; }, 10s));
    auto connection = ui::x11::Connection::Open(s_xvfb->Display());
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->Exists(main));
    const Geometry unchanged = GeometryOf(main);
    EXPECT_EQ(unchanged.x, geometry.x);
    EXPECT_EQ(unchanged.y, geometry.y);

    // A start in another folder runs beside it.
    ProgramFolder other;
    auto beside = Start(other);
    const ui::x11::WindowId otherMain = WaitForMainWindow(other);
    EXPECT_NE(otherMain, 0u) << beside->Output();
    EXPECT_TRUE(connection->Exists(main));
    if (otherMain) {
        connection->RequestClose(otherMain);
        EXPECT_TRUE(beside->WaitFor(30s));
    }

    // Closing ends the program: the playback library is closed before the hall goes.
    ASSERT_TRUE(connection->RequestClose(main));
    ASSERT_TRUE(program->WaitFor(30s)) << program->Output();
    EXPECT_EQ(program->ExitCode(), 0) << program->Output();
    const std::string log = LogText(folder.Path());
    const std::size_t closed = log.find("the live-stream playback library is closed");
    const std::size_t destroyed = log.find("the hall window is destroyed");
    ASSERT_NE(closed, std::string::npos) << log;
    ASSERT_NE(destroyed, std::string::npos) << log;
    EXPECT_LT(closed, destroyed);
}

TEST_F(ProgramOnScreen, ASavedAutomaticLoginOpensTheSignOnPageWithTheEncodedService)
{
    ProgramFolder folder;
    fs::create_directory(folder.Path() / "DB");
    {
        CConfigDB database;
        ASSERT_TRUE(database.Open((folder.Path() / "DB" / "sysconfig.db").string()));
        SaveLoginDataFromJson(R"({"username":"teacher","password":"pw","autoLogin":"Y","rememberPwd":"Y"})",
                              &database);
    }
    const std::size_t before = s_web->Requests().size();
    auto program = Start(folder);
    ASSERT_NE(WaitForMainWindow(folder), 0u) << program->Output();
    ASSERT_TRUE(PageRequested("/sso/login", before));
    const std::string web = "127.0.0.1%3A" + std::to_string(s_web->Port());
    bool found = false;
    for (const auto& request : s_web->Requests())
        if (request.path == "/sso/login")
            found = found
                    || request.query == "app=ds&service=http%3A%2F%2F" + web + "%2Fds%2Fj_spring_cas_security_check";
    EXPECT_TRUE(found);
    program->Kill();
}

} // namespace
