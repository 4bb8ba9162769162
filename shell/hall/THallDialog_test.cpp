// The hall and the main dialog driven headless, with a recording page, player and room: start-up,
// layout, the first document, destruction, the server settings, and every message and command the
// hall handles.
#include "im/inclass/InClassJson.h"
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/XmppTypes.h"
#include "mediaui/IMediaPlay.h"
#include "platform/ProgramFolder.h"
#include "platform/TextConvert.h"
#include "playerengine/LessonAddressPolicy.h"
#include "Capture/rtmp/StreamHosts.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "runtime/Registry.h"
#include "services/http/ApiHost.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/TSysConfig.h"
#include "services/upload/UploadWindows.h"
#include "shell/external/CCorvaneApp.h"
#include "shell/hall/CCorvaneDlg.h"
#include "shell/hall/RoomGate.h"
#include "shell/pages/ContactPageJson.h"
#include "shell/external/ExternalPosts.h"
#include "shell/messaging/HallWindowHandle.h"
#include "shell/pages/LoginPageJson.h"
#include "shell/startup/ProgramStart.h"
#include "shell/startup/ServerSettings.h"
#include "shell/dialogs/TCloseConfigDlg.h"
#include "shell/hall/THallDialog.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"
#include "ui/web/ExternalDispatch.h"
#include "ui/web/WebHosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;
using melno::ui::Kit;
using melno::ui::MouseAction;
using melno::ui::MouseButton;
using melno::ui::TrayIcon;
namespace fs = std::filesystem;
namespace ids = melno::resources;

namespace {

constexpr const char* kWeb = "127.0.0.1:8080";
// The sign-on host; the automatic-login case expects the sign-on page under it, with the web
// host's security-check address percent-encoded as its service parameter.
constexpr const char* kSignOn = "127.0.0.1:8081";

// The program folder of these tests: a temporary folder holding a copy of the build's pictures,
// named (with the two hosts) before anything reads it.
struct ProgramHome {
    // The temporary folder; it is removed with everything in it when the static object is
    // destroyed at the program's end.
    fs::path path;
    ProgramHome()
    {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/melno-hall-XXXXXX";
        path = ::mkdtemp(pattern);
        // Copies the Skin folder from beside the test executable. The cases that read pictures,
        // size buttons or rename a picture then work on this copy and never touch the build's own.
        fs::copy(fs::path(platform::GetExecutablePath()).parent_path() / "Skin", path / "Skin",
                 fs::copy_options::recursive);
        ::setenv("MELNO_HOME", path.c_str(), 1);
        ::setenv("MELNO_WEB_HOST", kWeb, 1);
        ::setenv("MELNO_SSO_HOST", kSignOn, 1);
    }
    ~ProgramHome() { fs::remove_all(path); }
};
// A namespace-scope object, constructed with the program's static objects and so ahead of every
// test. The hall reads MELNO_HOME and the host variables only later, when a test creates it.
ProgramHome s_home;

// Runs the messages and tasks waiting in the queue, so posted work such as badge updates,
// recorded-lesson requests and command side effects has taken effect before the next expectation.
void Pump() { Kit::ProcessPendingMessages(); }

// Stands in for the browser page. Options passes it as HallOptions::page, so the hall's
// navigations and page calls land here instead of in the browser control.
class RecordingPage : public melno::shell::IHallPage {
public:
    void Navigate(const std::string& address) override { navigations.push_back(address); }
    // Records each call with its arguments, in order; nothing is run.
    void CallFunction(const std::string& name, const std::vector<std::string>& arguments) override
    {
        calls.emplace_back(name, arguments);
    }
    // Collects the argument lists of every call of `name`, oldest first, and is empty when it was
    // never called. For example, after initMessage(a) and initFriends(b), CallsOf("initMessage")
    // is {{a}}.
    std::vector<std::vector<std::string>> CallsOf(const std::string& name) const
    {
        std::vector<std::vector<std::string>> found;
        for (const auto& [called, arguments] : calls)
            if (called == name)
                found.push_back(arguments);
        return found;
    }
    std::vector<std::string> navigations;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
};

// Stands in for the lesson player and records what the hall hands it.
class RecordingPlayer : public IMediaPlay {
public:
    void SetUrl(const char16_t* url) override { address = url; }
    void SetQualityCount(std::int32_t count) override { quality = count; }
    std::int32_t GetUrl(char16_t*, std::int32_t) override { return 0; }
    // Notes the modal flag of each show; every accepted recorded-lesson request is expected to add
    // one false.
    void Show(HWND, bool modal) override { shows.push_back(modal); }
    std::u16string address;
    // The value -100 marks a quality that was never set. The recorded-lesson cases expect it,
    // together with an empty address and no show, for requests the hall drops.
    int quality = -100;
    std::vector<bool> shows;
};

// The main window stand-in: records the close command instead of closing.
class MainWindow : public CWnd {
public:
    int closes = 0;
    // Swallows SC_CLOSE and counts it, so the window outlives the close command. Every other
    // message takes the default path, so minimise, restore and show still act on it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SYSCOMMAND && wParam == SC_CLOSE) {
            ++closes;
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The chat panel stand-in: records what reaches it.
class ChatPanel : public CWnd {
public:
    std::vector<UINT> received;
    // Records only the two chat-room messages, so a case can compare the list exactly while every
    // other message passes on.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_CHAT_ROOM_MESSAGE || message == WM_CHAT_ROOM_PRESENCE)
            received.push_back(message);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A lesson room: a modal dialog that notes whether the main window was disabled while it ran.
struct RoomLog {
    // Incremented by each RecordingRoom constructor; with destroyed it shows that each room made
    // is also destroyed.
    int made = 0;
    int destroyed = 0;
    // One entry per DoModal: whether the main window was enabled when the room's task ran inside
    // its modal loop.
    std::vector<bool> mainEnabledWhileRunning;
    // Optional; it runs inside the room's modal loop, which lets a case send further requests
    // while a room is open.
    std::function<void()> whileRunning;
};
class RecordingRoom : public melno::shell::IHallRoom {
public:
    explicit RecordingRoom(RoomLog& log) : m_log(log) { ++m_log.made; }
    ~RecordingRoom() override { ++m_log.destroyed; }
    // Runs a real modal dialog and ends it from a task posted before the loop starts, so the task
    // runs inside the loop. The task notes the main window's state, runs whileRunning and then
    // ends the dialog with IDOK. Capturing `dialog` by reference holds because DoModal does not
    // return before the task has ended it.
    std::intptr_t DoModal() override
    {
        CDialog dialog(ids::IDD_VIDEOPREVIEW);
        Kit::PostTask(nullptr, [&] {
            m_log.mainEnabledWhileRunning.push_back(::IsWindowEnabled(Kit::MainWindow()));
            if (m_log.whileRunning)
                m_log.whileRunning();
            dialog.EndDialog(IDOK);
        });
        return dialog.DoModal();
    }

private:
    RoomLog& m_log;
};

// A tray backend that reports no embedding host, so the hall's hide falls back to minimising the
// main window.
class NoTrayHost : public TrayIcon::IBackend {
public:
    void Update(const TrayIcon::State&) override {}
    bool IsEmbedded() const override { return false; }
};

// Runs `whileOpen` on the newest top-level window once a modal loop started by `start` is up.
template <class Window>
void WhileModal(const std::function<void(Window&)>& whileOpen, const std::function<void()>& start)
{
    // A snapshot of the top-level windows taken before the modal loop, so the task can tell the
    // new window from those already present.
    const std::vector<HWND> before = Kit::TopLevelWindows();
    // Posted before start(), so it runs inside the modal loop that start() opens. It calls
    // whileOpen on each top-level window that is absent from the snapshot and is of type Window;
    // when no such window appears, whileOpen is not called.
    Kit::PostTask(nullptr, [&] {
        for (HWND top : Kit::TopLevelWindows())
            if (std::find(before.begin(), before.end(), top) == before.end())
                if (auto* window = dynamic_cast<Window*>(CWnd::FromHandle(top)))
                    whileOpen(*window);
    });
    // Returns only once the modal loop has ended, which keeps the task's by-reference captures
    // alive for as long as it can run.
    start();
}

class HallTest : public testing::Test {
protected:
    // Registers the program's resources once for the suite, before any fixture creates the hall
    // from its dialog template.
    static void SetUpTestSuite() { melno::resources::RegisterProgramResources(); }

    // Order matters here. The dialog provider comes first so that message boxes are scripted, then
    // the main window at the hall's own size, then Kit's main window, and last the hall as that
    // window's child.
    void SetUp() override
    {
        melno::ui::DialogService::SetProvider(&dialogs);
        ASSERT_TRUE(main.Create(L"main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1012, 656), nullptr));
        Kit::SetMainWindow(main.m_hWnd);
        MakeHall();
    }
    // Undoes SetUp in reverse order. It also resets the process-wide state a case may have
    // changed: the tray backend, the room factory and the chat panel's registration.
    void TearDown() override
    {
        DestroyHall();
        main.DestroyWindow();
        Kit::SetMainWindow(nullptr);
        TrayIcon::SetBackend(nullptr);
        melno::ui::DialogService::SetProvider(nullptr);
        melno::shell::SetRoomFactory(nullptr);
        WindowRegistry::Instance().Unregister(kChatPanelWindowName);
    }

    // Wires every outside part to a recorder. The player factory keeps each player it creates in
    // `players`, and its destroy records the pointer before deleting it. The single-instance check
    // records the title it is given and returns false, and the updater and crash-handler hooks
    // only count their calls.
    HallOptions Options()
    {
        HallOptions options;
        options.page = &page;
        options.player.create = [this] {
            auto* player = new RecordingPlayer;
            players.push_back(player);
            return player;
        };
        options.player.destroy = [this](IMediaPlay* player) {
            destroyedPlayers.push_back(player);
            delete player;
        };
        options.checkSingleInstance = [this](const std::string& title) {
            instanceChecks.push_back(title);
            return false;
        };
        options.startUpdater = [this] { ++updaterStarts; };
        options.installCrashHandler = [this] { ++crashHandlerInstalls; };
        return options;
    }
    void MakeHall()
    {
        // Each call builds a new hall and, through the factory, a new player, which is why
        // Player() takes the newest.
        hall = std::make_unique<THallDialog>(Options());
        // The hall is a child of the fixture's main window. The pump after ShowWindow lets
        // start-up work the hall posts run before the case begins.
        ASSERT_TRUE(hall->Create(ids::IDD_HALL, &main));
        hall->ShowWindow(SW_SHOW);
        Pump();
    }
    void DestroyHall()
    {
        // Destroys the window first, while the object still exists, so OnDestroy runs on a live
        // hall; it then deletes the object. Called again after a case has already destroyed the
        // hall, it does nothing.
        if (hall && hall->m_hWnd)
            hall->DestroyWindow();
        hall.reset();
    }
    // Gives a child's window rectangle in the hall's client coordinates, the coordinates the
    // layout expectations are written in.
    CRect RectOf(CWnd& child)
    {
        CRect r;
        child.GetWindowRect(&r);
        hall->ScreenToClient(&r);
        return r;
    }
    // The newest player. `players` is never trimmed, so entries from a destroyed hall point at
    // deleted players; only back() is used.
    RecordingPlayer& Player() { return *players.back(); }
    // SendMessage runs the handler synchronously and returns its LRESULT, which cases compare, for
    // example 1 for the roster code.
    LRESULT Notify(int code, LPARAM parameter = 0) { return hall->SendMessage(WM_XMPP_NOTIFY, code, parameter); }
    // Sends the command and then pumps, so work the command posts has also run.
    void Command(UINT id)
    {
        hall->SendMessage(WM_COMMAND, id, 0);
        Pump();
    }

    melno::ui::ScriptedDialogProvider dialogs;
    MainWindow main;
    RecordingPage page;
    std::vector<RecordingPlayer*> players;
    std::vector<IMediaPlay*> destroyedPlayers;
    std::vector<std::string> instanceChecks;
    int updaterStarts = 0;
    int crashHandlerInstalls = 0;
    // Declared last and so destroyed first among the members, ahead of the page, the recorders and
    // the main window it refers to.
    std::unique_ptr<THallDialog> hall;
};

// ---- Start-up and layout ----

TEST_F(HallTest, StartUpLaysOutTheHallAndMakesItTheWindowOfNotifications)
{
    // Both folders are expected under the program folder once the hall has started.
    EXPECT_TRUE(fs::is_directory(s_home.path / "DB"));
    EXPECT_TRUE(fs::is_directory(s_home.path / "曲谱"));
    CRect r;
    hall->GetClientRect(&r);
    // The client size equals kWidth by kHeight.
    EXPECT_EQ(r.Size(), CSize(1012, 656));
    // The header's controls at their places, each the size of its normal picture.
    struct Place {
        CWnd& control;
        CRect want;
    } const places[] = {
        {hall->m_upload, {860, 4, 892, 36}},   {hall->m_settings, {895, 4, 927, 36}},
        {hall->m_separator, {935, 9, 937, 39}}, {hall->m_minimise, {945, 4, 977, 36}},
        {hall->m_close, {980, 4, 1012, 36}},
    };
    for (const Place& place : places)
        EXPECT_EQ(RectOf(place.control), place.want) << place.control.GetDlgCtrlID();
    // Only the link's top-left is checked, since its size follows its text.
    EXPECT_EQ(RectOf(hall->m_version).TopLeft(), CPoint(810, 14));
    EXPECT_FALSE(hall->m_version.IsWindowVisible());
    EXPECT_FALSE(hall->GetDlgItem(ids::IDC_HALL_SEARCH)->IsWindowVisible());
    // Nothing of the page until its first document: the browser is empty at its place.
    EXPECT_EQ(RectOf(hall->m_browser), CRect(0, 40, 0, 40));

    // The hall's handle is published three ways: HallWindowHandle, the window registry under
    // kHallWindowName, and the XMPP client's notify window.
    EXPECT_EQ(HallWindowHandle(), hall->m_hWnd);
    EXPECT_EQ(WindowRegistry::Instance().Find(kHallWindowName), hall->m_hWnd);
    EXPECT_EQ(CXMPPClient::Instance().GetNotifyWindow(), hall->m_hWnd);
    EXPECT_EQ(hall->GetWindowText(), L"Melno-CORE");

    const TrayIcon::State tray = TrayIcon::Current();
    EXPECT_TRUE(tray.shown);
    EXPECT_EQ(tray.notifyWindow, hall->m_hWnd);
    // The callback message 2024 is WM_HALL_TRAY, so tray clicks reach OnTray.
    EXPECT_EQ(tray.id, 128u);
    EXPECT_EQ(tray.callbackMessage, 2024u);
    EXPECT_EQ(tray.tip, L"Melno");
    EXPECT_EQ(tray.icon, melno::ui::LoadIcon(ids::IDR_MAINFRAME));

    // Start-up makes exactly one player through the factory.
    ASSERT_EQ(players.size(), 1u);
    // With no saved automatic login, the first page is the index page under the web host.
    EXPECT_EQ(page.navigations, std::vector<std::string>{"http://127.0.0.1:8080/ds/ds/index/index.do"});
    // Still running, because no document has completed yet.
    EXPECT_TRUE(THallDialog::LoadingAnimationRunning());
    // The single-instance check receives the main title; the updater and the crash handler are
    // each started exactly once.
    EXPECT_EQ(instanceChecks, std::vector<std::string>{"Kelvaro-Melno"});
    EXPECT_EQ(updaterStarts, 1);
    EXPECT_EQ(crashHandlerInstalls, 1);
}

TEST_F(HallTest, DestructionRemovesTheTrayIconAndTheAnimationAndDestroysThePlayer)
{
    // The pointer is kept so the case can check that destroy receives the same player that create
    // returned.
    IMediaPlay* player = players.at(0);
    DestroyHall();
    EXPECT_FALSE(TrayIcon::Current().shown);
    EXPECT_FALSE(THallDialog::LoadingAnimationRunning());
    // The player leaves through the factory's destroy, and the registry entry for the hall goes
    // with the window.
    EXPECT_EQ(destroyedPlayers, std::vector<IMediaPlay*>{player});
    EXPECT_EQ(WindowRegistry::Instance().Find(kHallWindowName), nullptr);
}

TEST_F(HallTest, AMissingPictureLeavesItsButtonEmptyAndStartUpGoesOn)
{
    DestroyHall();
    // The settings button's normal picture is moved away only for the next MakeHall and put back
    // right after, so no other case sees it missing.
    const fs::path picture = s_home.path / "Skin" / "设置-普通.png";
    fs::rename(picture, picture.string() + ".away");
    MakeHall();
    fs::rename(picture.string() + ".away", picture);
    // The button without a picture has zero size at its place, (895, 4), while its neighbours keep
    // their full size.
    EXPECT_EQ(RectOf(hall->m_settings), CRect(895, 4, 895, 4));
    EXPECT_EQ(RectOf(hall->m_close), CRect(980, 4, 1012, 36));
    EXPECT_EQ(HallWindowHandle(), hall->m_hWnd);
    EXPECT_EQ(hall->GetWindowText(), L"Melno-CORE");
}

TEST_F(HallTest, ASavedAutomaticLoginOpensTheSignOnPage)
{
    DestroyHall();
    // Opens the configuration database in the program folder, where the login data is saved.
    ASSERT_TRUE(CConfigDB::Instance().Open((s_home.path / "DB" / "sysconfig.db").string()));
    SaveLoginDataFromJson(R"({"username":"teacher","password":"pw","autoLogin":"Y","rememberPwd":"Y"})");
    page.navigations.clear();
    MakeHall();
    // Saved back without automatic login, so later halls open the index page again.
    SaveLoginDataFromJson(R"({"username":"teacher","password":"","autoLogin":"N","rememberPwd":"N"})");
    // The service parameter is the web host's security-check address percent-encoded, with ':' as
    // %3A and '/' as %2F.
    EXPECT_EQ(page.navigations,
              std::vector<std::string>{"http://127.0.0.1:8081/sso/login?app=ds&service="
                                       "http%3A%2F%2F127.0.0.1%3A8080%2Fds%2Fj_spring_cas_security_check"});
}

TEST_F(HallTest, TheFirstDocumentShowsThePageAndEndsTheAnimationLaterOnesChangeNothing)
{
    hall->OnDocumentComplete("http://127.0.0.1:8080/ds/ds/index/index.do");
    // The first document gives the browser the client area below the header: (0, 40) to (1012,
    // 656).
    EXPECT_EQ(RectOf(hall->m_browser), CRect(0, 40, 1012, 656));
    // The animation's end is awaited for up to five seconds rather than checked at once.
    ASSERT_TRUE(Kit::RunUntil([] { return !THallDialog::LoadingAnimationRunning(); }, 5s));
    // The browser is shrunk to 10 by 10; the unchanged rectangle after the second document shows
    // that later documents leave the layout alone.
    hall->m_browser.SetWindowPos(nullptr, 0, 40, 10, 10, SWP_NOZORDER);
    hall->OnDocumentComplete("http://127.0.0.1:8080/ds/ds/search/index.do");
    EXPECT_EQ(RectOf(hall->m_browser), CRect(0, 40, 10, 50));
}

TEST_F(HallTest, AFirstDocumentRacingTheHallsDestructionDeletesTheAnimationOnce)
{
    // Twenty rounds of destruction right after the first document. Each round expects the
    // animation to be gone once the hall is destroyed, and running again with the next hall.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(THallDialog::LoadingAnimationRunning());
        hall->OnDocumentComplete("http://127.0.0.1:8080/");
        DestroyHall();
        EXPECT_FALSE(THallDialog::LoadingAnimationRunning());
        MakeHall();
    }
}

// ---- The main dialog and the application's start ----

TEST_F(HallTest, TheMainDialogIsCentredTitledLastAndKeepsTheHallCovering)
{
    DestroyHall();
    // Records the order of the start and stop callbacks and of the instance check.
    std::vector<std::string> events;
    MainDialogOptions options;
    options.hall = Options();
    options.startPlayback = [&] { events.push_back("start"); };
    CCorvaneDlg* running = nullptr;
    options.stopPlayback = [&] {
        // Tells whether the hall window still existed when playback was stopped; `running` is null
        // outside DoModal.
        events.push_back(running && ::IsWindow(running->m_hall.m_hWnd) ? "stop, hall alive" : "stop, hall gone");
    };
    options.hall.checkSingleInstance = [&](const std::string&) {
        // Reads the main dialog's title at the moment of the check. The expected event ends in an
        // empty title, so the check runs before the title is set.
        events.push_back("instance check, title " + melno::ui::ToUtf8(running->GetWindowText()));
        return false;
    };
    CCorvaneDlg dialog(std::move(options));
    running = &dialog;
    Kit::SetMainWindow(nullptr); // as at the program's start: the main dialog has no owner
    // Posted before DoModal, so it runs inside the modal loop. The centring check is worked from
    // the screen size: on a 1920 by 1080 screen at the origin, the expected top-left is ((1920 -
    // 1012) / 2, (1080 - 656) / 2) = (454, 212).
    Kit::PostTask(nullptr, [&] {
        Pump();
        CRect r;
        dialog.GetWindowRect(&r);
        const CRect screen = Kit::ScreenRect();
        EXPECT_EQ(r.Size(), CSize(1012, 656));
        EXPECT_EQ(r.TopLeft(), CPoint(screen.left + (screen.Width() - 1012) / 2, screen.top + (screen.Height() - 656) / 2));
        EXPECT_EQ(dialog.GetWindowText(), L"Kelvaro-Melno");
        EXPECT_EQ(dialog.GetIcon(TRUE), melno::ui::LoadIcon(ids::IDR_MAINFRAME));
        EXPECT_EQ(Kit::MainWindow(), dialog.m_hWnd);
        auto covering = [&] {
            CRect hallRect, client;
            dialog.m_hall.GetWindowRect(&hallRect);
            dialog.ScreenToClient(&hallRect);
            dialog.GetClientRect(&client);
            return dialog.m_hall.IsWindowVisible() && hallRect == client;
        };
        EXPECT_TRUE(covering());
        // After a minimise and a restore, the hall must still cover the client area.
        dialog.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_TRUE(dialog.IsIconic());
        dialog.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_FALSE(dialog.IsIconic());
        EXPECT_TRUE(covering());
        // Posted rather than sent, so DoModal ends only after this task returns.
        dialog.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    dialog.DoModal();
    running = nullptr;
    // Playback starts before the instance check and stops while the hall window is still alive.
    EXPECT_EQ(events, (std::vector<std::string>{"start", "instance check, title ", "stop, hall alive"}));
    EXPECT_FALSE(TrayIcon::Current().shown);
    // Puts the fixture's main window back for TearDown.
    Kit::SetMainWindow(main.m_hWnd);
}

TEST_F(HallTest, ASocketFailureShowsItsTextAndMakesNoWindow)
{
    const std::size_t windows = Kit::TopLevelWindows().size();
    ProgramStartOptions options;
    options.initSockets = [] { return false; };
    // With socket start-up failing, RunApplication returns 1, shows one message box and opens no
    // top-level window.
    EXPECT_EQ(RunApplication(std::move(options)), 1);
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, L"Windows 套接字初始化失败。");
    EXPECT_EQ(Kit::TopLevelWindows().size(), windows);
}

// ---- Server settings ----

TEST(ServerSettings, TheFileReachesEveryConsumerAndTheEnvironmentWins)
{
    const fs::path file = s_home.path / "Servers.ini";
    // A settings file with the three sections the reader takes: Web, Xmpp and Stream.
    std::ofstream(file) << "[Web]\nHost=web.test:8090\nSignOnHost=sso.test:8091\n"
                           "[Xmpp]\nServer=xmpp.test\nDomain=school.test\nPort=5333\nConference=rooms.school.test\n"
                           "CaFile=/tmp/ca.pem\nAllowPlain=1\n"
                           "[Stream]\nHost1=s1.test\nHost2=s2.test\nPort=1936\n";
    // Every variable the settings consult. Each one is saved and unset so that in the first round
    // the file alone decides.
    const char* variables[] = {"MELNO_WEB_HOST", "MELNO_SSO_HOST", "MELNO_LESSON_HOSTS", "MELNO_XMPP_SERVER",
                               "MELNO_XMPP_DOMAIN", "MELNO_XMPP_PORT", "MELNO_XMPP_CONFERENCE", "MELNO_XMPP_CA_FILE",
                               "MELNO_XMPP_ALLOW_PLAIN", "MELNO_STREAM_HOST1", "MELNO_STREAM_HOST2", "MELNO_STREAM_PORT"};
    std::map<std::string, std::string> saved;
    for (const char* variable : variables) {
        if (const char* value = std::getenv(variable))
            saved[variable] = value;
        ::unsetenv(variable);
    }
    // The state before the case, restored at its end for the other tests.
    const TRoomSession sessionBefore = TRoomSession::Instance();
    const XmppSettings xmppBefore = CXMPPClient::Instance().GetSettings();

    // A single read-and-apply reaches every consumer listed below.
    melno::shell::ApplyServerSettings(melno::shell::ReadServerSettings(file));
    EXPECT_EQ(melno::web::WebHosts::WebHost().ToString(), "http://web.test:8090");
    EXPECT_EQ(melno::web::WebHosts::SignOnHost().ToString(), "http://sso.test:8091");
    // The API endpoint takes the web host split into host and port.
    EXPECT_EQ(GetApiEndpoint().host, "web.test");
    EXPECT_EQ(GetApiEndpoint().port, 8090);
    const XmppSettings xmpp = CXMPPClient::Instance().GetSettings();
    EXPECT_EQ(xmpp.server, "xmpp.test");
    EXPECT_EQ(xmpp.domain, "school.test");
    EXPECT_EQ(xmpp.port, 5333);
    EXPECT_EQ(xmpp.conferenceService, "rooms.school.test");
    EXPECT_EQ(xmpp.caFile, "/tmp/ca.pem");
    EXPECT_TRUE(xmpp.AllowsPlain());
    // The lesson addresses are allowed under the web host only.
    EXPECT_EQ(melno::player::LessonAddressPolicy::FromEnvironment().hosts, std::vector<std::string>{"web.test:8090"});
    EXPECT_EQ(TRoomSession::Instance().StreamHost1, "s1.test");
    EXPECT_EQ(TRoomSession::Instance().StreamHost2, "s2.test");
    EXPECT_EQ(TRoomSession::Instance().StreamPort, "1936");
    // The stream hosts and port also feed the stream address check: s2.test:1936 passes, while
    // another host is refused.
    EXPECT_TRUE(IsAllowedStreamUrl("rtmp://s2.test:1936/lc/a"));
    EXPECT_FALSE(IsAllowedStreamUrl("rtmp://other.test:1936/lc/a"));

    // With the environment set, a file naming other hosts changes nothing the environment names.
    ::setenv("MELNO_WEB_HOST", "web.test:8090", 1);
    ::setenv("MELNO_XMPP_SERVER", "env-xmpp.test", 1);
    ::setenv("MELNO_STREAM_HOST1", "s1.test", 1);
    // The second file names other hosts for values whose variables are now set.
    std::ofstream(file) << "[Web]\nHost=other.test:1\n[Xmpp]\nServer=other.test\nDomain=other.test\n"
                           "[Stream]\nHost1=other.test\n";
    melno::shell::ApplyServerSettings(melno::shell::ReadServerSettings(file));
    EXPECT_EQ(melno::web::WebHosts::WebHost().ToString(), "http://web.test:8090");
    EXPECT_EQ(GetApiEndpoint().host, "web.test");
    EXPECT_EQ(CXMPPClient::Instance().GetSettings().server, "");
    // The domain has no variable set, so the file's value applies.
    EXPECT_EQ(CXMPPClient::Instance().GetSettings().domain, "other.test");
    EXPECT_EQ(TRoomSession::Instance().StreamHost1, "s1.test");
    EXPECT_EQ(melno::player::LessonAddressPolicy::FromEnvironment().hosts, std::vector<std::string>{"web.test:8090"});

    // A missing file changes nothing.
    ::unsetenv("MELNO_WEB_HOST");
    // Reading a file that does not exist and applying the result leaves the earlier values in
    // place, even with MELNO_WEB_HOST unset again.
    melno::shell::ApplyServerSettings(melno::shell::ReadServerSettings(s_home.path / "none.ini"));
    EXPECT_EQ(melno::web::WebHosts::WebHost().ToString(), "http://web.test:8090");
    EXPECT_EQ(TRoomSession::Instance().StreamHost2, "s2.test");

    // Back to the state of the other tests.
    melno::web::WebHosts::SetFromSettings(kWeb, kSignOn);
    SetApiEndpoint(*ParseApiEndpoint(kWeb));
    CXMPPClient::Instance().SetSettings(xmppBefore);
    melno::player::LessonAddressPolicy::SetHostsFromSettings("", "");
    TRoomSession::Instance() = sessionBefore;
    SetAllowedStreamHosts({});
    for (const char* variable : variables)
        ::unsetenv(variable);
    for (const auto& [variable, value] : saved)
        ::setenv(variable.c_str(), value.c_str(), 1);
    fs::remove(file);
}

// ---- IM events and rooms ----

TEST_F(HallTest, ImEventsCallThePageWithTheFacadesTexts)
{
    // The roster code returns 1 and calls nothing on the page; the two later codes call it with
    // the facade's JSON as built at the time of the check.
    EXPECT_EQ(Notify(static_cast<int>(XmppNotifyCode::RosterReceived)), 1);
    EXPECT_TRUE(page.calls.empty());
    Notify(static_cast<int>(XmppNotifyCode::ChatMessageOrRequest));
    Notify(static_cast<int>(XmppNotifyCode::RosterChanged));
    EXPECT_EQ(page.CallsOf("initMessage"), std::vector<std::vector<std::string>>{{BuildRecentChatsJson()}});
    EXPECT_EQ(page.CallsOf("initFriends"), std::vector<std::vector<std::string>>{{BuildFriendListJson()}});
}

TEST_F(HallTest, RoomEventsReachTheChatPanelOnlyWhileItIsRegistered)
{
    const int message = static_cast<int>(XmppNotifyCode::RoomMessage);
    const int presence = static_cast<int>(XmppNotifyCode::RoomPresence);
    // Sent before any chat panel is registered, so it reaches nothing.
    Notify(message);
    ChatPanel panel;
    ASSERT_TRUE(panel.Create(L"chat", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    WindowRegistry::Instance().Register(panel.m_hWnd, kChatPanelWindowName);
    Notify(message);
    Notify(presence);
    EXPECT_EQ(panel.received, (std::vector<UINT>{6026, 6027}));
    panel.DestroyWindow();
    // The registry still names the panel, but its window is gone, so nothing reaches it.
    Notify(message); // registered, but no window any more
    WindowRegistry::Instance().Unregister(kChatPanelWindowName);
    EXPECT_EQ(panel.received.size(), 2u);
}

TEST_F(HallTest, ALiveRoomRunsModallyOverADisabledMainWindowAndIsDestroyed)
{
    RoomLog log;
    // Each room request makes a RecordingRoom that logs into `log`.
    melno::shell::SetRoomFactory([&] { return std::make_unique<RecordingRoom>(log); });
    EXPECT_EQ(Notify(kOpenLiveRoomCode), 1);
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.destroyed, 1);
    // The main window was disabled while the room ran, and is enabled again once the room has
    // ended.
    EXPECT_EQ(log.mainEnabledWhileRunning, std::vector<bool>{false});
    EXPECT_TRUE(main.IsWindowEnabled());
    // Without a factory the request is dropped.
    melno::shell::SetRoomFactory(nullptr);
    // Without a factory the message still returns 1.
    EXPECT_EQ(Notify(kOpenLiveRoomCode), 1);
}

TEST_F(HallTest, ARecordingRoomCallsBackWithItsLengthAndName)
{
    CCorvaneApp app;
    RoomLog log;
    // The room sets the application object's LastPublishSeconds while it runs; the callback's
    // "mins" of 42 shows the value is read after the room ends.
    log.whileRunning = [&] { app.LastPublishSeconds = 42; };
    melno::shell::SetRoomFactory([&] { return std::make_unique<RecordingRoom>(log); });
    TCurrentUser::Instance().SetRecordName("第一课");
    TCurrentUser::Instance().SetRecordCallbackArg("callback-7");
    EXPECT_EQ(hall->SendMessage(WM_SHOW_RECORDING_ROOM, 0, 0), 1);
    EXPECT_EQ(log.destroyed, 1);
    const auto calls = page.CallsOf("recVcCallBack");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 2u);
    // The callback's first argument is the JSON of the length and the record name; the second is
    // the stored callback argument.
    EXPECT_EQ(calls[0][0], "{\n   \"mins\" : 42,\n   \"recname\" : \"第一课\"\n}\n");
    EXPECT_EQ(calls[0][1], "callback-7");
}

// One room at a time, the recording room's page method against the hall (it needs no login): a
// double-click's pair of requests opens one room; while it runs, the page's request and one posted
// straight to the hall are refused and the open room's texts stay; once it has closed, or when no
// room could be made, a request is taken again.
TEST_F(HallTest, OneRoomAtATimeUntilItCloses)
{
    CCorvaneApp app;
    // Calls the page method through external dispatch, as the page's script would, with the name,
    // 1 and name + "-cb".
    auto record = [](const std::string& name) {
        return melno::web::ExternalDispatch::Instance().Invoke(
            "VCShowRecDlg", {melno::web::ScriptValue::String(name), melno::web::ScriptValue::Number(1),
                             melno::web::ScriptValue::String(name + "-cb")});
    };
    RoomLog log;
    std::vector<std::string> refusals;
    bool asked = false;
    // Runs for each room, but the exchange lets only the first room send the nested requests; a
    // room opened over the open one would return here.
    log.whileRunning = [&] {
        if (std::exchange(asked, true))
            return; // a room opened over the open one
        const auto again = record("while-open.flv");
        // Keeps the refusal text; an accepted request is recorded as an empty string, so it cannot
        // match the expected refusal.
        refusals.push_back(again ? std::string() : again.Error());
        EXPECT_EQ(hall->SendMessage(WM_SHOW_RECORDING_ROOM, 0, 0), 1);
        EXPECT_EQ(Notify(kOpenLiveRoomCode), 1);
        EXPECT_EQ(log.made, 1) << "no room over the open one";
        EXPECT_EQ(TCurrentUser::Instance().RecordName(), "first.flv");
    };
    melno::shell::SetRoomFactory([&] { return std::make_unique<RecordingRoom>(log); });

    // The first request takes the gate and returns before the room runs; the room opens later from
    // the message loop.
    ASSERT_TRUE(record("first.flv"));
    const auto second = record("second.flv");
    // The second half of the double-click is refused, because the gate is still taken.
    ASSERT_FALSE(second);
    refusals.push_back(second.Error());
    // The refused request did not replace the first request's name.
    EXPECT_EQ(TCurrentUser::Instance().RecordName(), "first.flv");
    // Waits for the room to finish, since it runs asynchronously.
    ASSERT_TRUE(Kit::RunUntil([&] { return log.destroyed == 1; }, 10s));
    Pump();
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(refusals, std::vector<std::string>(2, "VCShowRecDlg: a lesson room is open already"));
    const auto calls = page.CallsOf("recVcCallBack");
    ASSERT_EQ(calls.size(), 1u);
    // Only the first room called back, and it did so with its own name.
    EXPECT_NE(calls[0][0].find("\"recname\" : \"first.flv\""), std::string::npos) << calls[0][0];

    // Closed: the next request opens a room. A request for which no room can be made frees the gate too.
    log.whileRunning = nullptr;
    ASSERT_TRUE(record("third.flv"));
    ASSERT_TRUE(Kit::RunUntil([&] { return log.destroyed == 2; }, 10s));
    melno::shell::SetRoomFactory(nullptr);
    // With no factory the request is still accepted, and the gate is freed shortly afterwards.
    ASSERT_TRUE(record("fourth.flv"));
    ASSERT_TRUE(Kit::RunUntil([&] { return !melno::shell::RoomGate::Instance().Taken(); }, 10s));
    EXPECT_TRUE(record("fifth.flv"));
    Pump();
    // After the fifth request has been handled with no factory, the gate is free again.
    EXPECT_FALSE(melno::shell::RoomGate::Instance().Taken());
}

TEST_F(HallTest, DisconnectionsShowTheirTextOrScheduleReLogin)
{
    ChatPanel panel;
    ASSERT_TRUE(panel.Create(L"chat", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    WindowRegistry::Instance().Register(panel.m_hWnd, kChatPanelWindowName);
    const int disconnected = static_cast<int>(XmppNotifyCode::Disconnected);

    // Codes 1, 16 and 13 show their text in a box and leave re-login alone; codes 7 and 19 arm the
    // timer and show no box.
    struct Case {
        long code;
        const wchar_t* box; // null: no box
        bool arms;
    } const cases[] = {
        {1, L"错误:此账号在别处登录,您被下线,,请尝试重新登录", false},
        {16, L"错误:IM验证错误,请尝试重新登录", false},
        {13, L"错误:The server's certificate could not be verified or the TLS.,请尝试重新登录", false},
        {7, nullptr, true},
        {19, nullptr, true},
    };
    for (const Case& c : cases) {
        const std::size_t boxes = dialogs.MessageBoxes().size();
        // The notify always returns 1; the pump lets its posted work run.
        EXPECT_EQ(Notify(disconnected, c.code), 1);
        Pump();
        EXPECT_EQ(hall->ReloginTimerArmed(), c.arms) << c.code;
        if (c.box) {
            ASSERT_EQ(dialogs.MessageBoxes().size(), boxes + 1) << c.code;
            EXPECT_EQ(dialogs.MessageBoxes().back().text, c.box);
        } else {
            EXPECT_EQ(dialogs.MessageBoxes().size(), boxes) << c.code;
            // Each tick calls the page's login until a connection comes back.
            page.calls.clear();
            // Each timer tick calls the page's loginIm once, so two ticks give two calls.
            hall->SendMessage(WM_TIMER, kReloginTimer, 0);
            hall->SendMessage(WM_TIMER, kReloginTimer, 0);
            EXPECT_EQ(page.CallsOf("loginIm").size(), 2u);
            panel.received.clear();
            // A Disconnected notify with code 0 disarms the timer, and a presence message reaches
            // the chat panel.
            Notify(disconnected, 0);
            Pump();
            EXPECT_FALSE(hall->ReloginTimerArmed());
            EXPECT_EQ(panel.received, std::vector<UINT>{6027});
        }
    }
    panel.DestroyWindow();
}

TEST_F(HallTest, RecordedLessonRequestsReachThePlayer)
{
    const std::string a = "http://127.0.0.1:8080/lessons/lesson.m3u8";
    // Worked cases. An object's url and kbps are used as they are, and 2.9 becomes 2. Without kbps
    // the quality is 0. A text that is not an object plays as given with quality 1, and a numeric
    // url becomes its text. An array or object url, or a kbps that is text, an array or 1e20,
    // drops the request.
    struct Case {
        std::string text;
        std::u16string address; // empty with quality -100: dropped
        int quality;
    } const cases[] = {
        {R"({"url":")" + a + R"(","kbps":3})", platform::Utf8ToUtf16(a), 3},
        {a, platform::Utf8ToUtf16(a), 1},
        {R"({"url":")" + a + R"("})", platform::Utf8ToUtf16(a), 0},
        {R"({"url":")" + a + R"(","kbps":2.9})", platform::Utf8ToUtf16(a), 2},
        {R"({"url":12,"kbps":1})", u"12", 1},
        {R"(["not", "an object"])", uR"(["not", "an object"])", 1},
        {R"({"url":[1],"kbps":1})", u"", -100},
        {R"({"url":{"a":1},"kbps":1})", u"", -100},
        {R"({"url":")" + a + R"(","kbps":"3"})", u"", -100},
        {R"({"url":")" + a + R"(","kbps":[3]})", u"", -100},
        {R"({"url":")" + a + R"(","kbps":1e20})", u"", -100},
    };
    for (const Case& c : cases) {
        RecordingPlayer& player = Player();
        // Clears the recordings in place; the hall keeps the same player object.
        player = RecordingPlayer();
        // The text is allocated on the heap and posted with its deleter, so the message owns it.
        ASSERT_TRUE(PostMessageOwned(hall->m_hWnd, WM_PLAY_RECORDED_LESSON, 0,
                                     reinterpret_cast<LPARAM>(new std::string(c.text)),
                                     [](WPARAM, LPARAM l) { delete reinterpret_cast<std::string*>(l); }));
        Pump();
        EXPECT_EQ(player.address, c.address) << c.text;
        EXPECT_EQ(player.quality, c.quality) << c.text;
        EXPECT_EQ(player.shows, c.quality == -100 ? std::vector<bool>{} : std::vector<bool>{false}) << c.text;
    }
    // A null text is not played, and the handler returns 0.
    EXPECT_EQ(hall->SendMessage(WM_PLAY_RECORDED_LESSON, 0, 0), 0);
}

// ---- Header, badge, version and pages ----

TEST_F(HallTest, TheVersionTextShowsTheLink)
{
    // The version text travels in WPARAM, owned by the message through its deleter.
    ASSERT_TRUE(PostMessageOwned(hall->m_hWnd, WM_SET_VERSION_TEXT, reinterpret_cast<WPARAM>(new std::string("V2.1")),
                                 0, [](WPARAM w, LPARAM) { delete reinterpret_cast<std::string*>(w); }));
    Pump();
    EXPECT_TRUE(hall->m_version.IsWindowVisible());
    EXPECT_EQ(hall->m_version.GetWindowText(), L"V2.1");
}

TEST_F(HallTest, TheUploadBadgeFollowsTheUploadManagerAndTheUploadsPageClearsIt)
{
    // Copies the normal picture's pixels, pitch times height bytes, so two badge states can be
    // compared byte for byte.
    auto normalPicture = [&] {
        CImage& image = hall->m_upload.m_images[kBroltNormal];
        const auto* bits = static_cast<const std::uint8_t*>(image.GetBits());
        return std::vector<std::uint8_t>(bits, bits + image.GetPitch() * image.GetHeight());
    };
    const auto idle = normalPicture();
    // Goes through the upload manager's route to the hall, with 5 pending uploads.
    ProcessUploadWindows().PostToHall(WM_HALL_UPLOAD_BADGE, 5, 0);
    Pump();
    const auto pending = normalPicture();
    EXPECT_NE(pending, idle);
    hall->SendMessage(WM_HALL_UPLOAD_BADGE, 0, 0);
    EXPECT_EQ(normalPicture(), idle);
    // Sets the badge again; the uploads command then clears it and opens the uploads page.
    hall->SendMessage(WM_HALL_UPLOAD_BADGE, 1, 0);
    Command(ids::IDC_HALL_UPLOAD);
    EXPECT_EQ(normalPicture(), idle);
    EXPECT_EQ(page.navigations.back(), "http://127.0.0.1:8080/ds/ds/uploading/searchbyuploading.do");
}

TEST_F(HallTest, HeaderCommandsAndTheDeviceTestNavigate)
{
    struct Case {
        std::function<void()> send;
        std::string address;
    } const cases[] = {
        {[&] { hall->SendMessage(WM_HALL_OPEN_SETTINGS, 0, 0); }, "127.0.0.1:8080/ds/ds/setting/basesetting.do"},
        {[&] { Command(ids::IDC_HALL_SETTINGS); }, "127.0.0.1:8080/ds/ds/setting/basesetting.do"},
        {[&] { Command(ids::IDC_HALL_SEARCH); }, "http://127.0.0.1:8080/ds/ds/search/index.do"},
    };
    for (const Case& c : cases) {
        page.navigations.clear();
        c.send();
        EXPECT_EQ(page.navigations, std::vector<std::string>{c.address});
    }
    // The settings address is completed as the browser completes it.
    EXPECT_EQ(CExplorer1::CompleteAddress(THallDialog::SettingsPageAddress()),
              "http://127.0.0.1:8080/ds/ds/setting/basesetting.do");
}

TEST_F(HallTest, TheUrlDialogNavigatesOnlyOnOk)
{
    for (bool ok : {true, false}) {
        page.navigations.clear();
        WhileModal<CDialog>(
            [&](CDialog& dialog) {
                // The typed address is navigated unchanged on OK; Cancel navigates nothing.
                dialog.GetDlgItem(ids::IDC_URL_EDIT)->SetWindowText(L"127.0.0.1:8080/ds/ds/typed.do");
                dialog.SendMessage(WM_COMMAND, ok ? IDOK : IDCANCEL, 0);
            },
            [&] { Command(ids::ID_OPEN_URL); });
        EXPECT_EQ(page.navigations,
                  ok ? std::vector<std::string>{"127.0.0.1:8080/ds/ds/typed.do"} : std::vector<std::string>{});
    }
}

TEST_F(HallTest, APressOnTheHeaderMovesTheMainWindow)
{
    CRect before;
    main.GetWindowRect(&before);
    // A press at y 20 lies inside the 40-pixel header.
    Kit::InjectMouse(main.m_hWnd, {MouseAction::Press, MouseButton::Left, {300, 20}});
    Pump();
    Kit::InjectMouse(main.m_hWnd, {MouseAction::Move, MouseButton::Left, {350, 60}});
    Kit::InjectMouse(main.m_hWnd, {MouseAction::Release, MouseButton::Left, {350, 60}});
    Pump();
    CRect after;
    main.GetWindowRect(&after);
    // A drag from (300, 20) to (350, 60) moves the window by (50, 40).
    EXPECT_EQ(CPoint(after.left - before.left, after.top - before.top), CPoint(50, 40));
}

// ---- Minimise, close behaviour, tray ----

void StoreCloseChoice(int choice)
{
    TSysConfig config;
    TSelfConfig settings;
    config.Load(settings);
    settings.isClose = choice;
    // A failed save ends only this helper, since the ASSERT returns from it.
    ASSERT_TRUE(config.Save(settings));
}

TEST_F(HallTest, TheCloseButtonFollowsTheStoredChoice)
{
    TRoomSession::Instance().UserID = "closer";
    enum class Dialog { None, OkExit, OkHide, Cancel };
    struct Case {
        int stored;
        Dialog dialog;
        int closes;
        bool visible;
    } const cases[] = {
        {1, Dialog::None, 1, true},    {0, Dialog::None, 0, false},   {-1, Dialog::OkExit, 1, true},
        {-1, Dialog::OkHide, 0, false}, {-1, Dialog::Cancel, 0, true}, {7, Dialog::None, 0, true},
    };
    for (const Case& c : cases) {
        StoreCloseChoice(c.stored);
        main.ShowWindow(SW_SHOW);
        main.closes = 0;
        int dialogsRun = 0;
        WhileModal<TCloseConfigDlg>(
            [&](TCloseConfigDlg& dialog) {
                ++dialogsRun;
                // Sets the exit choice directly, then ends the dialog as OK or Cancel.
                dialog.m_exit.m_checked = c.dialog == Dialog::OkExit;
                dialog.EndDialog(c.dialog == Dialog::Cancel ? IDCANCEL : IDOK);
            },
            [&] { Command(ids::IDC_HALL_CLOSE); });
        EXPECT_EQ(dialogsRun, c.dialog == Dialog::None ? 0 : 1) << c.stored;
        EXPECT_EQ(main.closes, c.closes) << c.stored;
        EXPECT_EQ(bool(main.IsWindowVisible()), c.visible) << c.stored;
    }
    TRoomSession::Instance().UserID = "UserID";
}

TEST_F(HallTest, TheTrayShowsTheWindowAgainAndItsMenuEndsTheProgram)
{
    // Minimise makes the main window iconic; it is restored for the tray checks that follow.
    Command(ids::IDC_HALL_MINIMISE);
    EXPECT_TRUE(main.IsIconic());
    main.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);

    main.ShowWindow(SW_HIDE);
    // An icon id other than 128 returns 1 and leaves the window hidden; a click on the tray icon
    // itself shows it again.
    EXPECT_EQ(hall->SendMessage(WM_HALL_TRAY, 5, WM_LBUTTONUP), 1);
    EXPECT_FALSE(main.IsWindowVisible());
    TrayIcon::Clicked(WM_LBUTTONUP);
    Pump();
    EXPECT_TRUE(main.IsWindowVisible());

    main.ShowWindow(SW_HIDE);
    Command(ids::ID_SHOW_MAIN_WINDOW);
    EXPECT_TRUE(main.IsWindowVisible());

    // Two scripted answers, one per menu: the first picks show, the second picks exit.
    dialogs.AnswerPopupMenu(ids::ID_SHOW_MAIN_WINDOW);
    dialogs.AnswerPopupMenu(ids::ID_EXIT_PROGRAM);
    main.ShowWindow(SW_HIDE);
    // A right-click returns 0. After the first menu the window is shown and not closed; the second
    // menu closes it.
    EXPECT_EQ(hall->SendMessage(WM_HALL_TRAY, 128, WM_RBUTTONUP), 0);
    Pump();
    EXPECT_TRUE(main.IsWindowVisible());
    EXPECT_EQ(main.closes, 0);
    hall->SendMessage(WM_HALL_TRAY, 128, WM_RBUTTONUP);
    Pump();
    EXPECT_EQ(main.closes, 1);
    ASSERT_EQ(dialogs.PopupMenus().size(), 2u);
    std::vector<UINT> items;
    const auto menus = dialogs.PopupMenus();
    for (const auto& item : menus[0].items)
        items.push_back(item.id);
    // Both menus are recorded, and the first holds these two item ids in this order.
    EXPECT_EQ(items, (std::vector<UINT>{32775, 32776}));
}

TEST_F(HallTest, WithoutATrayHostHidingMinimisesInstead)
{
    TRoomSession::Instance().UserID = "closer";
    StoreCloseChoice(0);
    NoTrayHost noHost;
    // With no embedding host, close hides by minimising, so the window stays visible.
    TrayIcon::SetBackend(&noHost);
    Command(ids::IDC_HALL_CLOSE);
    EXPECT_TRUE(main.IsWindowVisible());
    EXPECT_TRUE(main.IsIconic());
    // With the default backend back in place, the same close hides the window.
    TrayIcon::SetBackend(nullptr);
    Command(ids::IDC_HALL_CLOSE);
    EXPECT_FALSE(main.IsWindowVisible());
    TRoomSession::Instance().UserID = "UserID";
}

} // namespace
