// A top-level window of another program for the X11 window tests: plain Xlib, never mapped unless
// asked. Usage: x11_probe CLASS TITLE FOLDER [--wm-name] [--mapped]
//   TITLE goes into _NET_WM_NAME (UTF-8), or with --wm-name into WM_NAME only (Latin-1 STRING);
//   FOLDER into _MELNO_PROGRAM_FOLDER.
// Prints "ready", then one line per event: "key KEYSYM", "message TYPE L0 L1 L2", "close" (and
// ends), "mapped", "unmapped".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

// Creates a plain Xlib top-level window tagged with a class hint, a title property and a
// program-folder property, then reports what reaches the window as lines on stdout. The window
// stays unmapped unless --mapped is given. Only structure events are selected, so key lines and
// client-message lines come from events sent to the window.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: x11_probe CLASS TITLE FOLDER [--wm-name] [--mapped]\n");
        return 2;
    }
    bool wmNameOnly = false, mapped = false;
    for (int i = 4; i < argc; ++i) {
        wmNameOnly = wmNameOnly || std::strcmp(argv[i], "--wm-name") == 0;
        mapped = mapped || std::strcmp(argv[i], "--mapped") == 0;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_probe: cannot open the display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 120, 80, 0,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    std::string className = argv[1];
    // CLASS Probe yields the instance name probe-Probe, which the window tests also look up.
    std::string instance = "probe-" + className;
    XClassHint hint { instance.data(), className.data() };
    XSetClassHint(display, window, &hint);
    const std::string title = argv[2];
    // Title bytes are written as passed, without the terminating NUL; with --wm-name the type is
    // STRING, so a Latin-1 argument stays Latin-1 bytes.
    if (wmNameOnly) {
        XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    } else {
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    }
    const std::string folder = argv[3];
    XChangeProperty(display, window, XInternAtom(display, "_MELNO_PROGRAM_FOLDER", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(folder.data()), static_cast<int>(folder.size()));
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, StructureNotifyMask);
    if (mapped)
        XMapWindow(display, window);
    // Syncing before ready means every property is already on the server when the test starts
    // searching.
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress) {
            // Index 0 gives the unshifted keysym, printed in decimal, which matches the test's
            // std::to_string(XK_Return).
            std::printf("key %lu\n", XLookupKeysym(&event.xkey, 0));
        } else if (event.type == MapNotify) {
            std::printf("mapped\n");
        } else if (event.type == UnmapNotify) {
            std::printf("unmapped\n");
        } else if (event.type == ClientMessage) {
            // Only a 32-bit message whose first long is WM_DELETE_WINDOW ends the loop; its
            // message type is not checked.
            if (event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
                std::printf("close\n");
                break;
            }
            // Any other message prints its type's atom name, or ? if the lookup fails, followed by
            // its first three longs.
            char* name = XGetAtomName(display, event.xclient.message_type);
            std::printf("message %s %ld %ld %ld\n", name ? name : "?", event.xclient.data.l[0], event.xclient.data.l[1],
                        event.xclient.data.l[2]);
            if (name)
                XFree(name);
        }
        // Each line is flushed at once because another process polls this output.
        std::fflush(stdout);
    }
    std::fflush(stdout);
    XCloseDisplay(display);
    return 0;
}
