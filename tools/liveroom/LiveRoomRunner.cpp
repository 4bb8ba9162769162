// Runs one live room the way the program's start-up and the lesson page do: logs in to the XMPP
// server, joins the lesson room, fills the room session and runs the live-room frame under the GTK
// display until it closes. Lines of a command file steer the room while it runs, so that scripts and
// tests can drive two participants side by side.
//
//   LiveRoomRunner --user NAME --room ROOM --course C --lecturer T --teacher 0|1
//                  [--record NAME] [--commands FILE] [--answer-boxes] [--open-on-command]
//                  [--microphone NAME]
//
// The password comes from MELNO_RUNNER_PASSWORD (never from the command line); the servers come
// from the instance's MELNO_ environment. With --open-on-command the room opens only when the first
// line of the command file is "open", as a person opens it some time after the page joined the room.
// --microphone stores the user's microphone by name, as the settings page does.
// Commands (one per line, read as they are appended):
//   start            the tool bar's start of the class (or of the recording)
//   end              the tool bar's end ("确定下课？" is answered Yes with --answer-boxes)
//   leave end|away   the title bar's close, answered in the leave box with "确认下课" or "暂时离开"
//   close            the title bar's close (a student's room closes at once)
//   floor STUDENT    gives a student the word; "unfloor STUDENT" takes it back
//   tool ID          clicks the tool bar's control ID (1044 the 3/4 beat, 1041 tempo up, 1057 and
//                    1084 the metronome's start and stop, 1101 the recording's pause)
//   tool state       says "tool beat INDEX tempo BPM running 0|1"
// Output lines: "ready", "room open, pane at L T R B" (screen), "start at X Y" and "close at X Y"
// (screen points of the tool bar's start and the title bar's close, once they show), "started", "box <text>", "room closed", "recording <seconds>".
#include "Capture/StreamHosts.h"
#include "av/liveplay/LivePlay.h"
#include "classroom/liveroom/TLiveRoomDialog.h"
#include "im/inclass/InClassSenders.h"
#include "im/inclass/XmppInClass.h"
#include "im/xmpp/CXMPPClient.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "runtime/Log.h"
#include "services/devices/CaptureServices.h"
#include "services/storage/TCurrentUser.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/StoragePaths.h"
#include "services/storage/TSysConfig.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"
#include "ui/gtk/GtkDisplay.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

using melno::ui::Kit;
using namespace std::chrono_literals;

namespace {

void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Answers every message box with its default answer (Yes for a question) and says what it showed.
class AnsweringProvider : public melno::ui::IDialogProvider {
public:
    int ShowMessageBox(const melno::ui::MessageBoxRequest& request) override
    {
        Say("box " + melno::ui::ToUtf8(request.text));
        const UINT buttons = request.type & 0x0F;
        return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    }
    std::optional<std::wstring> ShowFileDialog(const melno::ui::FileDialogRequest&) override { return {}; }
    UINT ShowPopupMenu(const melno::ui::PopupMenuRequest&) override { return 0; }
};

HWND FindTopLevelWithControl(UINT id)
{
    for (HWND top : Kit::TopLevelWindows()) {
        CWnd* w = CWnd::FromHandle(top);
        if (w != nullptr && w->IsWindowVisible() && w->GetDlgItem(int(id)) != nullptr)
            return top;
    }
    return nullptr;
}

void Click(CWnd& window, UINT id) { window.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// Reads the command file's new lines on the UI thread.
class CommandFile {
public:
    CommandFile(std::string path, TLiveRoomDialog& frame) : m_path(std::move(path)), m_frame(frame) {}

    void Poll()
    {
        if (m_path.empty())
            return;
        std::ifstream in(m_path);
        std::string line;
        std::size_t index = 0;
        while (std::getline(in, line)) {
            if (index++ < m_done)
                continue;
            ++m_done;
            Run(line);
        }
    }

private:
    void Run(const std::string& line)
    {
        std::istringstream words(line);
        std::string verb, argument;
        words >> verb >> argument;
        TPlayDispalyDialog& display = m_frame.DisplayArea();
        if (verb == "start") {
            Click(display.m_toolBar, melno::resources::IDC_TOOL_START_CLASS);
            Say("started");
        } else if (verb == "end") {
            Click(display.m_toolBar, melno::resources::IDC_TOOL_END_CLASS);
        } else if (verb == "leave") {
            const UINT answer = argument == "away" ? melno::resources::IDC_LEAVE_AWAY
                                                   : melno::resources::IDC_LEAVE_END_CLASS;
            Kit::PostTask(nullptr, [answer] {
                if (!Kit::RunUntil([] { return FindTopLevelWithControl(melno::resources::IDC_LEAVE_AWAY) != nullptr; }, 5s))
                    return;
                Click(*CWnd::FromHandle(FindTopLevelWithControl(melno::resources::IDC_LEAVE_AWAY)), answer);
            });
            Click(m_frame.Header(), melno::resources::IDC_HEADER_CLOSE);
        } else if (verb == "close") {
            Click(m_frame.Header(), melno::resources::IDC_HEADER_CLOSE);
        } else if (verb == "floor") {
            SendStudentSpeakerStart("", argument);
        } else if (verb == "unfloor") {
            SendStudentSpeakerEnd("", argument);
        } else if (verb == "open") {
            return; // the room is open
        } else if (verb == "tool") {
            // A tool-bar control by its id; "tool state" says what the metronome part shows.
            TLiveRoomToolDialog& bar = display.m_toolBar;
            if (argument == "state") {
                Say("tool beat " + std::to_string(bar.m_currentBeat) + " tempo " +
                    std::to_string(bar.m_tempoSlider.m_hWnd ? bar.m_tempoSlider.GetPos() : -1) + " running " +
                    std::to_string(bar.m_metronomeRunning));
            } else {
                Click(bar, static_cast<UINT>(std::stoul(argument)));
            }
        }
        Say("done " + line);
    }

    std::string m_path;
    TLiveRoomDialog& m_frame;
    std::size_t m_done = 0;
};

// The frame with the command file polled on a timer of its own.
class RunnerFrame : public TLiveRoomDialog {
public:
    std::string commands;
    BOOL OnInitDialog() override
    {
        TLiveRoomDialog::OnInitDialog();
        m_commands = std::make_unique<CommandFile>(commands, *this);
        SetTimer(kCommandTimer, 50);
        CRect pane;
        DisplayArea().Pane().GetWindowRect(&pane);
        Say("room open, pane at " + std::to_string(pane.left) + " " + std::to_string(pane.top) + " " +
            std::to_string(pane.right) + " " + std::to_string(pane.bottom));
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && wParam == kCommandTimer) {
            SayWhereOnce(DisplayArea().m_toolBar.m_start, "start", m_saidStart);
            SayWhereOnce(Header().m_close, "close", m_saidClose);
            if (m_commands)
                m_commands->Poll();
            return 0;
        }
        return TLiveRoomDialog::WindowProc(message, wParam, lParam);
    }

private:
    // Says where a button's centre is on the screen the first time it shows.
    static void SayWhereOnce(CWnd& button, const char* name, bool& said)
    {
        if (said || button.m_hWnd == nullptr || !Kit::IsShowing(button.m_hWnd))
            return;
        said = true;
        CRect r;
        button.GetWindowRect(&r);
        Say(std::string(name) + " at " + std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2));
    }

    static constexpr UINT_PTR kCommandTimer = 77;
    std::unique_ptr<CommandFile> m_commands;
    bool m_saidStart = false;
    bool m_saidClose = false;
};

std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string key = argv[i];
        if (key.rfind("--", 0) != 0)
            continue;
        key = key.substr(2);
        if (key == "answer-boxes" || key == "open-on-command")
            args[key] = "1";
        else if (i + 1 < argc)
            args[key] = argv[++i];
    }
    const std::string password = Environment("MELNO_RUNNER_PASSWORD");
    if (args["user"].empty() || args["room"].empty() || password.empty()) {
        std::fprintf(stderr, "usage: LiveRoomRunner --user NAME --room ROOM --course C --lecturer T --teacher 0|1 "
                             "[--record NAME] [--commands FILE] [--answer-boxes]; password in MELNO_RUNNER_PASSWORD\n");
        return 2;
    }
    OpenLog();
    // The room's side panels show web pages: as in the program, without WebKit's compositing.
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    if (!melno::ui::gtk::Initialize(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    AnsweringProvider answering;
    if (args.count("answer-boxes"))
        melno::ui::DialogService::SetProvider(&answering);
    melno::resources::RegisterProgramResources();

    // What the program's start-up and the hall do before any room.
    if (!CConfigDB::Instance().Open(SettingsDatabasePath().string()))
        Say("settings database not open");
    InstallCaptureServices();
    CXMPPClient& client = CXMPPClient::Instance();
    auto wiring = inclass::InstallInClassRouting(client);
    initffmpeg();
    LiveRoomLinks links = RoomLinks();
    std::int64_t recordingSeconds = -1;
    links.recordingLength = [&](std::int64_t seconds) { recordingSeconds = seconds; };
    SetLiveRoomLinks(links);

    const int port = std::atoi(Environment("MELNO_XMPP_PORT").c_str());
    if (!client.Login(port, args["user"], password, Environment("MELNO_XMPP_DOMAIN"))) {
        Say("login failed");
        return 1;
    }
    if (!Kit::RunUntil([&] { return client.State() == 2; }, 20s)) {
        Say("login timed out");
        return 1;
    }

    // What the lesson page does: the session, the room, the recording's name.
    TRoomSession& session = TRoomSession::Instance();
    const int teacher = std::atoi(args["teacher"].c_str());
    session.EnterLiveRoom(args["room"], args["course"], args["schedule"], args["lecturer"], teacher, args["user"]);
    SetAllowedStreamHosts({session.StreamHost1, session.StreamHost2});
    if (args.count("microphone")) {
        // What the settings page stores for this user: the microphone chosen by name.
        TSysConfig config;
        TSelfConfig self;
        config.Load(self);
        self.CurrentMicName = args["microphone"];
        if (!config.Save(self))
            Say("microphone not stored");
    }
    if (args.count("record")) {
        TCurrentUser::Instance().SetRecordName(args["record"]);
        session.EnterRecording(teacher);
    } else {
        client.EnterRoom(session.GetRoomName());
        Kit::RunUntil([&] { return client.HasRoom(session.GetRoomName()); }, 10s);
    }
    Say("ready");
    if (args.count("open-on-command")) {
        const auto opened = [&] {
            std::ifstream in(args["commands"]);
            std::string first;
            return std::getline(in, first) && first == "open";
        };
        if (!Kit::RunUntil(opened, 120s)) {
            Say("never opened");
            return 1;
        }
    }

    {
        RunnerFrame frame;
        frame.commands = args["commands"];
        frame.DoModal();
        Say("room closed");
    }
    if (recordingSeconds >= 0)
        Say("recording " + std::to_string(recordingSeconds) + " " + TCurrentUser::Instance().RecordName());
    client.Logout();
    closeffmepg();
    CloseLog();
    return 0;
}
