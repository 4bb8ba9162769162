#include "ui/x11/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>
#include <optional>
#include <vector>

namespace melno::ui::x11 {

namespace {

constexpr int kSearchDepth = 3; // root's children, a frame's child, a frame's inner window

// X errors on a trapped connection are recorded instead of ending the process, as Xlib's default
// handler would. The handler is process-wide, so a trap is short and serialised; errors of other
// connections go on to the handler installed before.
std::mutex s_trapMutex;
::Display* s_trapDisplay = nullptr;
int s_trappedError = 0;
XErrorHandler s_previousHandler = nullptr;

int TrapHandler(::Display* display, XErrorEvent* event)
{
    if (display == s_trapDisplay) {
        s_trappedError = event->error_code;
        return 0;
    }
    return s_previousHandler ? s_previousHandler(display, event) : 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(::Display* display)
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
    ::Display* m_display;
    bool m_held = true;
    bool m_ok = false;
};

} // namespace

struct Connection::State {
    ::Display* display = nullptr;
    Atom netWmName = None;
    Atom utf8String = None;
    Atom programFolder = None;
    Atom netWmState = None;
    Atom netWmStateAbove = None;
    Atom wmProtocols = None;
    Atom wmDeleteWindow = None;

    struct Property {
        Atom type = None;
        std::string bytes;
    };

    // A property of format 8, at most kMaxPropertyBytes long; empty when missing or longer.
    std::optional<Property> Read(Window window, Atom name) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, name, 0, kMaxPropertyBytes / 4, False, AnyPropertyType, &type,
                               &format, &count, &remaining, &data)
            != Success)
            return std::nullopt;
        std::optional<Property> property;
        if (data && type != None && format == 8 && remaining == 0)
            property = Property { type, std::string(reinterpret_cast<char*>(data), count) };
        if (data)
            XFree(data);
        return property;
    }

    std::string Title(Window window) const
    {
        if (auto name = Read(window, netWmName); name && name->type == utf8String && !name->bytes.empty())
            return name->bytes;
        auto name = Read(window, XA_WM_NAME);
        if (!name || name->bytes.empty())
            return {};
        if (name->type == utf8String)
            return name->bytes;
        // STRING (Latin-1) or COMPOUND_TEXT: let Xlib convert it.
        XTextProperty text {};
        text.value = reinterpret_cast<unsigned char*>(name->bytes.data());
        text.encoding = name->type;
        text.format = 8;
        text.nitems = name->bytes.size();
        std::string title;
        char** list = nullptr;
        int listCount = 0;
        if (Xutf8TextPropertyToTextList(display, &text, &list, &listCount) >= Success && list) {
            if (listCount > 0 && list[0])
                title = list[0];
            XFreeStringList(list);
        }
        return title;
    }

    bool Matches(Window window, const TopLevelQuery& query) const
    {
        if (!query.wmClass.empty()) {
            auto hint = Read(window, XA_WM_CLASS);
            if (!hint)
                return false;
            // "instance\0class\0"
            const std::string& bytes = hint->bytes;
            std::string instance = bytes.substr(0, bytes.find('\0'));
            std::string className;
            if (instance.size() < bytes.size()) {
                className = bytes.substr(instance.size() + 1);
                className = className.substr(0, className.find('\0'));
            }
            if (query.wmClass != instance && query.wmClass != className)
                return false;
        }
        if (!query.programFolder.empty()) {
            auto folder = Read(window, programFolder);
            if (!folder || folder->bytes != query.programFolder)
                return false;
        }
        return query.title.empty() || Title(window) == query.title;
    }

    bool Send(Window window, XEvent& event)
    {
        ErrorTrap trap(display);
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            return false;
        // No event mask: the event goes to the program that created the window.
        XSendEvent(display, window, False, NoEventMask, &event);
        return trap.Release();
    }
};

std::unique_ptr<Connection> Connection::Open(const std::string& displayName)
{
    ::Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return nullptr;
    auto state = std::make_unique<State>();
    state->display = display;
    state->netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    state->utf8String = XInternAtom(display, "UTF8_STRING", False);
    state->programFolder = XInternAtom(display, kProgramFolderProperty, False);
    state->netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    state->netWmStateAbove = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    state->wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    state->wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    return std::unique_ptr<Connection>(new Connection(std::move(state)));
}

Connection::Connection(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

Connection::~Connection()
{
    XCloseDisplay(m_state->display);
}

WindowId Connection::FindTopLevel(const TopLevelQuery& query)
{
    if (query.wmClass.empty() && query.title.empty() && query.programFolder.empty())
        return 0;
    ::Display* display = m_state->display;
    ErrorTrap trap(display); // a window may vanish while we read it
    // Breadth first, so a client window is found before anything nested inside it.
    std::vector<Window> level { DefaultRootWindow(display) };
    for (int depth = 0; depth < kSearchDepth && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window parent : level) {
            Window root = None, parentOut = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, parent, &root, &parentOut, &children, &count))
                continue;
            next.insert(next.end(), children, children + count);
            if (children)
                XFree(children);
        }
        for (Window window : next) {
            if (m_state->Matches(window, query))
                return window;
        }
        level = std::move(next);
    }
    return 0;
}

std::string Connection::TitleOf(WindowId window)
{
    ErrorTrap trap(m_state->display);
    return m_state->Title(window);
}

bool Connection::Exists(WindowId window)
{
    ErrorTrap trap(m_state->display);
    XWindowAttributes attributes;
    return XGetWindowAttributes(m_state->display, window, &attributes) && trap.Release();
}

bool Connection::SendClientMessage(WindowId window, const std::string& type, const std::array<long, 5>& data)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_state->display, type.c_str(), False);
    event.xclient.format = 32;
    for (size_t i = 0; i < data.size(); ++i)
        event.xclient.data.l[i] = data[i];
    return m_state->Send(window, event);
}

bool Connection::SendKey(WindowId window, unsigned long keysym, unsigned int state)
{
    ::Display* display = m_state->display;
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0)
        return false;
    XEvent event {};
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
    event.xkey.state = state;
    event.xkey.keycode = code;
    event.xkey.same_screen = True;
    event.xkey.type = KeyPress;
    if (!m_state->Send(window, event))
        return false;
    event.xkey.type = KeyRelease;
    return m_state->Send(window, event);
}

bool Connection::RequestClose(WindowId window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = m_state->wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(m_state->wmDeleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    return m_state->Send(window, event);
}

bool Connection::Show(WindowId window, bool keepAbove)
{
    ::Display* display = m_state->display;
    ErrorTrap trap(display);
    XMapRaised(display, window);
    if (keepAbove) {
        XEvent above {};
        above.xclient.type = ClientMessage;
        above.xclient.window = window;
        above.xclient.message_type = m_state->netWmState;
        above.xclient.format = 32;
        above.xclient.data.l[0] = 1; // add
        above.xclient.data.l[1] = static_cast<long>(m_state->netWmStateAbove);
        above.xclient.data.l[3] = 1; // from an application
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &above);
    }
    XClearArea(display, window, 0, 0, 0, 0, True);
    return trap.Release();
}

bool Connection::Withdraw(WindowId window)
{
    ::Display* display = m_state->display;
    ErrorTrap trap(display);
    XWithdrawWindow(display, window, DefaultScreen(display));
    return trap.Release();
}

} // namespace melno::ui::x11
