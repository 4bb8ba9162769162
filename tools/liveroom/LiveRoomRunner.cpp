// Runs one live room the way the program's start-up and the lesson page do: logs in to the XMPP
// server, joins the lesson room, fills the room session and runs the live-room frame under the GTK
// display until it closes. Lines of a command file steer the room while it runs, so that scripts and
// tests can drive two participants side by side.
//
//   LiveRoomRunner --user NAME --room ROOM --course C --lecturer T --teacher 0|1
//                  [--record NAME] [--commands FILE] [--answer-boxes] [--open-on-command]
//                  [--microphone NAME] [--page-methods] [--hall]
//
// The password comes from MELNO_RUNNER_PASSWORD (never from the command line); the servers come
// from the instance's MELNO_ environment. With --open-on-command the room opens only when the first
// line of the command file is "open", as a person opens it some time after the page joined the room.
// --microphone stores the user's microphone by name, as the settings page does. --page-methods gives
// the room's pages the program's window.external object (the exchange page's score opens the score
// viewer). With --hall the
// program stays after the room closed, as the hall does, until the command file's last line is "quit".
// Commands (one per line, read as they are appended):
//   start            the tool bar's start of the class (or of the recording)
//   end              the tool bar's end ("确定下课？" is answered Yes with --answer-boxes)
//   leave end|away   the title bar's close, answered in the leave box with "确认下课" or "暂时离开"
//   close            the title bar's close (a student's room closes at once)
//   floor STUDENT    gives a student the word; "unfloor STUDENT" takes it back
//   tool ID          clicks the tool bar's control ID (1044 the 3/4 beat, 1041 tempo up, 1057 and
//                    1084 the metronome's start and stop, 1101 the recording's pause)
//   tool state       says "tool beat INDEX tempo BPM running 0|1"
//   volumes          says "volumes loud N mic M level L popups S M", the stored volumes, the meter's
//                    level and whether each pop-up shows, and "thumb X Y" (screen centre of the open
//                    pop-up's thumb) when one shows
//   present FILE     the tool bar's courseware button (1052) with its open dialog answered FILE
//                    (with --answer-boxes)
//   slides [next|previous]  pages the courseware display by its hidden buttons (1068, 1081), then
//                    says "slides COUNTER busy 0|1"
//   where            says "pane now at L T R B", where the media pane is now
//   paints           says "frame paints N", how often the frame has painted
//   score button     says "score button at L T R B", the screen rectangle of the exchange page's
//                    button that shows a score (its element "show"), once the page answers
//   chat TEXT        sends TEXT to the lesson room as the chat page does
//   hand             raises the own hand in the lesson room as the chat page does
//   members          says "member NICK hand 0|1" for each occupant, then "members end"
//   texts            says "text NICK TEXT" for each room text received, then "texts end"
//   restore          the big/small layout with the camera in the small box, not minimised; the
//                    side panels back beside the frame; a paused publication resumed by the tool
//                    bar's pause button
//   layout small-video|small-courseware  the big/small layout with that box small (a student's
//                    layouts stay as they are)
//   windows          says "window NAME exists 0|1 shown 0|1 click X Y ended 0|1" for each modeless
//                    window of the room (the screen centre of a harmless button of it, "-1 -1" while
//                    that is hidden; ended: its OK or Cancel hid it once), for the leave box's buttons while it asks ("leave-end", "leave-away",
//                    "leave-stay"), then for blank parts a person clicks: the cards' pictures
//                    ("teacher-card-title", "student-card-title"), the volume pop-ups' back and
//                    thumb ("speaker-back", "speaker-slider", "microphone-back", ...), the side
//                    panels' headers ("chat-title", "exchange", "exchange-header") and the chat
//                    page ("chat-page"); then "windows end"
// Output lines: "ready", "room open, pane at L T R B area at L T R B" (screen: the media pane and the
// display area), "start at X Y" and "close at X Y" (screen points of the tool bar's start and the
// title bar's close, once they show), "volume at SX SY MX MY" (the speaker and microphone panels'
// centres) and "meter at L T R B" once the tool bar shows them, "started", "box <text>", "room closed", "recording <seconds>",
// "logged out", "logged in again".
// A lost XMPP login is renewed every 5 s and the lesson room entered again, as the hall and its chat
// panel do.
#include "Capture/rtmp/StreamHosts.h"
#include "av/liveplay/LivePlay.h"
#include "classroom/answercard/AnswerCardController.h"
#include "classroom/answercard/AnswerCardDialogs.h"
#include "classroom/chat/ChatPanels.h"
#include "classroom/liveroom/TLiveRoomDialog.h"
#include "classroom/score/COpernHostDlg.h"
#include "classroom/volume/VolumePanels.h"
#include "im/inclass/InClassSenders.h"
#include "im/inclass/XmppInClass.h"
#include "im/xmpp/CXMPPClient.h"
#include "resources/ProgramResources.h"
#include "shell/external/CCorvaneApp.h"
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

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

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
    // The file a command set for the next open dialog, once.
    std::optional<std::wstring> ShowFileDialog(const melno::ui::FileDialogRequest&) override
    {
        Say("file dialog");
        return std::exchange(nextFile, std::nullopt);
    }
    UINT ShowPopupMenu(const melno::ui::PopupMenuRequest&) override { return 0; }
    std::optional<std::wstring> nextFile;
};

AnsweringProvider g_answering;
// The frame's paints so far.
int g_framePaints = 0;

// The teacher's leave box while it shows; by its class, since the score viewer's praise button has
// the id of the box's "暂时离开".
HWND FindLeaveBox()
{
    for (HWND top : Kit::TopLevelWindows()) {
        CWnd* w = CWnd::FromHandle(top);
        if (dynamic_cast<TTeacherLeave*>(w) != nullptr && w->IsWindowVisible())
            return top;
    }
    return nullptr;
}

void Click(CWnd& window, UINT id) { window.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// Whether input the X server sent before now (the keys and clicks a test made before its command)
// still waits to be handled: a round trip to the server, then a look at the events queued.
bool InputPending()
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return false;
    gdk_display_sync(display);
    return gdk_events_pending();
}

// The commands that report what the room shows: they wait for the input sent before them.
bool LooksAtTheRoom(const std::string& line) { return line.rfind("windows", 0) == 0 || line.rfind("paints", 0) == 0; }

// Reads the command file's new lines on the UI thread.
class CommandFile {
public:
    CommandFile(std::string path, TLiveRoomDialog& frame) : m_path(std::move(path)), m_frame(frame) {}

    void Poll()
    {
        if (m_path.empty())
            return;
        // The file only grows: one look at its size spares reading it again every tick.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(m_path, error);
        if (error || size == m_size)
            return;
        m_size = size;
        std::ifstream in(m_path);
        std::string line;
        std::size_t index = 0;
        while (std::getline(in, line)) {
            if (index++ < m_done)
                continue;
            // Input still pending is handled by the loop that runs this tick's timer before the
            // command runs at a later tick; never by a loop nested here, for a command may run
            // inside a modal box's loop, and a click handled in a nested loop would end the box
            // under it. Bounded: after kInputWaitTicks the command runs all the same.
            if (LooksAtTheRoom(line) && m_inputWaits < kInputWaitTicks && InputPending()) {
                ++m_inputWaits;
                m_size = 0; // read again at the next tick
                return;
            }
            m_inputWaits = 0;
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
                if (!Kit::RunUntil([] { return FindLeaveBox() != nullptr; }, 5s))
                    return;
                Click(*CWnd::FromHandle(FindLeaveBox()), answer);
            });
            Click(m_frame.Header(), melno::resources::IDC_HEADER_CLOSE);
        } else if (verb == "close") {
            Click(m_frame.Header(), melno::resources::IDC_HEADER_CLOSE);
        } else if (verb == "floor") {
            SendStudentSpeakerStart("", argument);
        } else if (verb == "unfloor") {
            SendStudentSpeakerEnd("", argument);
        } else if (verb == "volumes") {
            TSysConfig config;
            VolumePanels* volume = display.m_toolBar.m_volume.get();
            auto shows = [](TVolumeButtonDialog* panel) { return panel != nullptr && panel->IsPopupVisible(); };
            Say("volumes loud " + std::to_string(config.GetLoudVol()) + " mic " + std::to_string(config.GetMicVol()) +
                " level " + std::to_string(volume ? volume->Meter().Level() : -1) + " popups " +
                std::to_string(volume && shows(volume->SpeakerPanel())) + " " +
                std::to_string(volume && shows(volume->MicrophonePanel())));
            for (TVolumeButtonDialog* panel : {volume ? volume->SpeakerPanel() : nullptr,
                                               volume ? volume->MicrophonePanel() : nullptr}) {
                if (!shows(panel))
                    continue;
                CRect thumb;
                panel->Popup()->m_slider->m_thumb->GetWindowRect(&thumb);
                Say("thumb " + std::to_string((thumb.left + thumb.right) / 2) + " " +
                    std::to_string((thumb.top + thumb.bottom) / 2));
            }
        } else if (verb == "where") {
            // Where the media pane is now (the display area's layouts move it).
            CRect pane;
            display.Pane().GetWindowRect(&pane);
            Say("pane now at " + std::to_string(pane.left) + " " + std::to_string(pane.top) + " " +
                std::to_string(pane.right) + " " + std::to_string(pane.bottom));
        } else if (verb == "score") {
            SayScoreButton();
        } else if (verb == "open") {
            return; // the room is open
        } else if (verb == "present") {
            g_answering.nextFile = melno::ui::FromUtf8(line.substr(line.find(' ') + 1));
            Click(display.m_toolBar, melno::resources::IDC_TOOL_SWITCH_COURSEWARE);
        } else if (verb == "slides") {
            TCourseDisplayDialog& slides = display.m_courseBox.Display();
            if (argument == "next" || argument == "previous")
                Click(slides, argument == "next" ? melno::resources::IDC_COURSE_NEXT : melno::resources::IDC_COURSE_PREVIOUS);
            Say("slides " + melno::ui::ToUtf8(slides.CounterText()) + " busy " + std::to_string(slides.IsBusy()));
        } else if (verb == "chat") {
            const std::string text = line.size() > 5 ? line.substr(5) : std::string();
            CXMPPClient::Instance().SendRoomText(TRoomSession::Instance().GetRoomName(), text);
        } else if (verb == "hand") {
            SendHandRaised(TRoomSession::Instance().GetRoomName(), CXMPPClient::Instance().GetOwnJid());
        } else if (verb == "members") {
            std::vector<TRoomMember> members;
            CXMPPClient::Instance().GetRoomMembers(TRoomSession::Instance().GetRoomName(), members);
            for (const TRoomMember& m : members)
                Say("member " + m.nick + " hand " + std::to_string(m.handRaised ? 1 : 0));
            Say("members end");
        } else if (verb == "texts") {
            std::vector<TRoomMessage> texts;
            CXMPPClient::Instance().GetRoomMessages(TRoomSession::Instance().GetRoomName(), texts);
            for (const TRoomMessage& m : texts)
                if (m.notOwn)
                    Say("text " + m.nick + " " + m.text);
            Say("texts end");
        } else if (verb == "restore") {
            // The big/small layout with the camera small and whole, as the strips' maximise and the
            // layout switcher give it.
            for (TVideoCourseBoxHeaderDialog* strip : {&display.m_videoBox.m_header, &display.m_courseBox.m_header})
                if (strip->m_videoMinimised != 0 || strip->m_courseMinimised != 0)
                    strip->OnMaximise();
            display.SetDisplayMode(1, true);
            // The side panels back beside the frame (a person may have dragged them over it).
            m_frame.LayoutChildren();
            // A publication paused by the tool bar's pause goes on through the same button.
            if (!TLiveRoomToolDialog::PauseShown())
                Click(display.m_toolBar, melno::resources::IDC_TOOL_RECORD_PAUSE);
        } else if (verb == "layout") {
            // The big/small layout with the named box small, where its strip shows.
            display.SetDisplayMode(1, argument == "small-video");
        } else if (verb == "paints") {
            Say("frame paints " + std::to_string(g_framePaints));
        } else if (verb == "windows") {
            SayWindows(display);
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

    // Asks the exchange page where its score button is; the answer comes on the UI thread.
    void SayScoreButton()
    {
        auto* page = dynamic_cast<TExchangeDialog*>(&m_frame.ExchangePage());
        WebKitWebView* view = page ? page->m_browser.WebView() : nullptr;
        if (view == nullptr) {
            Say("score button none");
            return;
        }
        CRect browser;
        page->m_browser.GetWindowRect(&browser);
        auto* origin = new CPoint(browser.TopLeft());
        static constexpr char kScript[] =
            "(function () { const r = document.getElementById('show').getBoundingClientRect();"
            " return [r.left, r.top, r.right, r.bottom].map(Math.round).join(' '); })()";
        webkit_web_view_evaluate_javascript(
            view, kScript, -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<CPoint> at(static_cast<CPoint*>(data));
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                int l = 0, t = 0, r = 0, b = 0;
                char* text = value ? jsc_value_to_string(value) : nullptr;
                if (text != nullptr && std::sscanf(text, "%d %d %d %d", &l, &t, &r, &b) == 4)
                    Say("score button at " + std::to_string(at->x + l) + " " + std::to_string(at->y + t) + " " +
                        std::to_string(at->x + r) + " " + std::to_string(at->y + b));
                else
                    Say("score button none");
                g_free(text);
                if (value)
                    g_object_unref(value);
            },
            origin);
    }

    // Each modeless window of the room with a button of it whose click changes nothing for good.
    void SayWindows(TPlayDispalyDialog& display)
    {
        // `at`: a screen point of the window's own (a blank part of it), when it shows there.
        auto sayAt = [](const std::string& name, CWnd* window, std::optional<CPoint> at) {
            const bool exists = window != nullptr && window->m_hWnd != nullptr && ::IsWindow(window->m_hWnd);
            const bool shown = exists && Kit::IsShowing(window->m_hWnd);
            const std::string click =
                exists && at ? std::to_string(at->x) + " " + std::to_string(at->y) : std::string("-1 -1");
            // A modeless dialog ended by its OK or Cancel hides, and its owner may show it again at once.
            auto* dialog = dynamic_cast<CDialog*>(window);
            const bool ended = exists && dialog != nullptr && dialog->EndRequested();
            Say("window " + name + " exists " + std::to_string(exists) + " shown " + std::to_string(shown) + " click " +
                click + " ended " + std::to_string(ended));
        };
        auto say = [&sayAt](const std::string& name, CWnd* window, CWnd* button) {
            std::optional<CPoint> at;
            if (button != nullptr && button->m_hWnd != nullptr && Kit::IsShowing(button->m_hWnd)) {
                CRect r;
                button->GetWindowRect(&r);
                at = CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            }
            sayAt(name, window, at);
        };
        // The point `offset` from the window's top-left corner on the screen, while it shows.
        auto inside = [](CWnd* window, CPoint offset) -> std::optional<CPoint> {
            if (window == nullptr || window->m_hWnd == nullptr || !Kit::IsShowing(window->m_hWnd))
                return std::nullopt;
            CRect r;
            window->GetWindowRect(&r);
            return r.TopLeft() + offset;
        };
        TLiveRoomToolDialog& bar = display.m_toolBar;
        say("toolbar", &bar, &bar.m_currentBeatPicture);
        say("header", &m_frame.Header(), &m_frame.Header().m_information);
        auto* chat = dynamic_cast<TChatDialog*>(&m_frame.ChatPanel());
        say("chat", chat, chat ? &chat->m_header.m_discussion : nullptr);
        say("chat-header", chat ? &chat->m_header : nullptr, chat ? &chat->m_header.m_discussion : nullptr);
        VolumePanels* volume = bar.m_volume.get();
        TVolumeButtonDialog* speaker = volume ? volume->SpeakerPanel() : nullptr;
        TVolumeButtonDialog* microphone = volume ? volume->MicrophonePanel() : nullptr;
        say("speaker", speaker, speaker ? &speaker->m_normalButton : nullptr);
        say("microphone", microphone, microphone ? &microphone->m_normalButton : nullptr);
        // A strip shows its minimise or its maximise button, by whether its box is shrunk.
        auto stripButton = [](TVideoCourseBoxHeaderDialog& strip) -> CWnd* {
            return strip.m_minButton.m_hWnd && Kit::IsShowing(strip.m_minButton.m_hWnd) ? &strip.m_minButton
                                                                                         : &strip.m_maxButton;
        };
        say("display", &display, stripButton(display.m_videoBox.m_header));
        say("video-box", &display.m_videoBox, stripButton(display.m_videoBox.m_header));
        say("video-strip", &display.m_videoBox.m_header, stripButton(display.m_videoBox.m_header));
        say("course-box", &display.m_courseBox, stripButton(display.m_courseBox.m_header));
        say("swap", &display.m_swapButton, &display.m_swapButton.m_swapButton);
        // The switcher offers the layout that is not current: the one of its buttons that shows.
        TLDragToolDialog& switcher = display.m_modeSwitcher;
        say("switcher", &switcher,
            switcher.m_sideBySideButton.m_hWnd && Kit::IsShowing(switcher.m_sideBySideButton.m_hWnd)
                ? static_cast<CWnd*>(&switcher.m_sideBySideButton)
                : &switcher.m_bigSmallButton);
        // The teacher's leave box while it asks: its three buttons.
        if (HWND box = FindLeaveBox()) {
            CWnd* leave = CWnd::FromHandle(box);
            say("leave-end", leave, leave->GetDlgItem(int(melno::resources::IDC_LEAVE_END_CLASS)));
            say("leave-away", leave, leave->GetDlgItem(int(melno::resources::IDC_LEAVE_AWAY)));
            say("leave-stay", leave, leave->GetDlgItem(int(melno::resources::IDC_LEAVE_CLOSE)));
        }
        AnswerCardController& cards = AnswerCardController::Instance();
        for (auto [name, plate] : {std::pair{"teacher-card", cards.TeacherPlate()}, std::pair{"student-card", cards.StudentPlate()}}) {
            AnswerCardDlgBase* card = plate ? plate->Card() : nullptr;
            say(name, plate, card ? card->m_options[1].get() : nullptr);
        }
        // What a person also clicks before a key: a card's picture right of its title, where the
        // card itself is drawn in its key colour; a volume pop-up's picture above the groove and its
        // thumb; the chat and exchange headers' blank part (the panel then has the keys); the chat
        // page's blank lower part (its web view has them).
        for (auto [name, plate] : {std::pair{"teacher-card-title", cards.TeacherPlate()},
                                   std::pair{"student-card-title", cards.StudentPlate()}})
            sayAt(name, plate, inside(plate ? plate->Card() : nullptr, CPoint(200, 25)));
        for (auto [name, panel] : {std::pair{"speaker", speaker}, std::pair{"microphone", microphone}}) {
            TVolumeControlBackDialog* back = panel ? panel->Popup() : nullptr;
            TVolumeControlDialog* slider = back ? back->m_slider.get() : nullptr;
            sayAt(name + std::string("-back"), back, inside(back, CPoint(8, 6)));
            say(name + std::string("-slider"), slider, slider ? slider->m_thumb.get() : nullptr);
        }
        if (chat != nullptr) {
            CRect page;
            chat->m_browser.GetWindowRect(&page);
            sayAt("chat-title", chat, inside(&chat->m_header, CPoint(130, 20)));
            sayAt("chat-page", chat, inside(&chat->m_browser, CPoint(150, page.Height() - 30)));
        }
        auto* exchange = dynamic_cast<TExchangeDialog*>(&m_frame.ExchangePage());
        // The exchange page lies partly past the screen's left edge: its header's blank part on it.
        std::optional<CPoint> exchangeTitle;
        if (exchange != nullptr && exchange->m_header.m_hWnd && Kit::IsShowing(exchange->m_header.m_hWnd)) {
            CRect header;
            exchange->m_header.GetWindowRect(&header);
            exchangeTitle = CPoint((std::max(0, int(header.left)) + header.right - chat::kHideButtonWidth) / 2,
                                   (header.top + header.bottom) / 2);
        }
        sayAt("exchange", exchange, exchangeTitle);
        sayAt("exchange-header", exchange ? &exchange->m_header : nullptr, exchangeTitle);
        Say("windows end");
    }

    std::string m_path;
    TLiveRoomDialog& m_frame;
    std::size_t m_done = 0;
    std::uintmax_t m_size = 0;
    // Ticks a command that looks at the room has waited for pending input (see Poll).
    int m_inputWaits = 0;
    static constexpr int kInputWaitTicks = 40;
};

// The frame with the command file polled on a timer of its own.
class RunnerFrame : public TLiveRoomDialog {
public:
    std::string commands;
    std::function<void()> relogin;
    BOOL OnInitDialog() override
    {
        TLiveRoomDialog::OnInitDialog();
        m_commands = std::make_unique<CommandFile>(commands, *this);
        SetTimer(kCommandTimer, 50);
        CRect pane, area;
        DisplayArea().Pane().GetWindowRect(&pane);
        DisplayArea().GetWindowRect(&area);
        Say("room open, pane at " + std::to_string(pane.left) + " " + std::to_string(pane.top) + " " +
            std::to_string(pane.right) + " " + std::to_string(pane.bottom) + " area at " +
            std::to_string(area.left) + " " + std::to_string(area.top) + " " + std::to_string(area.right) + " " +
            std::to_string(area.bottom));
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT)
            ++g_framePaints;
        if (message == WM_TIMER && wParam == kCommandTimer) {
            SayWhereOnce(DisplayArea().m_toolBar.m_start, "start", m_saidStart);
            SayWhereOnce(Header().m_close, "close", m_saidClose);
            SayVolumeOnce();
            if (m_commands)
                m_commands->Poll();
            if (relogin)
                relogin();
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

    // Says where the volume panels and the meter are once the tool bar shows them.
    void SayVolumeOnce()
    {
        VolumePanels* volume = DisplayArea().m_toolBar.m_volume.get();
        if (m_saidVolume || volume == nullptr || volume->SpeakerPanel() == nullptr ||
            volume->MicrophonePanel() == nullptr || !Kit::IsShowing(volume->SpeakerPanel()->m_hWnd) ||
            !Kit::IsShowing(volume->Meter().m_hWnd))
            return;
        m_saidVolume = true;
        CRect speaker, microphone, meter;
        volume->SpeakerPanel()->GetWindowRect(&speaker);
        volume->MicrophonePanel()->GetWindowRect(&microphone);
        volume->Meter().GetWindowRect(&meter);
        auto centre = [](const CRect& r) {
            return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
        };
        Say("volume at " + centre(speaker) + " " + centre(microphone));
        Say("meter at " + std::to_string(meter.left) + " " + std::to_string(meter.top) + " " +
            std::to_string(meter.right) + " " + std::to_string(meter.bottom));
    }

    static constexpr UINT_PTR kCommandTimer = 77;
    std::unique_ptr<CommandFile> m_commands;
    bool m_saidStart = false;
    bool m_saidClose = false;
    bool m_saidVolume = false;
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
        if (key == "answer-boxes" || key == "open-on-command" || key == "page-methods" || key == "hall")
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
    if (args.count("answer-boxes"))
        melno::ui::DialogService::SetProvider(&g_answering);
    melno::resources::RegisterProgramResources();

    // What the program's start-up and the hall do before any room.
    if (!CConfigDB::Instance().Open(SettingsDatabasePath().string()))
        Say("settings database not open");
    InstallCaptureServices();
    CXMPPClient& client = CXMPPClient::Instance();
    auto wiring = inclass::InstallInClassRouting(client);
    initffmpeg();
    melno::score::InstallScoreViewer();
    std::optional<CCorvaneApp> app;
    if (args.count("page-methods"))
        app.emplace();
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
        // What the hall's re-login timer and the chat panel's re-join do after a lost connection.
        bool lost = false;
        auto lastTry = std::chrono::steady_clock::now();
        frame.relogin = [&] {
            const int state = client.State();
            if (state == 2 && lost) {
                lost = false;
                client.EnterRoom(session.GetRoomName());
                Say("logged in again");
            } else if (state == 0 && !lost) {
                lost = true;
                lastTry = std::chrono::steady_clock::now();
                Say("logged out");
            } else if (state == 0 && std::chrono::steady_clock::now() - lastTry >= 5s) {
                lastTry = std::chrono::steady_clock::now();
                client.Login(port, args["user"], password, Environment("MELNO_XMPP_DOMAIN"));
            }
        };
        frame.DoModal();
        Say("room closed");
    }
    if (args.count("hall")) {
        const auto quit = [&] {
            std::ifstream in(args["commands"]);
            std::string line, last;
            while (std::getline(in, line))
                last = line;
            return last == "quit";
        };
        Kit::RunUntil(quit, 120s);
    }
    // The score viewer's windows go while the window kit still runs.
    melno::score::ShutdownScoreViewer();
    if (recordingSeconds >= 0)
        Say("recording " + std::to_string(recordingSeconds) + " " + TCurrentUser::Instance().RecordName());
    client.Logout();
    closeffmepg();
    CloseLog();
    return 0;
}
