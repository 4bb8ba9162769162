/*
 * Drives the metronome program through X11. It opens the display connection lazily, looks up a
 * top-level window by title, starts the program when that window is missing and sends commands as
 * client messages. ShowMetronomeWindow finds or starts the window and records it in m_window, and
 * every send goes to that recorded window. Start and Stop therefore reach only a window found
 * earlier, while Beat and Tempo call ShowMetronomeWindow first, with the window hidden. The public
 * methods that lock m_mutex call Connect, SendCommand and ReapStartedProcess with it held.
 */
#include "im/inclass/TMetronomeWindow.h"

#include "im/inclass/HandlerScope.h"
#include "platform/ProgramFolder.h"
#include "runtime/Log.h"
#include "ui/x11/X11Windows.h"

#include <thread>

namespace {

constexpr const char* kTag = "metronome";

} // namespace

TMetronomeWindow::TMetronomeWindow(MetronomeOptions options)
    : m_options(std::move(options))
{
    if (m_options.programPath.empty())
        m_options.programPath = platform::GetProgramFolder() + "Metronome";
}

// A program we started keeps running; it is reaped in the background when it ends.
TMetronomeWindow::~TMetronomeWindow() = default;

bool TMetronomeWindow::Connect()
{
    // The connection is opened once and reused. A failed open leaves it null, so the next call
    // tries again.
    if (m_connection)
        return true;
    m_connection = melno::ui::x11::Connection::Open(m_options.displayName);
    if (!m_connection) {
        LOG_WARN(kTag, "cannot open the X display %s",
                 m_options.displayName.empty() ? "$DISPLAY" : m_options.displayName.c_str());
        return false;
    }
    return true;
}

void TMetronomeWindow::ReapStartedProcess()
{
    if (m_started.IsStarted())
        m_started.WaitFor(std::chrono::milliseconds(0));
}

bool TMetronomeWindow::StartMetronomeProcess(int show)
{
    (void)show; // X11 has no start-up show state: the window is shown or hidden once found.
    // Only the latest started program is tracked, and StartedProcessId reports that one.
    m_started.Detach(); // an earlier one runs on by itself
    if (!m_started.Start(m_options.programPath)) {
        LOG_WARN(kTag, "cannot start %s", m_options.programPath.c_str());
        return false;
    }
    LOG_INFO(kTag, "started %s as process %d", m_options.programPath.c_str(), static_cast<int>(m_started.Id()));
    return true;
}

bool TMetronomeWindow::ShowMetronomeWindow(int show, const std::string& title)
{
    if (inclass::HandlerScope::Active()) {
        LOG_WARN(kTag, "refused inside an in-class message handler: post to the owner's thread instead");
        return false;
    }
    std::lock_guard lock(m_mutex);
    ReapStartedProcess();
    if (!Connect())
        return false;
    // Only the title is matched; the other two query fields stay empty.
    const melno::ui::x11::TopLevelQuery query { "", title, "" };
    unsigned long window = m_connection->FindTopLevel(query);
    if (window == 0) {
        if (!StartMetronomeProcess(show))
            return false;
        // With the default windowWait of 5000 ms and a 10 ms sleep, the loop polls about 500 times
        // before giving up.
        const auto deadline = std::chrono::steady_clock::now() + m_options.windowWait;
        while (window == 0) {
            ReapStartedProcess();
            // The exit check comes before the deadline, so a program that dies early fails at once
            // instead of after the full wait.
            if (!m_started.IsStarted()) {
                LOG_WARN(kTag, "the metronome program ended before showing its window");
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                LOG_WARN(kTag, "no metronome window after %lld ms", static_cast<long long>(m_options.windowWait.count()));
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            window = m_connection->FindTopLevel(query);
        }
    }
    // The window is recorded even when the show or hide below fails, and the call still returns
    // true in that case.
    m_window = window;

    // A non-zero `show` raises and shows the window; zero withdraws it, which hides it.
    bool done = show ? m_connection->Show(window, true) : m_connection->Withdraw(window);
    if (!done)
        LOG_WARN(kTag, "the metronome window went away while being %s", show ? "shown" : "hidden");
    return true;
}

bool TMetronomeWindow::SendCommand(MetronomeCommand command, int first, int second)
{
    if (inclass::HandlerScope::Active()) {
        LOG_WARN(kTag, "command %d refused inside an in-class message handler", static_cast<int>(command));
        return false;
    }
    // m_window is 0 before any window is found and after CloseMetronomeWindow, so the send is
    // refused then.
    if (m_window == 0 || !Connect())
        return false;
    // The client message carries five longs: the command, its two arguments and two zeros of
    // padding.
    if (!m_connection->SendClientMessage(m_window, kMetronomeCommandAtom, { static_cast<long>(command), first, second, 0, 0 })) {
        LOG_WARN(kTag, "the metronome window is gone; command %d not sent", static_cast<int>(command));
        return false;
    }
    return true;
}

bool TMetronomeWindow::SendMetronomeStart()
{
    std::lock_guard lock(m_mutex);
    return SendCommand(MetronomeCommand::Start, 0, 0);
}

bool TMetronomeWindow::SendMetronomeStop()
{
    std::lock_guard lock(m_mutex);
    return SendCommand(MetronomeCommand::Stop, 0, 0);
}

bool TMetronomeWindow::SendMetronomeBeat(int numerator, int denominator)
{
    // ShowMetronomeWindow takes and releases m_mutex itself, and std::mutex is not recursive, so
    // the lock here is taken only after it returns. This call may start the program.
    if (!ShowMetronomeWindow(0, kMetronomeTitle))
        return false;
    std::lock_guard lock(m_mutex);
    return SendCommand(MetronomeCommand::SetBeat, numerator, denominator);
}

bool TMetronomeWindow::SendMetronomeTempo(int bpm)
{
    if (!ShowMetronomeWindow(0, kMetronomeTitle))
        return false;
    std::lock_guard lock(m_mutex);
    return SendCommand(MetronomeCommand::SetTempo, bpm, 0);
}

bool TMetronomeWindow::CloseMetronomeWindow()
{
    std::lock_guard lock(m_mutex);
    if (m_window == 0 || !Connect())
        return false;
    // m_window is cleared before the close request, so later sends are refused even if the request
    // fails.
    const unsigned long window = m_window;
    m_window = 0;
    ReapStartedProcess();
    return m_connection->RequestClose(window);
}

unsigned long TMetronomeWindow::WindowId() const
{
    std::lock_guard lock(m_mutex);
    return m_window;
}

pid_t TMetronomeWindow::StartedProcessId() const
{
    std::lock_guard lock(m_mutex);
    return m_started.Id();
}
