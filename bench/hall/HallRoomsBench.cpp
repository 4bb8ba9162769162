// The program's memory over lesson rooms entered and left in a row: the teacher's instance of the
// lesson stack runs `melno`; its index page logs in to IM and enters the group course, the live
// room's frame shows, and its title bar's close with "暂时离开" in the leave box brings the hall
// back, N times (default 20). After each room, once the hall has been alone for three seconds, the
// summed PSS of the program's process tree (its web processes too) is printed, and at the end the
// growth per room over the rooms after the fifth (the first rooms warm caches up). With "start" each
// room's class is started from its tool bar and publishes for five seconds before it is left.
//
// Run by hand: build/bin/hall_rooms_bench [rooms] [start]
// MELNO_BENCH_WRAP="heaptrack -o FILE" runs the program under that command (words split at spaces).
// At the end the program's main window is closed and the program ends by itself.
#include "bench/ProcessTree.h"
#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using melno::test::WaitUntil;
using melno::test::XScreen;
using melno::ui::x11::WindowId;

namespace {

constexpr std::uint32_t kFrameHeaderColour = 0x4D70B2;
constexpr std::uint32_t kButtonTeal = 0x2096A0;
// The tool bar's start of the class in the frame.
constexpr int kStartX = 757, kStartY = 641;

// A mapped top-level window of this size not in `before`; 0 after the bound.
WindowId WaitForNewWindow(XScreen& screen, const std::set<WindowId>& before, int width, int height,
                          std::chrono::milliseconds bound) {
  WindowId found = 0;
  WaitUntil(
      [&] {
        for (WindowId window : screen.TopLevels()) {
          const auto area = screen.WindowArea(window);
          if (!before.count(window) && area && area->width == width && area->height == height) {
            found = window;
            return true;
          }
        }
        return false;
      },
      bound, 50ms);
  return found;
}

bool Fail(const std::string& what, const melno::test::Process& program) {
  std::fprintf(stderr, "hall_rooms_bench: %s\n%s\n", what.c_str(), program.Output().c_str());
  return false;
}

// Enters the group course from the hall's page and leaves the room for a while from its title bar.
bool EnterAndLeave(melno::test::LessonStack& stack, const melno::test::Instance& teacher, XScreen& screen,
                   const melno::test::Process& program, int room, bool start) {
  const std::size_t mark = stack.Reports("teacher", "web").size();
  const auto before = screen.TopLevels();
  stack.Queue("teacher", "web", R"({"id": "enter)" + std::to_string(room) + R"(", "action": "enter", "args": [0]})");
  const WindowId frame = WaitForNewWindow(screen, before, 840, 670, 60s);
  if (!frame) return Fail("room " + std::to_string(room) + " did not open", program);
  const auto area = screen.WindowArea(frame);
  if (!area || !screen.WaitForPixel(area->x + 20, area->y + 20, kFrameHeaderColour, 30s))
    return Fail("room " + std::to_string(room) + ": no title bar", program);
  // The room's pages are in: the chat panel's has loaded.
  if (!WaitUntil([&] { return !stack.FindReport("teacher", "web", mark, {"\"load\"", "/ds/im/im/livechat.do"}).empty(); },
                 30s, 100ms))
    return Fail("room " + std::to_string(room) + ": the chat page did not load", program);
  if (start) {
    // The tool bar's start, at its place in the frame, once the capture's picture is up; the class
    // runs once the encoder has opened.
    const fs::path log = teacher.Home() / "log1.txt";
    const auto opened = [&] {
      const std::string text = melno::test::ReadLogFile(log);
      std::size_t n = 0;
      for (auto at = text.find("video fps is"); at != std::string::npos; at = text.find("video fps is", at + 1)) ++n;
      return n;
    };
    const std::size_t before = opened();
    WaitUntil([] { return false; }, 3s);  // the tool bar is up
    screen.Click(area->x + kStartX, area->y + kStartY);
    if (!WaitUntil([&] { return opened() > before; }, 30s, 100ms))
      return Fail("room " + std::to_string(room) + ": the class did not start", program);
    WaitUntil([] { return false; }, 5s);  // the class runs
  }
  const int closeX = area->x + area->width - 20, closeY = area->y + 20;
  if (!screen.WaitForPixel(closeX - 15, closeY - 15, kButtonTeal, 30s))
    return Fail("room " + std::to_string(room) + ": no close button", program);
  const auto open = screen.TopLevels();
  screen.Click(closeX, closeY);
  const WindowId box = WaitForNewWindow(screen, open, 341, 177, 20s);
  const auto boxArea = box ? screen.WindowArea(box) : std::nullopt;
  // "暂时离开" at (266, 145)-(331, 170) of the box, once drawn.
  if (!boxArea || !screen.WaitForPixel(boxArea->x + 270, boxArea->y + 157, kButtonTeal, 20s)) {
    std::string windows;
    for (WindowId window : screen.TopLevels())
      if (const auto a = screen.WindowArea(window); a && !open.count(window))
        windows += " " + std::to_string(a->width) + "x" + std::to_string(a->height);
    screen.SaveScreenshot("/tmp/hall_rooms_bench.ppm");
    return Fail("room " + std::to_string(room) + ": no leave box; new windows:" + windows, program);
  }
  screen.Click(boxArea->x + 298, boxArea->y + 157);
  if (!WaitUntil([&] { return !screen.TopLevels().count(frame); }, 30s, 50ms))
    return Fail("room " + std::to_string(room) + " did not close", program);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rooms = argc > 1 ? std::max(6, std::atoi(argv[1])) : 20;
  const bool start = argc > 2 && std::string(argv[2]) == "start";
  melno::test::LessonStack stack;
  melno::test::Instance teacher(stack, "teacher");
  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  std::vector<std::string> command;
  if (const char* wrap = std::getenv("MELNO_BENCH_WRAP")) {
    std::istringstream words(wrap);
    for (std::string word; words >> word;) command.push_back(word);
  }
  command.push_back((bin / "melno").string());
  auto program = teacher.Run(command);
  XScreen screen(teacher.Environment().at("DISPLAY"));
  const WindowId main =
      screen.Ok() ? screen.WaitForTopLevel({"Melno", "Kelvaro-Melno", teacher.Home().string() + "/"}, 60s) : 0;
  if (!main) return Fail("the hall did not show", *program), 1;
  if (!WaitUntil([&] { return !stack.FindReport("teacher", "web", 0, {"\"load\"", "/ds/ds/index/index.do"}).empty(); }, 30s))
    return Fail("the index page did not load", *program), 1;
  stack.Queue("teacher", "web", R"({"id": "login", "action": "login"})");
  if (!WaitUntil([&] { return !stack.FindReport("teacher", "web", 0, {"\"called\"", "initFriends"}).empty(); }, 30s))
    return Fail("the page's IM login did not end", *program), 1;
  WaitUntil([] { return false; }, 3s);  // the hall alone
  const auto MiB = [](long kib) { return double(kib) / 1024.0; };
  const melno::bench::Memory hall = melno::bench::TreeMemoryKiB(program->Pid());
  std::printf("hall_rooms_bench: %s; rooms %s; melno and its processes summed: PSS and private (USS) MiB\n"
              "hall before any room: PSS %.1f USS %.1f\n",
              melno::bench::MachineLoad().c_str(), start ? "with the class started" : "entered and left", MiB(hall.pss),
              MiB(hall.uss));
  std::vector<melno::bench::Memory> after;
  for (int room = 1; room <= rooms; ++room) {
    if (!EnterAndLeave(stack, teacher, screen, *program, room, start)) return 1;
    WaitUntil([] { return false; }, 3s);  // the hall alone again
    const auto tree = melno::bench::ProcessTree(program->Pid());
    after.push_back(melno::bench::TreeMemoryKiB(program->Pid()));
    const melno::bench::Memory own = melno::bench::MemoryKiB(program->Pid());
    std::printf("after room %2d: PSS %.1f USS %.1f (%zu processes; melno itself PSS %.1f USS %.1f)\n", room,
                MiB(after.back().pss), MiB(after.back().uss), tree.size(), MiB(own.pss), MiB(own.uss));
    std::fflush(stdout);
  }
  auto connection = melno::ui::x11::Connection::Open(teacher.Environment().at("DISPLAY"));
  if (!connection || !connection->RequestClose(main) || !program->WaitFor(120s))
    std::fprintf(stderr, "hall_rooms_bench: the program did not end when its window was closed\n");
  std::printf("first room PSS %+.1f USS %+.1f MiB; rooms 6 to %d: PSS %+.2f USS %+.2f MiB per room\n",
              MiB(after[0].pss - hall.pss), MiB(after[0].uss - hall.uss), rooms,
              MiB(after.back().pss - after[4].pss) / (rooms - 5), MiB(after.back().uss - after[4].uss) / (rooms - 5));
  return 0;
}
