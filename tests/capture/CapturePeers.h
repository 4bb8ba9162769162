#pragma once
// What the capture tests add to the loopback stack (tests/support/Stack.h): a tone and a second,
// silent sink on the PulseAudio null sink, and top-level X windows of one colour.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Stack.h"

namespace melno::capturetest {

// Points this process at the peers: DISPLAY, PULSE_SERVER and the client configuration.
void UseDisplay(const melno::test::Xvfb& xvfb);
void UseSoundServer(const melno::test::PulseNull& pulse);

// A recorder of `source` that asks for a low latency and keeps what it hears nowhere: a null sink
// renders in blocks of about two seconds unless a recorder of its monitor asks for less, so new
// recordings of that monitor would wait for the next block. It records until destroyed.
std::unique_ptr<melno::test::Process> PromptListener(const melno::test::PulseNull& pulse, const std::string& source);

// On the stack's null sink: a 1000 Hz sine (module-sine) into its sink, and a second null sink
// that stays silent. A low-latency listener on each monitor keeps new recordings from waiting for
// the null sink's two-second blocks.
class ToneSinks {
 public:
  static constexpr int kToneHz = 1000;
  static constexpr const char* kSilentSink = "melno_silent";

  explicit ToneSinks(const melno::test::PulseNull& pulse);
  ToneSinks(const ToneSinks&) = delete;
  ToneSinks& operator=(const ToneSinks&) = delete;

  bool Ok() const { return m_ok; }
  // Source names (the microphones' stable ids) and the names they are listed under.
  std::string ToneSource() const { return m_toneSource; }
  std::string SilentSource() const { return std::string(kSilentSink) + ".monitor"; }
  std::string ToneMicrophone() const { return "Monitor of " + m_toneSink; }
  std::string SilentMicrophone() const { return std::string("Monitor of ") + kSilentSink; }

 private:
  bool m_ok = false;
  std::string m_toneSink;
  std::string m_toneSource;
  std::vector<std::unique_ptr<melno::test::Process>> m_listeners;
};

// A top-level X window of one colour on its own connection, mapped, with _NET_WM_PID set (unless
// pid is 0) and a title. Every wait is bounded.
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
