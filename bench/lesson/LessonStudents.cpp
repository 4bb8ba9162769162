// More students for the lesson benchmark: COUNT live players (av/liveplay, the one the room uses)
// in one process, each with its own connection to the stream and its own 160x120 window on DISPLAY,
// the sound going to the null sink. Says "playing N" each time another one shows its first
// picture, and runs until it is killed.
//
//   lesson_students URL COUNT
#include "av/liveplay/LivePlay.h"
#include "ui/core/Kit.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using melno::ui::Kit;
using namespace std::chrono_literals;

namespace {

std::atomic<int> g_playing{0};

int OnState(int, int reason, void*) {
  if (reason == melno::liveplay::kReasonPlaying) {
    std::printf("playing %d\n", ++g_playing);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string url = argv[1];
  const int count = std::max(1, std::atoi(argv[2]));
  ::setenv("MELNO_SOUND_OUT", "null", 1);
  initffmpeg();
  std::vector<std::unique_ptr<CWnd>> windows;
  for (int i = 0; i < count; ++i) {
    auto window = std::make_unique<CWnd>();
    const int x = (i % 8) * 160, y = 480 + (i / 8) * 120;
    if (!window->Create(L"student", WS_POPUP | WS_VISIBLE, CRect(x, y, x + 160, y + 120), nullptr)) return 1;
    const int handle = CreatePlayHandle(window->m_hWnd);
    openLiveHandle(handle, url.c_str(), 160, 120, 1, OnState, nullptr, 10);
    PlayFFmpegByHandleInThread(handle);
    windows.push_back(std::move(window));
  }
  Kit::RunUntil([] { return false; }, 24h);
  return 0;
}
