// The program as a person starts it, on a private Xvfb: each run in a temporary program folder with
// the pictures and the updater stand-in, its web and sign-on hosts on a loopback HTTP server that
// serves the test pages. The window is read back from the X server; screenshots land in
// build/screenshots/.
#include "services/storage/CConfigDB.h"
#include "shell/pages/LoginPageJson.h"
#include "tests/storage/FakeSecretService.h"
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "ui/x11/X11Windows.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
        ServePages();
    }
    // The test pages at the index and sign-on addresses; `page` at both in place of them.
    static void ServePages(const std::string& page = "")
    {
        for (const auto& [path, file] : {std::pair{"/ds/ds/index/index.do", "index.html"}, std::pair{"/sso/login", "sso.html"}})
            s_web->SetResponse(path, 200, page.empty() ? ReadFile(SourceDir() / "tests/hall/pages" / file) : page,
                               "text/html; charset=utf-8");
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

    // `environment` adds to or replaces the program's own.
    std::unique_ptr<test::Process> Start(const ProgramFolder& folder, const test::Process::Environment& environment = {})
    {
        const std::string host = "127.0.0.1:" + std::to_string(s_web->Port());
        test::Process::Environment all{{"MELNO_HOME", folder.Path().string()},
                                       {"DISPLAY", s_xvfb->Display()},
                                       {"MELNO_WEB_HOST", host},
                                       {"MELNO_SSO_HOST", host},
                                       {"MELNO_UPDATE_LOG", (folder.Path() / "update.log").string()},
                                       {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}};
        for (const auto& [name, value] : environment)
            all[name] = value;
        return std::make_unique<test::Process>(std::vector<std::string>{(BinaryDir() / "melno").string()}, all);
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

// SIGTERM (a session that logs out) and SIGINT (Ctrl+C) end the program as its close button does at
// whatever point of its start-up they come: exit code 0, the signal and the end in its closed log.
TEST_F(ProgramOnScreen, ASignalAtAnyPointOfTheStartUpEndsTheProgramAsItsCloseButtonDoes)
{
    // A stopped X server takes a connection and never answers it: GTK's start waits.
    test::Xvfb frozen;
    // "Servers.ini" as a pipe whose writer writes nothing: the start-up waits in its read.
    int settingsWriter = -1;
    struct Case {
        const char* point;
        int signal;
        std::function<void(const ProgramFolder&, test::Process::Environment&)> prepare; // before the start
        std::function<bool(const ProgramFolder&)> reached; // polled after the start
        std::function<void()> release;                      // lets the start-up go on afterwards
        const char* end;                                    // in the log after the signal's line
    };
    const std::vector<Case> cases = {
        {"the display does not answer yet", SIGTERM,
         [&](const ProgramFolder&, test::Process::Environment& environment) {
             environment["DISPLAY"] = frozen.Display();
             ::kill(frozen.Pid(), SIGSTOP);
         },
         [](const ProgramFolder& folder) { return LogText(folder.Path()).find("started") != std::string::npos; },
         [&] { ::kill(frozen.Pid(), SIGCONT); }, "ended before the main window"},
        {"it reads its server settings", SIGINT,
         [](const ProgramFolder& folder, test::Process::Environment&) {
             ASSERT_EQ(::mkfifo((folder.Path() / "Servers.ini").c_str(), 0600), 0);
         },
         [&](const ProgramFolder& folder) {
             // Opens once the program has opened it to read.
             settingsWriter = ::open((folder.Path() / "Servers.ini").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
             return settingsWriter >= 0;
         },
         [&] { ::close(settingsWriter); }, "ended before the main window"},
        {"the hall shows", SIGTERM, [](const ProgramFolder&, test::Process::Environment&) {},
         [&](const ProgramFolder& folder) { return WaitForMainWindow(folder) != 0; }, [] {}, "the hall window is destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        ProgramFolder folder;
        test::Process::Environment environment;
        c.prepare(folder, environment);
        auto program = Start(folder, environment);
        const bool reached = test::WaitUntil([&] { return c.reached(folder); }, 30s);
        if (reached) {
            EXPECT_EQ(::kill(program->Pid(), c.signal), 0);
        }
        const bool ended = reached && program->WaitFor(20s);
        c.release();
        ASSERT_TRUE(reached) << program->Output() << LogText(folder.Path());
        ASSERT_TRUE(ended) << program->Output();
        EXPECT_EQ(program->ExitCode(), 0) << program->Output();
        const std::string log = LogText(folder.Path());
        const std::size_t signalled =
            log.find("signal " + std::to_string(c.signal) + ": the program ends as its close button ends it");
        EXPECT_NE(signalled, std::string::npos) << log;
        EXPECT_NE(log.find(c.end, signalled == std::string::npos ? 0 : signalled), std::string::npos) << log;
        EXPECT_EQ(log.find("did not end within"), std::string::npos) << log;
    }
}

// A page's call that waits on the keyring (its unlock prompt open) does not hold the close that a
// SIGTERM starts: the wait gives up and the program ends by its close path.
TEST_F(ProgramOnScreen, ASignalWhileAPageWaitsOnTheKeyringEndsByTheClosePath)
{
    test::Keyring bus(true);
    FakeSecretService keyring(bus.BusAddress());
    ASSERT_TRUE(keyring.Ready()) << keyring.Error();
    keyring.Keep("li.wei", "pw");
    keyring.HoldPrompts(true);
    ProgramFolder folder;
    fs::create_directory(folder.Path() / "DB");
    {
        CConfigDB database;
        ASSERT_TRUE(database.Open((folder.Path() / "DB" / "sysconfig.db").string()));
        database.SaveAutoLogin({"li.wei", "", 0}, PasswordUse::LeaveAsIs);
    }
    // The saved logins read as the page loads, as a sign-on page fills its form.
    ServePages("<!DOCTYPE html><html><body><script>window.external.VCGetAllLoginUserData();</script></body></html>");
    auto program = Start(folder, {{"DBUS_SESSION_BUS_ADDRESS", bus.BusAddress()}});
    const bool asked = test::WaitUntil([&] { return keyring.Prompting(); }, 30s);
    ServePages();
    ASSERT_TRUE(asked) << program->Output() << LogText(folder.Path());

    ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
    ASSERT_TRUE(program->WaitFor(20s)) << program->Output();
    EXPECT_EQ(program->ExitCode(), 0) << program->Output();
    const std::string log = LogText(folder.Path());
    EXPECT_NE(log.find("a password lookup was given up: the program closes"), std::string::npos) << log;
    EXPECT_NE(log.find("the hall window is destroyed"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not end within"), std::string::npos) << log;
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
