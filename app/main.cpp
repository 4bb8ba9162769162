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

#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

    SetStorageReporter(nullptr);
    LOG_INFO("App", "ended");
    StopTaskDispatcher();
    CloseLog();
    return exitCode;
}
