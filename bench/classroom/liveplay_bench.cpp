// Plays a 640x480 live stream from a loopback nginx-rtmp into a 320x240 kit window and prints the
// CPU time per media second, as a ratio to ffmpeg reading the same stream in the same run:
// ffmpeg -i rtmp://... -vf scale=320:240,format=bgr0 -f null -

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/CpuTime.h"

#include "av/liveplay/LivePlay.h"
#include "tests/support/Stack.h"
#include "ui/core/Kit.h"

namespace {

using namespace std::chrono_literals;
using melno::ui::Kit;

// CPU seconds of ffmpeg reading `seconds` of the stream.
double ReferenceCpu(const std::string& url, double seconds) {
  return melno::bench::ChildCpu({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", url, "-t",
                                 std::to_string(seconds), "-vf", "scale=320:240,format=bgr0", "-f", "null", "-"});
}

std::atomic<bool> g_playing{false};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  ::setenv("MELNO_SOUND_OUT", "null", 1);
  melno::test::NginxRtmp nginx;
  const std::string total = std::to_string(static_cast<int>(seconds * 2 + 30));
  melno::test::Process publisher({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                  "testsrc=size=640x480:rate=25:duration=" + total, "-f", "lavfi", "-i",
                                  "sine=frequency=1000:duration=" + total, "-c:v", "libx264", "-preset", "ultrafast",
                                  "-g", "25", "-c:a", "aac", "-f", "flv", nginx.StreamUrl("bench")});
  const std::string url = nginx.Url2() + "/bench";
  initffmpeg();

  CWnd window;
  if (!window.Create(L"bench", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 240), nullptr)) return 1;
  // Reopen until the publisher is on air.
  int handle = 0;
  const auto deadline = std::chrono::steady_clock::now() + 40s;
  while (!g_playing && std::chrono::steady_clock::now() < deadline) {
    if (handle) closeFFmpegHandleUtilEnd(handle);
    handle = CreatePlayHandle(window.m_hWnd);
    openLiveHandle(handle, url.c_str(), 320, 240, 1,
                   [](int, int reason, void*) { return g_playing = g_playing || reason == 1, 0; }, nullptr, 10);
    PlayFFmpegByHandleInThread(handle);
    Kit::RunUntil([] { return g_playing.load(); }, 5s);
  }
  if (!g_playing) {
    std::fprintf(stderr, "the stream did not play\n");
    return 1;
  }
  const double before = melno::bench::SelfCpu();
  // Measures over a span of wall time: a live stream delivers one media second per second.
  Kit::RunUntil([] { return false; }, std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  const double ours = melno::bench::SelfCpu() - before;
  closeffmepg();
  window.DestroyWindow();

  const double reference = ReferenceCpu(url, seconds);
  if (reference <= 0) {
    std::fprintf(stderr, "the reference ffmpeg run failed\n");
    return 1;
  }
  std::printf("player:    %.3f s CPU, %.4f s per media second\n", ours, ours / seconds);
  std::printf("reference: %.3f s CPU, %.4f s per media second\n", reference, reference / seconds);
  std::printf("ratio player/reference: %.2f (target at most 1.2)\n", ours / reference);
  return 0;
}
