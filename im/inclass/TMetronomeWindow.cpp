#include "im/inclass/TMetronomeWindow.h"

#include "im/inclass/HandlerScope.h"
#include "platform/ProgramFolder.h"
#include "runtime/Log.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kTag = "metronome";
constexpr int kSearchDepth = 3; // root's children, a frame's child, a frame's inner window

// X errors on our connection (a window that went away) are recorded instead of ending the
// process, as Xlib's default handler would. The trap is process-wide while held, so it is short
// and serialised; errors of other connections go to the handler that was installed before.
std::mutex s_trapMutex;
Display* s_trapDisplay = nullptr;
int s_trappedError = 0;
XErrorHandler s_previousHandler = nullptr;

int TrapHandler(Display* display, XErrorEvent* event)
{
    if (display == s_trapDisplay) {
        s_trappedError = event->error_code;
        return 0;
    }
    return s_previousHandler ? s_previousHandler(display, event) : 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display)
        : m_lock(s_trapMutex)
        , m_display(display)
    {
        s_trapDisplay = display;
        s_trappedError = 0;
        s_previousHandler = XSetErrorHandler(TrapHandler);
    }
    ~ErrorTrap() { Release(); }
    // Waits for the server to answer everything sent so far; true when nothing failed.
    bool Release()
    {
        if (!m_held)
            return m_ok;
        XSync(m_display, False);
        m_ok = s_trappedError == 0;
        XSetErrorHandler(s_previousHandler);
        s_trapDisplay = nullptr;
        m_held = false;
        m_lock.unlock();
        return m_ok;
    }

private:
    std::unique_lock<std::mutex> m_lock;
    Display* m_display;
    bool m_held = true;
    bool m_ok = false;
};

} // namespace

struct TMetronomeWindow::Connection {
    Display* display = nullptr;
    Atom netWmName = None;
    Atom utf8String = None;
    Atom command = None;
    Atom netWmState = None;
    Atom netWmStateAbove = None;

    std::string TitleOf(Window window) const
    {
        std::string title;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8String, &type, &format, &count,
                               &remaining, &data) == Success
            && data) {
            if (type == utf8String && format == 8)
                title.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        if (!title.empty())
            return title;
        XTextProperty property {};
        if (XGetWMName(display, window, &property) && property.value) {
            char** list = nullptr;
            int listCount = 0;
            if (Xutf8TextPropertyToTextList(display, &property, &list, &listCount) >= Success && list) {
                if (listCount > 0 && list[0])
                    title = list[0];
                XFreeStringList(list);
            }
            XFree(property.value);
        }
        return title;
    }

    // Breadth first, so a client window is found before anything nested inside it.
    Window Find(const std::string& title) const
    {
        std::vector<Window> level { DefaultRootWindow(display) };
        for (int depth = 0; depth < kSearchDepth && !level.empty(); ++depth) {
            std::vector<Window> next;
            for (Window parent : level) {
                Window root = None, parentOut = None;
                Window* children = nullptr;
                unsigned int count = 0;
                if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
                    continue;
                for (unsigned int i = 0; i < count; ++i)
                    next.push_back(children[i]);
                if (children)
                    XFree(children);
            }
            for (Window window : next) {
                if (TitleOf(window) == title)
                    return window;
            }
            level = std::move(next);
        }
        return None;
    }
};

TMetronomeWindow::TMetronomeWindow(MetronomeOptions options)
    : m_options(std::move(options))
{
    if (m_options.programPath.empty())
        m_options.programPath = platform::GetProgramFolder() + "Metronome";
}

TMetronomeWindow::~TMetronomeWindow()
{
    std::lock_guard lock(m_mutex);
    ReapStartedProcess();
    if (m_connection) {
        XCloseDisplay(m_connection->display);
        delete m_connection;
    }
}

bool TMetronomeWindow::Connect()
{
    if (m_connection)
        return true;
    const char* name = m_options.displayName.empty() ? nullptr : m_options.displayName.c_str();
    Display* display = XOpenDisplay(name);
    if (!display) {
        LOG_WARN(kTag, "cannot open the X display %s", name ? name : "$DISPLAY");
        return false;
    }
    m_connection = new Connection;
    m_connection->display = display;
    m_connection->netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    m_connection->utf8String = XInternAtom(display, "UTF8_STRING", False);
    m_connection->command = XInternAtom(display, kMetronomeCommandAtom, False);
    m_connection->netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    m_connection->netWmStateAbove = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    return true;
}

void TMetronomeWindow::ReapStartedProcess()
{
    if (m_startedPid > 0 && waitpid(m_startedPid, nullptr, WNOHANG) == m_startedPid)
        m_startedPid = -1;
}

bool TMetronomeWindow::StartMetronomeProcess(int show)
{
    (void)show; // X11 has no start-up show state: the window is shown or hidden once found.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string path = m_options.programPath;
    char* argv[] = { path.data(), nullptr };
    pid_t pid = -1;
    int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        LOG_WARN(kTag, "cannot start %s (error %d)", path.c_str(), error);
        return false;
    }
    m_startedPid = pid;
    LOG_INFO(kTag, "started %s as process %d", path.c_str(), static_cast<int>(pid));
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
    Display* display = m_connection->display;
    auto find = [&] {
        ErrorTrap trap(display); // a window may vanish while we read it
        return m_connection->Find(title);
    };
    Window window = find();
    if (window == None) {
        if (!StartMetronomeProcess(show))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + m_options.windowWait;
        while (window == None) {
            ReapStartedProcess();
            if (m_startedPid < 0) {
                LOG_WARN(kTag, "the metronome program ended before showing its window");
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                LOG_WARN(kTag, "no metronome window after %lld ms", static_cast<long long>(m_options.windowWait.count()));
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            window = find();
        }
    }
    m_window = window;

    ErrorTrap trap(display);
    if (show) {
        XMapRaised(display, window);
        XEvent above {};
        above.xclient.type = ClientMessage;
        above.xclient.window = window;
        above.xclient.message_type = m_connection->netWmState;
        above.xclient.format = 32;
        above.xclient.data.l[0] = 1; // add
        above.xclient.data.l[1] = static_cast<long>(m_connection->netWmStateAbove);
        above.xclient.data.l[3] = 1; // from an application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &above);
        XClearArea(display, window, 0, 0, 0, 0, True);
    } else {
        XWithdrawWindow(display, window, DefaultScreen(display));
    }
    if (!trap.Release())
        LOG_WARN(kTag, "the metronome window went away while being %s", show ? "shown" : "hidden");
    return true;
}

bool TMetronomeWindow::SendCommand(MetronomeCommand command, int first, int second)
{
    if (inclass::HandlerScope::Active()) {
        LOG_WARN(kTag, "command %d refused inside an in-class message handler", static_cast<int>(command));
        return false;
    }
    if (m_window == 0 || !Connect())
        return false;
    Display* display = m_connection->display;
    ErrorTrap trap(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, m_window, &attributes)) {
        trap.Release();
        LOG_WARN(kTag, "the metronome window is gone; command %d not sent", static_cast<int>(command));
        return false;
    }
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = m_connection->command;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(command);
    event.xclient.data.l[1] = first;
    event.xclient.data.l[2] = second;
    XSendEvent(display, m_window, False, NoEventMask, &event);
    if (!trap.Release()) {
        LOG_WARN(kTag, "command %d did not reach the metronome window", static_cast<int>(command));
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

unsigned long TMetronomeWindow::WindowId() const
{
    std::lock_guard lock(m_mutex);
    return m_window;
}

pid_t TMetronomeWindow::StartedProcessId() const
{
    std::lock_guard lock(m_mutex);
    return m_startedPid;
}
