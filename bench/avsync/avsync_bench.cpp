// Sound and picture in step in the live player, against ffplay on the same stream.
//
// ffmpeg publishes to a loopback nginx-rtmp a black picture that flashes white at the same instant
// as a click in its sound, once a second. Our player (in a 320x240 window at the screen's corner)
// and ffplay (the same place) take turns playing it, on one Xvfb and one PulseAudio null sink. While
// each plays, the screen's brightness at the window's middle is read from the X server and the
// sink's monitor is recorded, both on one steady clock; each flash is paired with its click.
//
// Prints per player: the skew (picture minus sound, median and 5th/95th percentile), the end-to-end
// delay (click heard minus its instant in the publisher's timeline, which starts when ffmpeg starts:
// the same constant for both players, so compare them and their growth), and for ours the times the
// sound ran dry and the pictures dropped late. Machine load beside it.
//
// Run by hand: build/bin/avsync_bench [seconds per turn] [turns per player]
#include "av/liveplay/LivePlay.h"
#include "tests/support/Stack.h"
#include "ui/core/Kit.h"
#include "ui/gtk/GtkDisplay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
// X11 last: its macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using melno::ui::Kit;

constexpr int kWidth = 320, kHeight = 240;
constexpr int kRate = 44100;

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five + " (1, 5 min; " + std::to_string(std::thread::hardware_concurrency()) + " cores)";
}

// The screen's mean brightness in a small square at the window's middle, read as often as the X
// server answers (about a millisecond apart).
class BrightnessWatch {
 public:
  explicit BrightnessWatch(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {
    if (m_display) m_thread = std::thread([this] { Run(); });
  }
  ~BrightnessWatch() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_display) XCloseDisplay(m_display);
  }
  bool Ok() const { return m_display != nullptr; }
  // Samples (time, brightness 0..255) from `from` on.
  std::vector<std::pair<double, double>> Since(double from) {
    std::lock_guard guard(m_lock);
    std::vector<std::pair<double, double>> out;
    for (const auto& s : m_samples)
      if (s.first >= from) out.push_back(s);
    return out;
  }

 private:
  void Run() {
    const ::Window root = DefaultRootWindow(m_display);
    while (!m_stop) {
      XImage* image = XGetImage(m_display, root, kWidth / 2 - 8, kHeight / 2 - 8, 16, 16, AllPlanes, ZPixmap);
      const double at = Seconds(Clock::now());
      if (image) {
        double sum = 0;
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            sum += ((p >> 16) & 0xFF) * 0.3 + ((p >> 8) & 0xFF) * 0.59 + (p & 0xFF) * 0.11;
          }
        XDestroyImage(image);
        std::lock_guard guard(m_lock);
        m_samples.emplace_back(at, sum / 256);
      }
      std::this_thread::sleep_for(1ms);  // the sampling period, not a wait for anything
    }
  }

  ::Display* m_display;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_lock;
  std::vector<std::pair<double, double>> m_samples;
};

// The null sink's monitor through parec. A sample's time is its index over the rate plus an origin
// taken from the earliest-arriving block (the one least held up on its way), so the pipe's delay
// and its jitter drop out.
class SoundWatch {
 public:
  explicit SoundWatch(const std::string& monitor) {
    int pipes[2];
    if (pipe(pipes) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(pipes[1], 1);
      close(pipes[0]);
      close(pipes[1]);
      execlp("parec", "parec", "--latency-msec=5", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "-d",
             monitor.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipes[1]);
    m_fd = pipes[0];
    m_thread = std::thread([this] { Run(); });
  }
  ~SoundWatch() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) close(m_fd);
  }
  // Click onsets (seconds) from `from` on: a loud sample after at least 0.3 s of quiet.
  std::vector<double> ClicksSince(double from) {
    std::lock_guard guard(m_lock);
    std::vector<double> clicks;
    std::size_t quietSince = 0;
    for (std::size_t i = 0; i < m_left.size(); ++i) {
      if (std::abs(m_left[i]) < 2000) continue;
      if (i - quietSince >= kRate * 3 / 10) {
        const double at = m_origin + double(i) / kRate;
        if (at >= from) clicks.push_back(at);
      }
      quietSince = i + 1;
    }
    return clicks;
  }

 private:
  void Run() {
    std::vector<std::int16_t> block(2048);
    std::size_t carry = 0;
    char partial[4];
    for (;;) {
      const ssize_t got = read(m_fd, reinterpret_cast<char*>(block.data()), block.size() * 2);
      if (got <= 0) return;
      const double at = Seconds(Clock::now());
      std::lock_guard guard(m_lock);
      // Whole stereo frames only; a split frame waits for the rest.
      std::string bytes(partial, carry);
      bytes.append(reinterpret_cast<const char*>(block.data()), std::size_t(got));
      const std::size_t frames = bytes.size() / 4;
      for (std::size_t f = 0; f < frames; ++f) {
        std::int16_t left;
        std::memcpy(&left, bytes.data() + f * 4, 2);
        m_left.push_back(left);
      }
      carry = bytes.size() - frames * 4;
      std::memcpy(partial, bytes.data() + frames * 4, carry);
      m_origin = std::min(m_origin, at - double(m_left.size()) / kRate);
    }
  }

  pid_t m_pid = -1;
  int m_fd = -1;
  std::thread m_thread;
  std::mutex m_lock;
  std::vector<std::int16_t> m_left;
  double m_origin = 1e300;
};

std::vector<double> Flashes(const std::vector<std::pair<double, double>>& samples) {
  std::vector<double> flashes;
  bool dark = false;
  for (const auto& [at, value] : samples) {
    if (value < 64) dark = true;
    if (value > 192 && dark) {
      flashes.push_back(at);
      dark = false;
    }
  }
  return flashes;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

struct Turn {
  std::vector<double> skews;   // ms, picture minus sound
  std::vector<double> delays;  // ms, click heard minus its instant
  int dry = 0, dropped = 0;
};

// Pairs every click with the flash nearest to it (within 400 ms).
void Measure(BrightnessWatch& screen, SoundWatch& sound, double from, double publishStart, Turn& turn) {
  const auto flashes = Flashes(screen.Since(from));
  for (double click : sound.ClicksSince(from)) {
    double best = 1e9;
    for (double flash : flashes)
      if (std::abs(flash - click) < std::abs(best)) best = flash - click;
    if (std::abs(best) > 0.4) continue;
    turn.skews.push_back(best * 1000);
    const double instant = std::floor(click - publishStart);  // the click starts each second of the stream
    turn.delays.push_back((click - publishStart - instant) * 1000);
  }
}

std::atomic<bool> g_playing{false};
std::mutex g_logLock;
std::vector<std::string> g_log;

void OurTurn(const std::string& url, double seconds, BrightnessWatch& screen, SoundWatch& sound, double publishStart,
             Turn& turn) {
  CWnd window;
  if (!window.Create(L"avsync", WS_POPUP | WS_VISIBLE, CRect(0, 0, kWidth, kHeight), nullptr)) return;
  g_playing = false;
  {
    std::lock_guard guard(g_logLock);
    g_log.clear();
  }
  const int handle = CreatePlayHandle(window.m_hWnd);
  setFFmpegHandleLogCallBack(
      handle,
      [](void*, int, const char* text) {
        std::lock_guard guard(g_logLock);
        g_log.emplace_back(text);
      },
      nullptr);
  openLiveHandle(handle, url.c_str(), kWidth, kHeight, 1,
                 [](int, int reason, void*) { return g_playing = g_playing || reason == 1, 0; }, nullptr, 10);
  PlayFFmpegByHandleInThread(handle);
  Kit::RunUntil([] { return g_playing.load(); }, 20s);
  Kit::RunUntil([] { return false; }, 3s);  // settles (the probe's backlog is trimmed)
  const double from = Seconds(Clock::now());
  Kit::RunUntil([] { return false; }, std::chrono::milliseconds(int(seconds * 1000)));
  closeFFmpegHandleUtilEnd(handle);
  window.DestroyWindow();
  Kit::RunUntil([] { return false; }, 300ms);
  Measure(screen, sound, from, publishStart, turn);
  std::lock_guard guard(g_logLock);
  for (const std::string& line : g_log) {
    if (line.find("sound ran dry") != std::string::npos && line.find("pictures dropped") == std::string::npos) ++turn.dry;
    int dropped = 0, dry = 0;
    if (const auto at = line.find(": "); at != std::string::npos &&
        std::sscanf(line.c_str() + at + 2, "%d pictures dropped late, sound ran dry %d times", &dropped, &dry) == 2)
      turn.dropped += dropped;
  }
}

void FfplayTurn(const std::string& url, double seconds, BrightnessWatch& screen, SoundWatch& sound,
                double publishStart, Turn& turn) {
  melno::test::Process ffplay({"ffplay", "-loglevel", "error", "-noborder", "-left", "0", "-top", "0", "-x",
                               std::to_string(kWidth), "-y", std::to_string(kHeight), url},
                              {{"SDL_AUDIODRIVER", "pulseaudio"}, {"SDL_VIDEODRIVER", "x11"}});
  std::this_thread::sleep_for(5s);  // connects and settles; nothing is measured meanwhile
  const double from = Seconds(Clock::now());
  std::this_thread::sleep_for(std::chrono::milliseconds(int(seconds * 1000)));
  ffplay.Kill();
  std::this_thread::sleep_for(300ms);
  Measure(screen, sound, from, publishStart, turn);
}

void Print(const char* who, const Turn& turn) {
  std::printf("%-8s pairs %3zu  skew median %+6.1f ms  p5 %+6.1f  p95 %+6.1f  |skew| p95 %5.1f  delay median %6.1f ms"
              "  first->last %+6.1f ms",
              who, turn.skews.size(), Percentile(turn.skews, 0.5), Percentile(turn.skews, 0.05),
              Percentile(turn.skews, 0.95),
              [&] {
                std::vector<double> magnitudes;
                for (double s : turn.skews) magnitudes.push_back(std::abs(s));
                return Percentile(magnitudes, 0.95);
              }(),
              Percentile(turn.delays, 0.5),
              turn.delays.size() > 10
                  ? Percentile({turn.delays.end() - 5, turn.delays.end()}, 0.5) -
                        Percentile({turn.delays.begin(), turn.delays.begin() + 5}, 0.5)
                  : NAN);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 15.0;
  const int turns = argc > 2 ? std::atoi(argv[2]) : 2;
  melno::test::Xvfb xvfb("640x480x24");
  setenv("DISPLAY", xvfb.Display().c_str(), 1);
  melno::test::PulseNull pulse;
  for (const auto& [key, value] : pulse.ClientEnvironment()) setenv(key.c_str(), value.c_str(), 1);
  unsetenv("MELNO_SOUND_OUT");
  if (!melno::ui::gtk::Initialize(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  melno::test::NginxRtmp nginx;
  const int total = int((seconds + 12) * turns * 2 + 30);
  const std::string duration = std::to_string(total);
  // A flash of two pictures and a 20 ms click of 1 kHz at the start of every second.
  const double publishStart = Seconds(Clock::now());
  melno::test::Process publisher(
      {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
       "color=c=black:s=640x480:r=25:d=" + duration + ",drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.08)'", "-f",
       "lavfi", "-i", "aevalsrc='if(lt(mod(t\\,1)\\,0.02)\\,0.8*sin(2*PI*1000*t)\\,0)':s=44100:c=stereo:d=" + duration,
       "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-c:a", "aac", "-f", "flv",
       nginx.StreamUrl("avsync")});
  const std::string url = nginx.Url2() + "/avsync";
  initffmpeg();
  BrightnessWatch screen(xvfb.Display());
  SoundWatch sound(pulse.MonitorSource());
  if (!screen.Ok()) {
    std::fprintf(stderr, "no X connection\n");
    return 1;
  }
  std::this_thread::sleep_for(3s);  // the publisher comes on air

  Turn ours, theirs;
  for (int i = 0; i < turns; ++i) {
    OurTurn(url, seconds, screen, sound, publishStart, ours);
    FfplayTurn(url, seconds, screen, sound, publishStart, theirs);
  }
  std::printf("load %s\n", Load().c_str());
  Print("ours", ours);
  Print("ffplay", theirs);
  std::printf("ours: sound ran dry %d times, %d pictures dropped late, over %.0f s of play\n", ours.dry, ours.dropped,
              seconds * turns);
  closeffmepg();
  return ours.skews.empty() || theirs.skews.empty() ? 1 : 0;
}
