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

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
// window closes, the log is flushed and closed. They are caught from main's first line on and acted
// on by a thread of their own, whatever the program's own threads are doing: before the program's
// loop runs (the display not answering yet, the start-up reading its settings) nothing is open to
// close, and the program ends at once with its log closed. Should the close outlast kEndBound, or a
// second signal come, the program ends at once with the log closed.
class SignalEnd {
public:
    static constexpr auto kEndBound = std::chrono::seconds(10);

    enum class Phase {
        Starting, // nothing to close yet: a signal ends the program at once
        Running,  // the main dialog's loop runs (or is about to): a signal closes it
        Ending,   // the loop has ended and the program closes by itself
    };

    // Catches the signals: from here on they never end the program the default way.
    void Install()
    {
        if (::pipe2(m_pipe, O_CLOEXEC) != 0)
            return;
        std::thread([this] { Serve(); }).detach();
        struct sigaction action {};
        action.sa_handler = &SignalEnd::OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int number : {SIGTERM, SIGINT})
            ::sigaction(number, &action, nullptr);
    }
    void SetPhase(Phase phase) { m_phase = phase; }
    // The program's end is reached: the bound's watch stops.
    void Done()
    {
        std::thread watch;
        {
            std::lock_guard lock(m_lock);
            m_done = true;
            watch = std::move(m_watch);
        }
        m_wake.notify_all();
        if (watch.joinable())
            watch.join();
    }
    static SignalEnd& Instance()
    {
        // Never destroyed: the serving thread reads it until the process ends.
        static SignalEnd* s_instance = new SignalEnd;
        return *s_instance;
    }

private:
    // In the signal's context: only hands the number to the serving thread.
    static void OnSignal(int number)
    {
        const int saved = errno;
        const unsigned char byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = ::write(Instance().m_pipe[1], &byte, 1);
        errno = saved;
    }
    void Serve()
    {
        unsigned char byte = 0;
        while (true) {
            const ssize_t got = ::read(m_pipe[0], &byte, 1);
            if (got == 1)
                React(byte);
            else if (got == 0 || errno != EINTR)
                return;
        }
    }
    // The serving thread.
    void React(int number)
    {
        // A signal during the first steps may come before main opened the log (it opens once).
        OpenLog();
        if (m_signalled) {
            LOG_WARN("App", "signal %d again: the program ends now", number);
            EndNow(128 + number);
        }
        m_signalled = true;
        LOG_INFO("App", "signal %d: the program ends as its close button ends it", number);
        const Phase phase = m_phase;
        if (phase == Phase::Starting)
            EndBeforeTheMainWindow();
        {
            std::lock_guard lock(m_lock);
            if (!m_done)
                m_watch = std::thread([this, number] { Watch(number); });
        }
        if (phase == Phase::Running && !melno::ui::Kit::PostTask(nullptr, [] { CloseOnUiThread(); }))
            EndBeforeTheMainWindow();
    }
    // The UI thread, between messages of whatever loop runs now (the main dialog's, a room's, a
    // page call's wait).
    static void CloseOnUiThread()
    {
        HWND main = melno::ui::Kit::MainWindow();
        if (main == nullptr || !IsWindow(main))
            EndBeforeTheMainWindow();
        melno::app::CloseOpenRoom();
        if (IsWindow(main))
            SendMessage(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    [[noreturn]] static void EndBeforeTheMainWindow()
    {
        LOG_INFO("App", "ended before the main window");
        EndNow(0);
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

    int m_pipe[2] = {-1, -1};
    std::atomic<Phase> m_phase { Phase::Starting };
    bool m_signalled = false; // the serving thread
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watch;
};

} // namespace

int main(int argc, char** argv)
{
    SignalEnd::Instance().Install();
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
        SignalEnd::Instance().SetPhase(SignalEnd::Phase::Running);
        exitCode = RunApplication(std::move(start));
        SignalEnd::Instance().SetPhase(SignalEnd::Phase::Ending);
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
