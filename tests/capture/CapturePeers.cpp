#include "tests/capture/CapturePeers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace melno::capturetest {
namespace {

pid_t Spawn(const std::vector<std::string>& arguments, int keepFd = -1) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
  (void)keepFd;
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  return pid;
}

// Bounded: SIGTERM, then SIGKILL if it has not ended.
void StopProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling the child's exit, bounded
  }
}

std::string MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "melno-capture-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  return made ? std::string(made) : std::string();
}

}  // namespace

XvfbServer::~XvfbServer() { StopProcess(m_pid); }

bool XvfbServer::Start(int width, int height) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // The display number comes back on the pipe once the server accepts connections.
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  m_pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp", "-br",
                 "-noreset"});
  close(fds[1]);
  if (m_pid <= 0) {
    close(fds[0]);
    return false;
  }
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + kPeerBound;
  while (number.empty() || number.back() != '\n') {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{fds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&pfd, 1, int(left.count())) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    number += c;
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n') return false;
  number.pop_back();
  m_display = ":" + number;
  setenv("DISPLAY", m_display.c_str(), 1);
  return true;
}

PulseServer::~PulseServer() {
  for (pid_t listener : m_listeners) StopProcess(listener);
  StopProcess(m_pid);
  if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
}

bool PulseServer::Start() {
  m_folder = MakeFolder();
  if (m_folder.empty()) return false;
  std::string socket = m_folder + "/native";
  std::string config = m_folder + "/server.pa";
  std::ofstream(config) << "load-module module-native-protocol-unix socket=" << socket << " auth-anonymous=1\n"
                        << "load-module module-null-sink sink_name=melno_tone sink_properties=device.description="
                        << kToneDescription << "\n"
                        << "load-module module-null-sink sink_name=melno_silent\n"
                        << "load-module module-sine sink=melno_tone frequency=" << kToneHz << "\n";
  setenv("HOME", m_folder.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
  setenv("PULSE_RUNTIME_PATH", m_folder.c_str(), 1);
  m_pid = Spawn({"pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--log-target=stderr"});
  if (m_pid <= 0) return false;
  auto deadline = std::chrono::steady_clock::now() + kPeerBound;
  struct stat info {};
  while (stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
    if (std::chrono::steady_clock::now() > deadline || waitpid(m_pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling for the socket, bounded
  }
  setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  // A null sink renders in blocks of its clients' lowest latency, two seconds with none; a
  // low-latency listener on each monitor keeps new recordings from waiting that long.
  for (const char* source : {kToneSource, kSilentSource}) {
    m_listeners.push_back(Spawn({"parec", "--latency-msec=20", "-d", source}));
  }
  return true;
}

TestWindow::TestWindow(int x, int y, int width, int height, std::uint32_t rgb, const std::string& title,
                       std::uint32_t pid) {
  Display* display = XOpenDisplay(nullptr);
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
    unsigned long value = pid;
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&value), 1);
  }
  XSelectInput(display, window, StructureNotifyMask);
  XMapRaised(display, window);
  if (WaitFor(MapNotify)) m_window = window;
}

TestWindow::~TestWindow() {
  if (!m_display) return;
  if (m_window) XDestroyWindow(static_cast<Display*>(m_display), m_window);
  XCloseDisplay(static_cast<Display*>(m_display));
}

bool TestWindow::WaitFor(int eventType) {
  Display* display = static_cast<Display*>(m_display);
  XFlush(display);
  auto deadline = std::chrono::steady_clock::now() + kPeerBound;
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
  XWarpPointer(display, 0, m_window, 0, 0, 0, 0, x, y);
  XSync(display, False);
}

}  // namespace melno::capturetest
