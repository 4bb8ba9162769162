// The program's entry point: prepares the process, reads where the servers are, wires the seams of
// the layers below, and runs the main dialog, whose modal loop is the program's loop.
#include "app/LiveRoom.h"
#include "classroom/score/COpernHostDlg.h"
#include "im/inclass/XmppInClass.h"
#include "im/xmpp/CXMPPClient.h"
#include "platform/CrashHandler.h"
#include "platform/ProgramFolder.h"
#include "resources/ProgramResources.h"
#include "runtime/Log.h"
#include "runtime/TTaskHander.h"
#include "services/devices/CaptureServices.h"
#include "services/storage/StorageReport.h"
#include "shell/external/CCorvaneApp.h"
#include "shell/hall/HallSeams.h"
#include "shell/startup/ProgramStart.h"
#include "shell/external/ScoreViewer.h"
#include "shell/startup/ServerSettings.h"
#include "shell/startup/StartupServices.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"

#include <glib-unix.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

// Storage failures reach the user in a message box run on the UI thread; the reporting thread
// never waits for it.
void ReportStorageInBox(const std::string& text)
{
    melno::ui::Kit::PostTask(nullptr, [text] { MessageBox(nullptr, melno::ui::FromUtf8(text), L"", MB_OK); });
}

// The classroom's windows: the hall's rooms and the score viewer.
void InstallClassroomWindows()
{
    melno::shell::SetRoomFactory([]() -> std::unique_ptr<melno::shell::IHallRoom> {
        LOG_INFO("App", "a lesson room opens");
        return melno::app::MakeLiveRoom();
    });
    melno::score::InstallScoreViewer();
}

// SIGTERM (a desktop session that logs out) and SIGINT end the program as its close button does:
// the open room closes (its media stop, publishing too, and it leaves the lesson room), the main
// window closes, the log is flushed and closed. Should that outlast kEndBound, or a second signal
// come, the program ends at once with the log closed.
class SignalEnd {
public:
    static constexpr auto kEndBound = std::chrono::seconds(10);

    void Install()
    {
        for (int number : {SIGTERM, SIGINT})
            g_unix_signal_add(number, &SignalEnd::OnSignal, GINT_TO_POINTER(number));
    }
    // The program's end is reached: the bound's watch stops.
    void Done()
    {
        {
            std::lock_guard lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_watch.joinable())
            m_watch.join();
    }
    static SignalEnd& Instance()
    {
        static SignalEnd instance;
        return instance;
    }

private:
    static gboolean OnSignal(gpointer data)
    {
        const int number = GPOINTER_TO_INT(data);
        SignalEnd& self = Instance();
        if (self.m_signalled) {
            LOG_WARN("App", "signal %d again: the program ends now", number);
            EndNow(128 + number);
        }
        self.m_signalled = true;
        LOG_INFO("App", "signal %d: the program ends as its close button ends it", number);
        HWND main = melno::ui::Kit::MainWindow();
        if (main == nullptr || !IsWindow(main)) {
            LOG_INFO("App", "ended before the main window");
            EndNow(0);
        }
        self.m_watch = std::thread([&self, number] { self.Watch(number); });
        melno::app::CloseOpenRoom();
        if (IsWindow(main))
            SendMessage(main, WM_SYSCOMMAND, SC_CLOSE, 0);
        return G_SOURCE_CONTINUE;
    }
    void Watch(int number)
    {
        std::unique_lock lock(m_lock);
        if (m_wake.wait_for(lock, kEndBound, [this] { return m_done; }))
            return;
        LOG_ERROR("App", "the program did not end within %d s of signal %d: it ends now",
                  static_cast<int>(kEndBound.count()), number);
        EndNow(1);
    }
    [[noreturn]] static void EndNow(int code)
    {
        CloseLog();
        ::_exit(code);
    }

    bool m_signalled = false; // UI thread
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watch;
};

} // namespace

int main(int argc, char** argv)
{
    OpenLog();
    StartTaskDispatcher();
    LOG_INFO("App", "started");

    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    if (!melno::ui::gtk::Initialize(&argc, &argv)) {
        std::fprintf(stderr, "melno: cannot open the display\n");
        LOG_ERROR("App", "cannot open the display");
        StopTaskDispatcher();
        CloseLog();
        return 1;
    }
    melno::resources::RegisterProgramResources();

    const melno::shell::ServerSettings servers = melno::shell::ReadServerSettings(
        std::filesystem::path(platform::GetProgramFolder()) / melno::shell::kServerSettingsFile);
    melno::shell::ApplyServerSettings(servers);

    SignalEnd::Instance().Install();
    InstallCaptureServices();
    SetStorageReporter(ReportStorageInBox);
    const auto inClassRouting = inclass::InstallInClassRouting(CXMPPClient::Instance());

    int exitCode = 0;
    {
        ExternalOptions external;
        const char* domain = std::getenv("MELNO_XMPP_DOMAIN");
        if (domain == nullptr || *domain == '\0')
            external.xmppDomain = servers.xmppDomain;
        CCorvaneApp app(std::move(external));
        InstallClassroomWindows();

        ProgramStartOptions start;
        HallOptions& hall = start.mainDialog.hall;
        hall.checkSingleInstance = [](const std::string& title) { return melno::shell::CheckSingleInstance(title); };
        hall.startUpdater = [] { melno::shell::StartUpdater(); };
        hall.installCrashHandler = [] { platform::InstallCrashHandler(); };
        exitCode = RunApplication(std::move(start));
        // The score viewer's windows go with the main window, while the window kit still runs.
        melno::score::ShutdownScoreViewer();
        melno::shell::SetRoomFactory(nullptr);
    }
    // The IM receive thread ends here, not in the client's own static destructor: by then other
    // statics it reads may be gone.
    CXMPPClient::Instance().Logout();

    SetStorageReporter(nullptr);
    SignalEnd::Instance().Done();
    LOG_INFO("App", "ended");
    StopTaskDispatcher();
    CloseLog();
    return exitCode;
}
