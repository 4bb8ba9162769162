#pragma once
// What the lesson benchmark and the restart drill share: room runners of two instances on the lesson
// stack, a frame counter drawn over the teacher's display area and read back from the student's
// screen, tone bursts into the teacher's microphone with both ends recorded, and descriptor and
// thread counts from /proc. Header only; Xlib and libpulse-simple.
#include "bench/ProcessTree.h"
#include "tests/support/RoomRunner.h"
#include "tests/support/Stack.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/simple.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace melno::bench::lesson {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Instance;
using test::LessonStack;
using test::Process;
using test::WaitUntil;
using test::RunCommand;

inline double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// The four numbers after `label` in a runner's output.
inline Rect RectAfter(const std::string& output, const std::string& label) {
  Rect r;
  const auto at = output.find(label);
  if (at != std::string::npos) {
    std::istringstream in(output.substr(at + label.size()));
    in >> r.left >> r.top >> r.right >> r.bottom;
  }
  return r;
}

using test::RoomLesson;

// One room runner of an instance, which the benchmark also closes.
class Runner : public test::RoomRunner {
public:
  using RoomRunner::RoomRunner;
  // Closes the room and waits for the program's end; kills it when it does not end in time.
  void Close(const std::string& command) {
    Command(command);
    if (!Program().WaitFor(20s)) Program().Kill();
  }
};

inline std::vector<std::string> Lesson(const std::string& room, bool teacher, std::vector<std::string> more = {}) {
  return RoomLesson(room, teacher, std::move(more));
}

// ---- The frame counter ----

// 16 cells in a 4 x 4 grid: 12 bits of the counter and 4 bits of the sum of its three nibbles.
constexpr int kCells = 4;
constexpr int kCellSize = 40;   // on the teacher's screen
constexpr int kMargin = 8;
constexpr int kCounterSide = kCells * kCellSize + 2 * kMargin;
constexpr int kCounterX = 40;   // from the display area's top left
constexpr int kCounterY = 40;

inline std::uint16_t CodeOf(unsigned value) {
  const unsigned v = value & 0xFFF;
  const unsigned check = ((v & 0xF) + ((v >> 4) & 0xF) + ((v >> 8) & 0xF)) & 0xF;
  return static_cast<std::uint16_t>(v | check << 12);
}
inline bool ValueOf(std::uint16_t code, unsigned* value) {
  const unsigned v = code & 0xFFF;
  if (CodeOf(v) != code) return false;
  *value = v;
  return true;
}

// Draws a counter in an override-redirect window on the teacher's screen, a new value every
// `period` plus a random part of `jitter` (so that the changes fall at every phase of a capture
// that runs on its own clock), and keeps when each value was on the screen (after XSync).
class CounterWindow {
public:
  CounterWindow(const std::string& display, int x, int y, std::chrono::milliseconds period = 25ms,
                std::chrono::milliseconds jitter = 0ms)
      : m_period(period), m_jitter(jitter) {
    m_display = XOpenDisplay(display.c_str());
    if (!m_display) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x808080;
    const int screen = DefaultScreen(m_display);
    m_window = XCreateWindow(m_display, RootWindow(m_display, screen), x, y, kCounterSide, kCounterSide, 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    m_gc = XCreateGC(m_display, m_window, 0, nullptr);
    XMapRaised(m_display, m_window);
    XSync(m_display, False);
    m_thread = std::thread([this] { Run(); });
  }
  ~CounterWindow() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_display) {
      XFreeGC(m_display, m_gc);
      XDestroyWindow(m_display, m_window);
      XCloseDisplay(m_display);
    }
  }
  bool Ok() const { return m_display != nullptr; }
  // When the value whose low 12 bits are `low` was last drawn at or before `seen`; < 0 when never.
  double DrawnAt(unsigned low, double seen) const {
    std::lock_guard lock(m_lock);
    for (auto it = m_drawn.rbegin(); it != m_drawn.rend(); ++it)
      if ((it->first & 0xFFF) == low && it->second <= seen) return it->second;
    return -1;
  }
  unsigned Current() const { return m_value.load(); }
  double LastDrawn() const {
    std::lock_guard lock(m_lock);
    return m_drawn.empty() ? -1 : m_drawn.back().second;
  }

private:
  void Run() {
    auto next = Clock::now();
    while (!m_stop) {
      const unsigned value = ++m_value;
      const std::uint16_t code = CodeOf(value);
      for (int bit = 0; bit < 16; ++bit) {
        XSetForeground(m_display, m_gc, (code >> bit) & 1 ? 0xFFFFFF : 0x000000);
        XFillRectangle(m_display, m_window, m_gc, kMargin + (bit % kCells) * kCellSize,
                       kMargin + (bit / kCells) * kCellSize, kCellSize, kCellSize);
      }
      XRaiseWindow(m_display, m_window);
      XSync(m_display, False);
      {
        std::lock_guard lock(m_lock);
        m_drawn.emplace_back(value, Now());
      }
      next += m_period + (m_jitter.count() > 0 ? std::chrono::milliseconds(m_random() % m_jitter.count()) : 0ms);
      std::this_thread::sleep_until(next);
    }
  }

  Display* m_display = nullptr;
  Window m_window = 0;
  GC m_gc = nullptr;
  std::chrono::milliseconds m_period;
  std::chrono::milliseconds m_jitter;
  std::minstd_rand m_random{std::random_device{}()};
  std::atomic<bool> m_stop{false};
  std::atomic<unsigned> m_value{0};
  mutable std::mutex m_lock;
  std::vector<std::pair<unsigned, double>> m_drawn;
  std::thread m_thread;
};

// Reads the counter back from where the published display area is shown on the student's screen:
// `shown` is the picture's rectangle there, `area` the size of the published area. Polls as fast
// as the X server answers and keeps the time each new value was first seen.
class CounterReader {
public:
  CounterReader(const std::string& display, Rect shown, int areaWidth, int areaHeight) {
    m_display = XOpenDisplay(display.c_str());
    const double sx = double(shown.Width()) / areaWidth, sy = double(shown.Height()) / areaHeight;
    for (int bit = 0; bit < 16; ++bit) {
      const double cx = kCounterX + kMargin + (bit % kCells + 0.5) * kCellSize;
      const double cy = kCounterY + kMargin + (bit / kCells + 0.5) * kCellSize;
      m_points[bit] = {shown.left + int(std::lround(cx * sx)), shown.top + int(std::lround(cy * sy))};
    }
    m_box = {m_points[0].first - 2, m_points[0].second - 2, m_points[15].first + 3, m_points[15].second + 3};
    if (m_display) m_thread = std::thread([this] { Run(); });
  }
  ~CounterReader() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_display) XCloseDisplay(m_display);
  }
  bool Ok() const { return m_display != nullptr; }
  struct Sighting {
    unsigned value;
    double at;
  };
  std::vector<Sighting> Sightings() const {
    std::lock_guard lock(m_lock);
    return m_seen;
  }
  // Counts valid readings seen after `since`.
  std::size_t SeenAfter(double since) const {
    std::lock_guard lock(m_lock);
    return std::count_if(m_seen.begin(), m_seen.end(), [&](const Sighting& s) { return s.at > since; });
  }
  void Clear() {
    std::lock_guard lock(m_lock);
    m_seen.clear();
    m_polls = 0;
    m_since = Now();
  }
  // Polls of the screen per second since the start or the last Clear.
  double PollRate() const {
    std::lock_guard lock(m_lock);
    return m_polls / std::max(1e-3, Now() - m_since);
  }

private:
  void Run() {
    unsigned last = ~0u;
    while (!m_stop) {
      XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), m_box.left, m_box.top, m_box.Width(),
                                m_box.Height(), AllPlanes, ZPixmap);
      const double at = Now();
      {
        std::lock_guard lock(m_lock);
        ++m_polls;
      }
      if (image) {
        std::uint16_t code = 0;
        for (int bit = 0; bit < 16; ++bit) {
          int sum = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const unsigned long p = XGetPixel(image, m_points[bit].first - m_box.left + dx,
                                                m_points[bit].second - m_box.top + dy);
              sum += int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF);
            }
          if (sum / 27 > 128) code |= std::uint16_t(1u << bit);
        }
        XDestroyImage(image);
        unsigned value = 0;
        if (ValueOf(code, &value) && value != last) {
          last = value;
          std::lock_guard lock(m_lock);
          m_seen.push_back({value, at});
        }
      }
      std::this_thread::sleep_for(1ms);
    }
  }

  Display* m_display = nullptr;
  std::array<std::pair<int, int>, 16> m_points{};
  Rect m_box;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  std::vector<Sighting> m_seen;
  long m_polls = 0;
  double m_since = Now();
  std::thread m_thread;
};

// ---- Sound: bursts in, both ends recorded ----

constexpr int kRate = 44100;

// Records one source of a PulseAudio server (mono, 16 bit) in 10 ms reads and maps sample k to the
// clock as the earliest any read allows: start + k / rate.
class Recorder {
public:
  Recorder(const std::string& server, const std::string& source) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = kRate / 100 * 2;
    int error = 0;
    m_pa = pa_simple_new(server.c_str(), "lesson-bench", PA_STREAM_RECORD, source.c_str(), "record", &spec, nullptr,
                         &attr, &error);
    if (m_pa) m_thread = std::thread([this] { Run(); });
  }
  ~Recorder() { Stop(); }
  bool Ok() const { return m_pa != nullptr; }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_pa) pa_simple_free(m_pa);
    m_pa = nullptr;
  }
  // Onsets (clock seconds) of bursts after at least 300 ms of quiet.
  std::vector<double> Onsets() const {
    std::lock_guard lock(m_lock);
    std::vector<double> out;
    constexpr int kWindow = kRate / 400;  // 2.5 ms
    int quiet = 0;
    for (std::size_t i = 0; i + kWindow <= m_samples.size(); i += kWindow) {
      double energy = 0;
      for (int j = 0; j < kWindow; ++j) energy += double(m_samples[i + j]) * m_samples[i + j];
      const double rms = std::sqrt(energy / kWindow);
      if (rms > 2000) {
        if (quiet >= 120) out.push_back(m_start + double(i) / kRate);
        quiet = 0;
      } else if (rms < 500) {
        ++quiet;
      }
    }
    return out;
  }

  // When the sound came back after a break that began at or after `since`: the start of the first
  // 10 ms piece louder than `loud` RMS after five pieces in a row (50 ms) quieter than `quiet`; -1
  // while it has not (or no break was heard). `broke` tells whether a break was heard at all.
  double ResumedAfter(double since, double quiet, double loud, bool* broke = nullptr) const {
    std::lock_guard lock(m_lock);
    constexpr int kPiece = kRate / 100;
    int quietPieces = 0;
    bool silent = false;
    for (std::size_t i = 0; i + kPiece <= m_samples.size(); i += kPiece) {
      const double at = m_start + double(i) / kRate;
      if (at < since) continue;
      double energy = 0;
      for (int j = 0; j < kPiece; ++j) energy += double(m_samples[i + j]) * m_samples[i + j];
      const double rms = std::sqrt(energy / kPiece);
      quietPieces = rms < quiet ? quietPieces + 1 : 0;
      if (quietPieces >= 5) silent = true;
      if (silent && rms > loud) {
        if (broke) *broke = true;
        return at;
      }
    }
    if (broke) *broke = silent;
    return -1;
  }

  // Overall RMS and zero crossings per second: what the recording carries.
  // From clock second `since` on when given.
  std::pair<double, double> Level(double since = 0) const {
    std::lock_guard lock(m_lock);
    double energy = 0;
    long crossings = 0;
    const double skip = std::max(0.0, (since - m_start) * kRate);
    for (std::size_t i = std::max<std::size_t>(1, std::size_t(skip)); i < m_samples.size(); ++i) {
      energy += double(m_samples[i]) * m_samples[i];
      crossings += (m_samples[i - 1] < 0) != (m_samples[i] < 0);
    }
    const double n = double(std::max<std::size_t>(1, m_samples.size() - std::min<std::size_t>(m_samples.size(), std::size_t(skip))));
    return {std::sqrt(energy / n), crossings / (n / kRate) / 2};
  }

private:
  void Run() {
    std::vector<std::int16_t> chunk(kRate / 100);
    while (!m_stop) {
      int error = 0;
      if (pa_simple_read(m_pa, chunk.data(), chunk.size() * 2, &error) < 0) break;
      const double at = Now();
      std::lock_guard lock(m_lock);
      m_samples.insert(m_samples.end(), chunk.begin(), chunk.end());
      m_start = std::min(m_start, at - double(m_samples.size()) / kRate);
    }
  }

  pa_simple* m_pa = nullptr;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  std::vector<std::int16_t> m_samples;
  double m_start = 1e300;
  std::thread m_thread;
};

// The teacher's microphone for the bursts: a pipe source "melno_burst_mic" in the instance's
// PulseAudio that takes what is written into a FIFO, as it is written. (A null sink's monitor would
// do too, but a null sink may stay in its idle two-second blocks, and a microphone delivering two
// seconds at once loses most of it in the encoder's two-buffer input queue.)
inline std::filesystem::path BurstFifo(const Instance& instance) { return instance.Dir() / "burst.fifo"; }

inline bool AddBurstMicrophone(const Instance& instance) {
  const auto fifo = BurstFifo(instance);  // the module makes it
  const auto mic = RunCommand({"pactl", "load-module", "module-pipe-source", "source_name=melno_burst_mic",
                               "file=" + fifo.string(), "format=s16le", "rate=44100", "channels=1",
                               "source_properties=device.description=melno_burst_mic"},
                              10s, instance.Environment());
  return mic.exitCode == 0;
}

// Writes 1 kHz bursts of 80 ms, spaced 1.3 to 1.9 s apart, a quiet hum between, into the burst
// microphone's FIFO in 10 ms pieces at the clock's pace.
class BurstPlayer {
public:
  explicit BurstPlayer(const Instance& instance) {
    m_fd = ::open(BurstFifo(instance).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd >= 0) m_thread = std::thread([this] { Run(); });
  }
  ~BurstPlayer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Ok() const { return m_fd >= 0; }

private:
  void Run() {
    static constexpr int kGaps[] = {1300, 1700, 1500, 1900, 1400, 1600};
    std::vector<std::int16_t> chunk(kRate / 100);
    long sample = 0;
    long nextBurst = kRate / 2;
    int gap = 0;
    auto next = Clock::now();
    while (!m_stop) {
      for (auto& s : chunk) {
        const long inBurst = sample - nextBurst;
        // Between bursts a quiet 200 Hz hum (well under the onsets' "quiet" level): a microphone
        // that is silent when the teacher's device check listens is passed over for one that is not.
        s = inBurst >= 0 && inBurst < kRate * 80 / 1000
                ? std::int16_t(16000 * std::sin(2 * M_PI * 1000.0 * double(inBurst) / kRate))
                : std::int16_t(200 * std::sin(2 * M_PI * 200.0 * double(sample) / kRate));
        if (inBurst == kRate * 80 / 1000) nextBurst += long(kGaps[gap++ % 6]) * kRate / 1000;
        ++sample;
      }
      // A full pipe (nobody reading) drops the piece: the microphone runs on the clock.
      [[maybe_unused]] const ssize_t written = ::write(m_fd, chunk.data(), chunk.size() * 2);
      next += 10ms;
      std::this_thread::sleep_until(next);
    }
  }

  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Pairs far-end onsets with near-end ones. The bursts' irregular spacing fixes the shift: the delay
// (0 to `bound` s) that lines up the most onsets within 40 ms wins; each far onset within 60 ms of a
// near onset shifted by it gives one delay.
inline std::vector<double> MatchOnsets(const std::vector<double>& near, const std::vector<double>& far, double bound = 4.0) {
  double best = -1;
  int bestVotes = 0;
  for (double f : far)
    for (double n : near) {
      const double d = f - n;
      if (d < 0 || d > bound) continue;
      int votes = 0;
      for (double f2 : far)
        for (double n2 : near)
          if (std::abs((f2 - n2) - d) < 0.04) {
            ++votes;
            break;
          }
      if (votes > bestVotes || (votes == bestVotes && d < best)) {
        bestVotes = votes;
        best = d;
      }
    }
  std::vector<double> delays;
  if (best < 0) return delays;
  for (double f : far)
    for (double n : near)
      if (std::abs((f - n) - best) < 0.06) {
        delays.push_back(f - n);
        break;
      }
  return delays;
}

// ---- Processes ----

// What a process's descriptors are, by kind ("socket", "pipe", "anon_inode:[eventfd]", a path),
// with their counts.
inline std::map<std::string, int> DescriptorKinds(int pid) {
  std::map<std::string, int> kinds;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::string target = std::filesystem::read_symlink(it->path(), error).string();
    if (error) continue;
    if (target.rfind("socket:", 0) == 0) target = "socket";
    if (target.rfind("pipe:", 0) == 0) target = "pipe";
    ++kinds[target];
  }
  return kinds;
}

// The kinds whose counts differ between two readings, as "kind before->after" items.
inline std::string DescriptorChange(const std::map<std::string, int>& before, const std::map<std::string, int>& after) {
  std::map<std::string, std::pair<int, int>> all;
  for (const auto& [kind, n] : before) all[kind].first = n;
  for (const auto& [kind, n] : after) all[kind].second = n;
  std::string out;
  for (const auto& [kind, counts] : all)
    if (counts.first != counts.second)
      out += " " + kind + " " + std::to_string(counts.first) + "->" + std::to_string(counts.second);
  return out;
}

// A process's descriptors by kind, leaving out the browser engine's own: files under /proc and /sys,
// which its memory monitor opens once, some time after start, and keeps for the process's life; and
// the shared memory of the paints on their way from its web process, as many as are in flight (two
// more were seen at one reading than at another on a loaded machine, each freed once its paint lands).
inline std::map<std::string, int> HeldDescriptorKinds(int pid) {
  auto kinds = DescriptorKinds(pid);
  std::erase_if(kinds, [](const auto& item) {
    return item.first.rfind("/proc/", 0) == 0 || item.first.rfind("/sys/", 0) == 0 ||
           item.first.rfind("/memfd:WebKitSharedMemory", 0) == 0;
  });
  return kinds;
}

// How many threads a process runs.
inline int Threads(int pid) {
  int n = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++n;
  return n;
}

inline double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(values.size() - 1, std::size_t(std::ceil(p * double(values.size())) - 1));
  return values[p <= 0 ? 0 : index];
}

}  // namespace melno::bench::lesson
