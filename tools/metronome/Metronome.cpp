// A stand-in for the metronome program that the live room drives: an X11 window titled
// "音乐节拍器" (in _NET_WM_NAME only, as UTF-8) that prints every command it receives, one line
// "command C A B" each, to standard output and, when MELNO_METRONOME_LOG names a file, appends it
// there too. A command is a client message of type _MELNO_METRONOME_COMMAND, format 32, holding
// three integers: 0 start, 1 stop, 2 beat (numerator, denominator), 3 tempo (beats per minute).
// It plays no sound. Closing the window ends it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Log(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    if (const char* path = std::getenv("MELNO_METRONOME_LOG")) {
        if (FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\n", line);
            std::fclose(file);
        }
    }
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "Metronome: cannot open the display\n");
        return 1;
    }
    const char* title = "音乐节拍器";
    Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom command = XInternAtom(display, "_MELNO_METRONOME_COMMAND", False);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

    int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 240, 120, 0,
                                        BlackPixel(display, screen), WhitePixel(display, screen));
    XChangeProperty(display, window, netWmName, utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
    long pid = getpid();
    XChangeProperty(display, window, netWmPid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XClassHint classHint { const_cast<char*>("Metronome"), const_cast<char*>("Metronome") };
    XSetClassHint(display, window, &classHint);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, ExposureMask | StructureNotifyMask);
    XMapWindow(display, window);
    XFlush(display);
    Log("ready");

    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage)
            continue;
        if (event.xclient.message_type == command && event.xclient.format == 32) {
            char line[96];
            std::snprintf(line, sizeof line, "command %ld %ld %ld", event.xclient.data.l[0], event.xclient.data.l[1],
                          event.xclient.data.l[2]);
            Log(line);
        } else if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
