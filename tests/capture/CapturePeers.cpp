/*
 * Connects this process to the test stack's X and sound servers and builds the peers the capture
 * tests record from. ToneSinks runs pactl to load a sine into the stack's sink and to add a second
 * null sink. It then starts a low-latency parec on each monitor; those listeners live in
 * m_listeners until the ToneSinks is destroyed. TestWindow owns its own X connection and window,
 * and its constructor and Resize both wait through one event loop bounded by kBound.
 */
#include "tests/capture/CapturePeers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdlib>

namespace melno::capturetest {

using namespace std::chrono_literals;

constexpr auto kBound = 10s;

void UseDisplay(const melno::test::Xvfb& xvfb) { setenv("DISPLAY", xvfb.Display().c_str(), 1); }

void UseSoundServer(const melno::test::PulseNull& pulse) {
  for (const auto& [key, value] : pulse.ClientEnvironment()) setenv(key.c_str(), value.c_str(), 1);
}

std::unique_ptr<melno::test::Process> PromptListener(const melno::test::PulseNull& pulse, const std::string& source) {
  return std::make_unique<melno::test::Process>(
      std::vector<std::string>{"parec", "--latency-msec=20", "-d", source, "/dev/null"}, pulse.ClientEnvironment());
}

ToneSinks::ToneSinks(const melno::test::PulseNull& pulse)
    : m_toneSink(pulse.SinkName()), m_toneSource(pulse.MonitorSource()) {
  auto environment = pulse.ClientEnvironment();
  auto run = [&](std::vector<std::string> argv) {
    return melno::test::RunCommand(argv, kBound, environment).exitCode == 0;
  };
  // The silent sink loads only if the sine did, and listeners start only when both succeeded, so a
  // false Ok leaves no listeners running. The silent sink's description is set to its own name, so
  // its monitor is listed under the name SilentMicrophone builds.
  m_ok = run({"pactl", "load-module", "module-sine", "sink=" + m_toneSink, "frequency=" + std::to_string(kToneHz)}) &&
         run({"pactl", "load-module", "module-null-sink", std::string("sink_name=") + kSilentSink,
              std::string("sink_properties=device.description=") + kSilentSink});
  if (!m_ok) return;
  for (const std::string& source : {ToneSource(), SilentSource()}) m_listeners.push_back(PromptListener(pulse, source));
}

TestWindow::TestWindow(int x, int y, int width, int height, std::uint32_t rgb, const std::string& title,
                       std::uint32_t pid) {
  Display* display = XOpenDisplay(nullptr);
  // Without a display the object stays empty: m_display is null, Ok is false and the destructor
  // does nothing.
  if (!display) return;
  m_display = display;
  int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, unsigned(width), unsigned(height), 0,
                                      0, rgb);
  XStoreName(display, window, title.c_str());
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  if (pid) {
    // Xlib takes format-32 property data as an array of C long, so the pid is widened to unsigned
    // long before its address is passed.
    unsigned long value = pid;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  }
  // Structure events are selected before mapping so the MapNotify cannot be missed; m_window is
  // set only if that event arrives within kBound.
  XSelectInput(display, window, StructureNotifyMask);
  XMapRaised(display, window);
  if (WaitFor(MapNotify)) m_window = window;
}

TestWindow::~TestWindow() {
  if (!m_display) return;
  if (m_window) XDestroyWindow(static_cast<Display*>(m_display), m_window);
  XCloseDisplay(static_cast<Display*>(m_display));
}

// Drains queued events, discarding any of other types, and returns at the first match after an
// XSync. Otherwise it polls the connection's socket for whatever remains of the deadline, and
// returns false once nothing remains.
bool TestWindow::WaitFor(int eventType) {
  Display* display = static_cast<Display*>(m_display);
  XFlush(display);
  auto deadline = std::chrono::steady_clock::now() + kBound;
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == eventType) {
        XSync(display, False);
        return true;
      }
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd pfd{ConnectionNumber(display), POLLIN, 0};
    poll(&pfd, 1, int(left.count()));
  }
}

bool TestWindow::Resize(int width, int height) {
  XResizeWindow(static_cast<Display*>(m_display), m_window, unsigned(width), unsigned(height));
  return WaitFor(ConfigureNotify);
}

void TestWindow::PointerAt(int x, int y) {
  Display* display = static_cast<Display*>(m_display);
  // With a destination window, x and y are relative to its origin, so negative values put the
  // pointer above and left of it; XSync makes the move take effect before the caller goes on.
  XWarpPointer(display, 0, m_window, 0, 0, 0, 0, x, y);
  XSync(display, False);
}

}  // namespace melno::capturetest
