// Plays a 640x480 HLS lesson from a loopback server in real time into a 320x240 target and prints
// the CPU time per media second, as a ratio to ffmpeg doing the same decode and scale in the same
// run: ffmpeg -re -i lesson.m3u8 -vf scale=320:240:flags=bilinear,format=bgr0 -f null -

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/CpuTime.h"

#include "av/kernel/KernelTestMedia.h"
#include "av/kernel/PlayerKernel.h"
#include "playerengine/FrameTarget.h"
#include "playerengine/IPlayerEngine.h"
#include "tests/player/LessonServer.h"

namespace {

using namespace std::chrono_literals;

// Builds a 640x480 HLS lesson, serves it from a loopback server and plays it through the player
// engine into a 320x240 frame target. It measures this process's CPU time until the engine reports
// the end. Afterwards it runs ffmpeg on the same URL as a child process and compares CPU seconds
// per media second. CountingTarget only counts presented frames, and EndWatcher only raises a flag
// on the ended message. The engine is driven in a fixed order: Init, add handler, set target,
// Open, then remove handlers, Close, Uninit and Destroy.
class CountingTarget final : public melno::player::IFrameTarget {
 public:
  melno::player::FrameSize Size() const override { return {320, 240}; }
  void Present(const std::uint32_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { ++frames; }
  void FillBlack(const RECT&) override {}
  std::atomic<int> frames{0};
};

class EndWatcher final : public IPLEventHandler {
 public:
  void OnEvent(std::int32_t id, void* data, std::int32_t, std::int32_t, std::int32_t) override {
    // The payload is read as an int32 only for kEventMessage events, so other event ids never
    // dereference data.
    if (id == kEventMessage && *static_cast<std::int32_t*>(data) == kKernelMessageEnded) ended = true;
  }
  std::atomic<bool> ended{false};
};

double ReferenceCpu(const std::string& url) {
  // Because of -re, ffmpeg reads at real-time pace like the engine does. A non-positive result is
  // treated as failure by the caller.
  return melno::bench::ChildCpu({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-i", url, "-vf",
                                 "scale=320:240:flags=bilinear,format=bgr0", "-f", "null", "-"});
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  melno::testing::TempFolder folder("player-bench");
  melno::testing::LessonOptions options;
  options.seconds = seconds;
  options.width = 640;
  options.height = 480;
  std::printf("making a %.0f-second 640x480 lesson...\n", seconds);
  if (!melno::testing::MakeLesson(folder.Path() / "lesson.m3u8", options)) {
    std::fprintf(stderr, "ffmpeg could not make the lesson\n");
    return 1;
  }
  melno::testing::LessonServer server(folder.Path());
  if (server.Port() == 0) return 1;
  const std::string url = server.Url("lesson.m3u8");
  ::setenv("MELNO_LESSON_HOSTS", "127.0.0.1", 1);
  ::setenv("MELNO_SOUND_OUT", "null", 1);
  ::setenv("MELNO_HOME", folder.Path().c_str(), 1);

  // This HWND is a fixed integer, not a created window. It serves as the key under which
  // RegisterFrameTarget stores CountingTarget for the engine.
  const HWND window = reinterpret_cast<HWND>(std::uintptr_t{0x4000});
  auto target = std::make_shared<CountingTarget>();
  melno::player::RegisterFrameTarget(window, target);
  IPlayerEngine* engine = CreatePlayerEngine();
  EndWatcher watcher;
  engine->Init();
  engine->AddEventHandler(&watcher);
  const RECT area{0, 0, 320, 240};
  engine->SetRenderTarget(window, &area);
  engine->SetOpenMode(2);

  // The CPU count starts just before Open, so making the lesson and starting the server are
  // excluded.
  const double before = melno::bench::SelfCpu();
  if (engine->Open(url.c_str()) != 0) {
    std::fprintf(stderr, "the engine could not open the lesson\n");
    return 1;
  }
  const bool ended = melno::testing::WaitUntil([&] { return watcher.ended.load(); },
                                               std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 30000));
  // CPU is read before teardown, so Close and Uninit are not counted.
  const double ours = melno::bench::SelfCpu() - before;
  engine->RemoveAllEventHandlers();
  engine->Close();
  engine->Uninit();
  DestroyPlayerEngine(engine);
  if (!ended) {
    std::fprintf(stderr, "the lesson did not end in time\n");
    return 1;
  }

  // The reference runs only after the engine is destroyed, so the two never compete for CPU.
  const double reference = ReferenceCpu(url);
  if (reference <= 0) {
    std::fprintf(stderr, "the reference ffmpeg run failed\n");
    return 1;
  }
  std::printf("frames drawn: %d\n", target->frames.load());
  std::printf("engine:    %.3f s CPU, %.4f s per media second\n", ours, ours / seconds);
  std::printf("reference: %.3f s CPU, %.4f s per media second\n", reference, reference / seconds);
  std::printf("ratio engine/reference: %.2f (target at most 1.2)\n", ours / reference);
  return 0;
}
