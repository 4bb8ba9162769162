// The player window as a person uses it, under Xvfb: the hall's sequence in a host program on an
// HLS lesson in three variants from the recording HTTP server, the sound into a null sink; the
// picture upright, the quality chosen with the pointer, full screen with the bar at the bottom,
// and the close button.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/support/Stack.h"
#include "tests/support/XScreen.h"
#include "ui/core/WinDefs.h"

using namespace melno::test;
using namespace std::chrono_literals;

namespace {

// Lines "rect <name> l t r b" of the host's output.
std::map<std::string, CRect> Rects(const std::string& output) {
  std::map<std::string, CRect> rects;
  std::istringstream in(output);
  std::string word;
  while (in >> word) {
    if (word != "rect") continue;
    std::string name;
    int l, t, r, b;
    if (in >> name >> l >> t >> r >> b) rects[name] = CRect(l, t, r, b);
  }
  return rects;
}

CPoint Centre(const CRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

bool Near(std::uint32_t rgb, std::uint32_t want, int tolerance = 40) {
  for (int shift : {0, 8, 16}) {
    int a = (rgb >> shift) & 0xFF, b = (want >> shift) & 0xFF;
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

// Polls until `done` or the bound passes, at most once every 30 ms (each look reads the screen).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  return melno::test::WaitUntil(done, bound, 30ms);
}

bool Fetched(const HttpRecorder& http, const std::string& path) {
  for (const auto& request : http.Requests())
    if (request.path == path) return true;
  return false;
}

TEST(PlayerWindowDisplay, TheHallsSequenceOnARealScreen) {
  const char* binary = std::getenv("MELNO_BINARY_DIR");
  ASSERT_NE(binary, nullptr);
  Xvfb xvfb;
  PulseNull pulse;
  HttpRecorder http;
  TempDir home("player-window");

  // The lesson: red over blue, so an upside-down picture shows; three variants of one recording.
  auto made = RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "color=c=red:s=320x240:r=25,drawbox=x=0:y=120:w=320:h=120:color=blue:t=fill",
                          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "30", "-c:v",
                          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50", "-c:a", "aac",
                          "-f", "hls", "-hls_time", "2", "-hls_list_size", "0", "-hls_segment_filename",
                          (http.Root() / "seg%03d.ts").string(), (http.Root() / "lesson.m3u8").string()},
                         60s);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  for (const char* variant : {"lesson_L.m3u8", "lesson_H.m3u8"})
    std::filesystem::copy_file(http.Root() / "lesson.m3u8", http.Root() / variant);

  Process::Environment environment = pulse.ClientEnvironment();
  environment["DISPLAY"] = xvfb.Display();
  environment["MELNO_HOME"] = home.Path().string();
  environment["MELNO_LESSON_HOSTS"] = "127.0.0.1:" + std::to_string(http.Port());
  environment["MELNO_SOUND_OUT"] = "pulse";
  Process host({std::string(binary) + "/bin/melno_player_host", http.Url() + "/lesson.m3u8"}, environment);
  ASSERT_TRUE(WaitFor([&] { return host.Output().find("shown") != std::string::npos || host.ExitCode() >= 0; },
                      20s))
      << host.Output();
  ASSERT_NE(host.Output().find("shown"), std::string::npos) << host.Output();
  auto rects = Rects(host.Output());
  ASSERT_EQ(rects.count("video"), 1u) << host.Output();

  XScreen screen(xvfb.Display());
  ASSERT_TRUE(screen.Ok());
  // The picture upright in the video area, above the play bar (#DEE2E7).
  const CRect video = rects["video"];
  const CPoint upper(video.left + 20, video.top + video.Height() / 4);
  const CPoint lower(video.left + 20, video.top + video.Height() * 3 / 4);
  ASSERT_TRUE(WaitFor([&] { return Near(screen.Pixel(upper.x, upper.y), 0xFF0000) &&
                                   Near(screen.Pixel(lower.x, lower.y), 0x0000FF); }, 20s))
      << std::hex << screen.Pixel(upper.x, upper.y) << " " << screen.Pixel(lower.x, lower.y) << "\n"
      << host.Output();
  EXPECT_EQ(screen.Pixel(video.left + 300, video.bottom + 55), 0xDEE2E7u);
  screen.SaveScreenshot(std::string(binary) + "/player_window.ppm");

  // Quality 2 through the pop-up: its playlist is fetched.
  screen.Click(Centre(rects["BtnFormat"]).x, Centre(rects["BtnFormat"]).y);
  CPoint high = Centre(rects["BtnHigerDistinct"]);
  ASSERT_TRUE(WaitFor([&] { return !Near(screen.Pixel(high.x, high.y), screen.Pixel(high.x, video.bottom - 100), 2); },
                      10s));
  screen.Click(high.x, high.y);
  ASSERT_TRUE(WaitFor([&] { return Fetched(http, "/lesson_L.m3u8"); }, 15s)) << host.Output();
  EXPECT_TRUE(WaitFor([&] { return host.Output().find("lesson_L.m3u8 0") != std::string::npos; }, 10s))
      << host.Output();
  ASSERT_TRUE(WaitFor([&] { return Near(screen.Pixel(upper.x, upper.y), 0xFF0000); }, 20s));

  // Stopped, the video area shows its own fill, RGB(41, 50, 66), not the renderer's black; Play
  // brings the picture back.
  screen.Click(Centre(rects["StopBtn"]).x, Centre(rects["StopBtn"]).y);
  EXPECT_TRUE(WaitFor([&] { return screen.Pixel(upper.x, upper.y) == 0x293242u && screen.Pixel(lower.x, lower.y) == 0x293242u; },
                      10s))
      << std::hex << screen.Pixel(upper.x, upper.y) << " " << screen.Pixel(lower.x, lower.y);
  screen.SaveScreenshot(std::string(binary) + "/player_window_stopped.ppm");
  screen.Click(Centre(rects["PlayBtn"]).x, Centre(rects["PlayBtn"]).y);
  EXPECT_TRUE(WaitFor([&] { return Near(screen.Pixel(upper.x, upper.y), 0xFF0000); }, 20s))
      << std::hex << screen.Pixel(upper.x, upper.y);

  // Full screen covers the screen; the bar shows when the pointer enters the bottom 62 pixels.
  screen.MoveTo(10, 10);
  screen.Click(Centre(rects["BtnFull"]).x, Centre(rects["BtnFull"]).y);
  ASSERT_TRUE(WaitFor([&] { return Near(screen.Pixel(5, 5), 0xFF0000) && Near(screen.Pixel(1275, 1018), 0x0000FF); },
                      15s))
      << std::hex << screen.Pixel(5, 5) << " " << screen.Pixel(1275, 1018);
  screen.SaveScreenshot(std::string(binary) + "/player_window_full.ppm");
  screen.MoveTo(640, 1024 - 20);
  ASSERT_TRUE(WaitFor([&] { return screen.Pixel(400, 1024 - 4) == 0xDEE2E7u; }, 10s))
      << std::hex << screen.Pixel(400, 1024 - 4);
  // Leaving through the bar's exit button: the rightmost button, 10 pixels from the edge.
  screen.Click(1280 - 10 - 15, 1024 - 62 + 20 + 6 + 15);
  // The window back in its place: the close button's white cross where it was.
  const CPoint close = Centre(rects["closebtn"]);
  bool back = WaitFor([&] { return screen.Pixel(close.x, rects["window"].top + 5) == 0x4C70B1u &&
                                   screen.Pixel(close.x, close.y) == 0xFFFFFFu; }, 10s);
  screen.SaveScreenshot(std::string(binary) + "/player_window_left.ppm");
  ASSERT_TRUE(back) << std::hex << screen.Pixel(close.x, close.y);

  // The close button ends the window and lets the engine go.
  screen.Click(close.x, close.y);
  ASSERT_TRUE(host.WaitFor(15s)) << host.Output();
  EXPECT_EQ(host.ExitCode(), 0) << host.Output();
  const std::string out = host.Output();
  EXPECT_NE(out.find("engine Uninit"), std::string::npos) << out;
  EXPECT_LT(out.find("engine Uninit"), out.find("ended")) << out;
}

}  // namespace
