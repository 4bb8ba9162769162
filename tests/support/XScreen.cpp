/*
 * Drives and reads an X display for tests: it reads root-window pixels, lists and describes
 * top-level windows, waits on conditions and sends fake pointer and key input through XTest. An
 * XScreen either opens its own display by name and closes it on destruction, or borrows one it is
 * given. Every wait goes through the injected Waiter when one is set, else through the shared
 * bounded WaitUntil. Finding a window by query and reading titles use a second connection,
 * m_windows, opened lazily from the display name and dropped before the display closes. Requests
 * about windows that may vanish meanwhile run with X errors ignored.
 */
#include "tests/support/XScreen.h"

#include "tests/support/Stack.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>

namespace melno::test {

namespace {

// The class keeps the display as void*; this turns it back into the Xlib type.
Display* Dpy(void* display)
{
    return static_cast<Display*>(display);
}

// Only the low 24 bits are kept, so the result compares with a 24-bit colour constant whatever the
// pixel's top byte holds.
std::uint32_t Rgb(XImage* image, int x, int y)
{
    return static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
}

// The screen's pixels in the rectangle at (x, y) of `width` by `height`, read at once; empty when
// they cannot be read.
Picture ReadScreen(Display* display, int x, int y, int width, int height)
{
    // The whole rectangle is fetched with one request rather than one request per pixel.
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    Picture picture{width, height, {}};
    // Pixels are stored row by row: the pixel at (column, row) is at row * width + column, e.g.
    // (1, 2) of a 4-wide picture is at 9.
    picture.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            picture.pixels.push_back(Rgb(image, column, row));
    XDestroyImage(image);
    return picture;
}

// Runs `work` with X errors ignored: a window that went meanwhile is an answer, not an X error that
// ends the test.
template<typename Work>
auto IgnoringErrors(Display* display, Work work)
{
    // This sync makes errors of earlier requests reach the previous handler, so only errors caused
    // by `work` are swallowed.
    XSync(display, False);
    auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto result = work();
    // This sync makes the replies and errors of work's requests arrive while the silent handler is
    // still installed; otherwise they could reach the restored handler later.
    XSync(display, False);
    XSetErrorHandler(previous);
    return result;
}

} // namespace

// An empty name passes nullptr, so XOpenDisplay falls back to DISPLAY. When opening fails,
// m_display stays null and the reading methods return their empty results.
XScreen::XScreen(const std::string& displayName, Waiter waiter)
    : m_display(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())), m_owned(true),
      m_waiter(std::move(waiter)), m_displayName(displayName)
{
}

// A borrowed display is never closed here. Its name is kept so that the lazily opened second
// connection reaches the same server.
XScreen::XScreen(void* display, Waiter waiter)
    : m_display(display), m_owned(false), m_waiter(std::move(waiter)),
      m_displayName(display ? DisplayString(Dpy(display)) : "")
{
}

XScreen::~XScreen()
{
    // The second connection goes first, before the display it mirrors is closed.
    m_windows.reset();
    if (m_owned && m_display)
        XCloseDisplay(Dpy(m_display));
}

bool XScreen::Wait(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    return m_waiter ? m_waiter(done, bound) : WaitUntil(done, bound);
}

std::uint32_t XScreen::Pixel(int x, int y)
{
    // 0xFFFFFFFF cannot come from Rgb, which masks to 24 bits, so this failure value never equals
    // a real pixel.
    if (!m_display)
        return 0xFFFFFFFF;
    Display* display = Dpy(m_display);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0xFFFFFFFF;
    std::uint32_t pixel = Rgb(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

bool XScreen::WaitForPixel(int x, int y, std::uint32_t rgb, std::chrono::milliseconds bound)
{
    return Wait([&] { return Pixel(x, y) == rgb; }, bound);
}

bool XScreen::SaveScreenshot(const std::filesystem::path& file, ui::x11::WindowId window)
{
    if (!m_display)
        return false;
    Display* display = Dpy(m_display);
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes {};
    // Window 0 means the whole root window. For a real window, its origin is translated to root
    // coordinates, so the capture holds what the screen shows there, including anything that
    // covers it.
    if (!XGetWindowAttributes(display, window ? window : root, &attributes))
        return false;
    int x = 0, y = 0;
    Window child = 0;
    if (window)
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    const Picture picture = ReadScreen(display, x, y, attributes.width, attributes.height);
    // False when the pixels could not be read or when writing the file fails.
    return !picture.pixels.empty() && WritePicture(file, picture);
}

Picture XScreen::Grab()
{
    if (!m_display)
        return {};
    Display* display = Dpy(m_display);
    return ReadScreen(display, 0, 0, DisplayWidth(display, DefaultScreen(display)),
                      DisplayHeight(display, DefaultScreen(display)));
}

std::optional<XScreen::Area> XScreen::WindowArea(ui::x11::WindowId window)
{
    if (!m_display || !window)
        return std::nullopt;
    Display* display = Dpy(m_display);
    XWindowAttributes attributes {};
    Area area;
    Window child = 0;
    // Both calls share one error-ignoring pass, so a window destroyed between them yields nullopt
    // rather than an X error.
    const bool found = IgnoringErrors(display, [&] {
        return XGetWindowAttributes(display, window, &attributes) &&
               XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &area.x, &area.y, &child);
    });
    if (!found)
        return std::nullopt;
    area.width = attributes.width;
    area.height = attributes.height;
    return area;
}

void XScreen::MoveTo(int x, int y)
{
    // Screen -1 means the current screen. XFlush sends the event without waiting for the server.
    XTestFakeMotionEvent(Dpy(m_display), -1, x, y, CurrentTime);
    XFlush(Dpy(m_display));
}

void XScreen::Press(int x, int y, unsigned button)
{
    XTestFakeMotionEvent(Dpy(m_display), -1, x, y, CurrentTime);
    // The pointer moves first, so the press lands at (x, y).
    XTestFakeButtonEvent(Dpy(m_display), button, True, CurrentTime);
    XFlush(Dpy(m_display));
}

void XScreen::Release(unsigned button)
{
    XTestFakeButtonEvent(Dpy(m_display), button, False, CurrentTime);
    XFlush(Dpy(m_display));
}

void XScreen::Click(int x, int y, unsigned button)
{
    Press(x, y, button);
    Release(button);
}

bool XScreen::ClickIn(ui::x11::WindowId window, int x, int y, unsigned button)
{
    Display* display = Dpy(m_display);
    int screenX = 0, screenY = 0;
    Window child = 0;
    // False when the window's origin cannot be translated to root coordinates.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &screenX, &screenY, &child))
        return false;
    Click(screenX, screenY, button);
    return true;
}

void XScreen::Key(unsigned long keysym, unsigned long modifier)
{
    Display* display = Dpy(m_display);
    // The order is modifier down, key down, key up, modifier up, as a person holding e.g. Shift
    // would type.
    KeyCode modifierCode = modifier ? XKeysymToKeycode(display, modifier) : 0;
    KeyCode code = XKeysymToKeycode(display, keysym);
    if (modifierCode)
        XTestFakeKeyEvent(display, modifierCode, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (modifierCode)
        XTestFakeKeyEvent(display, modifierCode, False, CurrentTime);
    XFlush(display);
}

bool XScreen::WaitForKeyboardAt(int x, int y, std::chrono::milliseconds bound)
{
    if (!m_display)
        return false;
    Display* display = Dpy(m_display);
    const Window root = DefaultRootWindow(display);
    // The root's child holding `window`, or 0 (none, the root, or gone meanwhile).
    auto topLevel = [&](Window window) -> Window {
        // The walk goes up through parents, e.g. focus on a client inside a reparenting frame:
        // client, then frame, whose parent is root, so the frame is returned.
        while (window && window != root && window != PointerRoot) {
            Window parent = 0, top = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, window, &top, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root)
                return window;
            window = parent;
        }
        return 0;
    };
    // Done when keyboard input would go to the top-level under (x, y). With focus PointerRoot that
    // is the window under the pointer; otherwise it is the top-level ancestor of the focus window.
    return Wait([&] {
        return IgnoringErrors(display, [&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(display, &focus, &revert);
            const Window atPoint = TopLevelAt(x, y);
            if (!atPoint)
                return false;
            if (focus == PointerRoot) {
                // Keys go to the window under the pointer.
                Window rootSeen = 0, underPointer = 0;
                int px = 0, py = 0, wx = 0, wy = 0;
                unsigned buttons = 0;
                return XQueryPointer(display, root, &rootSeen, &underPointer, &px, &py, &wx, &wy, &buttons) &&
                       underPointer == atPoint;
            }
            return topLevel(focus) == atPoint;
        });
    }, bound);
}

ui::x11::WindowId XScreen::TopLevelAt(int x, int y)
{
    if (!m_display)
        return 0;
    Display* display = Dpy(m_display);
    const Window root = DefaultRootWindow(display);
    Window child = 0;
    int rx = 0, ry = 0;
    // Translating root to root puts into `child` the topmost mapped child of root that contains
    // the point, or 0 when none does.
    return XTranslateCoordinates(display, root, root, x, y, &rx, &ry, &child) ? child : 0;
}

std::set<ui::x11::WindowId> XScreen::TopLevels()
{
    std::set<ui::x11::WindowId> windows;
    // Override-redirect windows, such as menus and tooltips, are left out.
    for (const TopLevel& top : MappedTopLevels())
        if (!top.overrideRedirect)
            windows.insert(top.window);
    return windows;
}

std::vector<XScreen::TopLevel> XScreen::MappedTopLevels()
{
    std::vector<TopLevel> windows;
    if (!m_display)
        return windows;
    Display* display = Dpy(m_display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // Only direct children of the root window are looked at.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return windows;
    // A window can go between the query and the look at it.
    IgnoringErrors(display, [&] {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes {};
            // IsViewable excludes both unmapped windows and mapped ones with an unmapped ancestor.
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                windows.push_back({children[i], {attributes.x, attributes.y, attributes.width, attributes.height},
                                   attributes.override_redirect != 0});
        }
        return true;
    });
    if (children)
        XFree(children);
    return windows;
}

std::string XScreen::DescribeTopLevels()
{
    if (!m_display)
        return "no display\n";
    // Opened lazily for the titles; when opening fails, each title is printed as "".
    if (!m_windows)
        m_windows = ui::x11::Connection::Open(m_displayName);
    Display* display = Dpy(m_display);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return "no window tree\n";
    std::string text;
    IgnoringErrors(display, [&] {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes {};
            if (!XGetWindowAttributes(display, children[i], &attributes))
                continue;
            const char* state = attributes.map_state == IsViewable     ? "mapped"
                                : attributes.map_state == IsUnviewable ? "unviewable"
                                                                       : "unmapped";
            // A line reads like `0x400001 mapped override 800x600+0+0 "title"`; snprintf cuts
            // anything past 160 bytes.
            char line[160];
            std::snprintf(line, sizeof line, "0x%lx %s%s %dx%d+%d+%d ", children[i], state,
                          attributes.override_redirect ? " override" : "", attributes.width, attributes.height,
                          attributes.x, attributes.y);
            text += line;
            text += "\"" + (m_windows ? m_windows->TitleOf(children[i]) : std::string()) + "\"\n";
        }
        return true;
    });
    if (children)
        XFree(children);
    return text;
}

ui::x11::WindowId XScreen::WaitForTopLevel(const ui::x11::TopLevelQuery& query, std::chrono::milliseconds bound)
{
    if (!m_windows)
        m_windows = ui::x11::Connection::Open(m_displayName);
    if (!m_windows)
        return 0;
    ui::x11::WindowId found = 0;
    // `found` holds the last answer, so it is 0 when the bound runs out.
    Wait([&] { return (found = m_windows->FindTopLevel(query)) != 0; }, bound);
    return found;
}

ui::x11::WindowId XScreen::WaitForNewTopLevel(const std::set<ui::x11::WindowId>& before,
                                              std::chrono::milliseconds bound)
{
    ui::x11::WindowId found = 0;
    Wait(
        [&] {
            // The set is ordered by window id, so the first new id found is returned, not the
            // newest window.
            for (ui::x11::WindowId window : TopLevels()) {
                if (!before.count(window)) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        bound);
    return found;
}

} // namespace melno::test
