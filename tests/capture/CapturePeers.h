#pragma once
// Peers of the capture tests: an Xvfb display and a PulseAudio server with two null sinks, one of
// which carries a 1000 Hz tone. Each runs in its own temporary folder, is waited for with a bound,
// and is stopped by its process id.
// FIXME: move to melno::test::Xvfb and melno::test::PulseNull (tests/support/Stack.h) once they land.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace melno::capturetest {

constexpr std::chrono::seconds kPeerBound{10};

class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer();
  // Starts a black screen of width x height x 24 and points DISPLAY at it.
  bool Start(int width, int height);
  const std::string& Display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

class PulseServer {
 public:
  static constexpr const char* kToneSource = "melno_tone.monitor";
  static constexpr const char* kSilentSource = "melno_silent.monitor";
  static constexpr const char* kToneDescription = "Melno-Tone";
  // What the sound server calls the tone sink's monitor, the name a microphone is listed under.
  static constexpr const char* kToneMicrophone = "Monitor of Melno-Tone";
  static constexpr int kToneHz = 1000;

  PulseServer() = default;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer();
  // Starts the server and points PULSE_SERVER at it.
  bool Start();

 private:
  pid_t m_pid = -1;
  std::vector<pid_t> m_listeners;
  std::string m_folder;
};

// A top-level X window of one colour on its own connection, mapped, with _NET_WM_PID set (unless
// pid is 0) and a title.
class TestWindow {
 public:
  TestWindow(int x, int y, int width, int height, std::uint32_t rgb, const std::string& title, std::uint32_t pid);
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  ~TestWindow();

  bool Ok() const { return m_window != 0; }
  unsigned long Id() const { return m_window; }
  // Resizes and waits until the server has done it.
  bool Resize(int width, int height);
  // Moves the pointer to (x, y) of this window.
  void PointerAt(int x, int y);

 private:
  bool WaitFor(int eventType);
  void* m_display = nullptr;
  unsigned long m_window = 0;
};

}  // namespace melno::capturetest
