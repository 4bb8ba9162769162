// The player window as a person uses it, under Xvfb: the hall's sequence in a host program on an
// HLS lesson in three variants from the recording HTTP server, the sound into a null sink; the
// picture upright, the quality chosen with the pointer, full screen with the bar at the bottom,
// and the close button. A local recording made by our own recorder played to its end, then again,
// with seeks after the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Capture/encode/TAudioEncode.h"
#include "Capture/encode/TVideoEncode.h"
#include "Capture/output/TWriteFlvFileThread.h"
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

// Waits until the host has shown its window, then reads where it said its controls are.
testing::AssertionResult Shown(Process& host, std::map<std::string, CRect>* rects) {
  WaitFor([&] { return host.Output().find("shown") != std::string::npos || host.ExitCode() >= 0; }, 20s);
  if (host.Output().find("shown") == std::string::npos) return testing::AssertionFailure() << host.Output();
  *rects = Rects(host.Output());
  for (const char* name : {"window", "video", "closebtn", "BtnFormat", "BtnFull", "StopBtn", "PlayBtn", "SliderPlay"})
    if (rects->count(name) == 0) return testing::AssertionFailure() << "no " << name << "\n" << host.Output();
  return testing::AssertionSuccess();
}

// A click on the close button: the host ends its window itself ("ended") and exits with 0. The end is
// judged by the host's own line; the wait for the process only guards against a hang, since a
// sanitizer build's leak scan at exit takes seconds of its own on a loaded machine.
testing::AssertionResult ClosedByItsButton(XScreen& screen, Process& host, const CPoint& close) {
  screen.Click(close.x, close.y);
  if (!WaitFor([&] { return host.Output().find("ended") != std::string::npos; }, 15s))
    return testing::AssertionFailure() << "not ended by its close button\n" << host.Output();
  if (!host.WaitFor(60s)) return testing::AssertionFailure() << "ended, but its process still runs\n" << host.Output();
  if (host.ExitCode() != 0) return testing::AssertionFailure() << "exit code " << host.ExitCode() << "\n" << host.Output();
  return testing::AssertionSuccess();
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
  std::map<std::string, CRect> rects;
  ASSERT_TRUE(Shown(host, &rects));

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
  ASSERT_TRUE(ClosedByItsButton(screen, host, close));
  const std::string out = host.Output();
  EXPECT_NE(out.find("engine Uninit"), std::string::npos) << out;
  EXPECT_LT(out.find("engine Uninit"), out.find("ended")) << out;
}

// A recording as the lesson room makes one: raw frames and a tone through our own encoders into
// our own FLV recorder, `seconds` long at 20 frames a second. The picture's left half is red above
// blue, its right half white. Frames go in as fast as the encoders take them, each stamped with
// its capture time. Returns the file's path, empty on failure.
std::string RecordLesson(const std::filesystem::path& folder, const std::string& name, int width, int height,
                         int seconds) {
  constexpr int kFps = 20;
  TVideoEncode video;
  TAudioEncode audio;
  TWriteFlvFileThread recorder;
  TVideoDevice streams;
  streams.width = width;
  streams.height = height;
  streams.frameRate = kFps;
  recorder.SetStreamDevices(streams, nullptr);
  video.AddOutput(&recorder);
  audio.AddOutput(&recorder);
  if (recorder.Open(folder.string(), name) != 0 || !recorder.Start() || !video.Start() || !audio.Start()) return {};

  std::vector<std::uint8_t> picture(std::size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)  // bottom-up rows: row 0 is the picture's bottom
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &picture[(std::size_t(y) * width + x) * 3];
      const bool white = x >= width / 2, red = y >= height / 2;
      p[0] = white || !red ? 255 : 0;  // B, G, R
      p[1] = white ? 255 : 0;
      p[2] = white || red ? 255 : 0;
    }
  const int samples = 44100 / kFps;
  std::vector<std::int16_t> tone(std::size_t(samples) * 2);
  bool fed = true;
  for (int frame = 0; frame < seconds * kFps && fed; ++frame) {
    const std::int32_t timestamp = 1000 + frame * 1000 / kFps;
    TMBuffer raw(picture.data(), picture.size(), kBufferRawVideo, timestamp, 0);
    raw.Video().width = width;
    raw.Video().height = height;
    raw.Video().frameRate = kFps;
    for (int i = 0; i < samples; ++i)
      tone[2 * i] = tone[2 * i + 1] = std::int16_t(6000 * std::sin(2 * M_PI * 440 * double(frame * samples + i) / 44100));
    video.PushData(std::move(raw));
    audio.PushData(TMBuffer(tone.data(), tone.size() * 2, kBufferRawAudio, timestamp, 0));
    fed = melno::test::WaitUntil(
        [&] { return video.DataQueue().Count() == 0 && audio.DataQueue().Count() == 0; }, 10s, 1ms);
  }
  video.StopAfterQueued(kRecordingTailBound);
  audio.StopAfterQueued(kRecordingTailBound);
  video.RemoveOutput(&recorder);
  audio.RemoveOutput(&recorder);
  video.Stop();
  audio.Stop();
  recorder.Stop();
  return fed ? recorder.Writer().Path() : std::string();
}

// A recording of 840 x 630 pixels (rows that are not whole blocks of 16 pixels) made by our own
// recorder: played to its end, played again with the Play button; the slider clicked after the
// end, and near the end while it plays again, which ends it once more; Play again. Each time the
// whole picture shows, its left edge too, and the host ends only when its window is closed. In the
// plain build the host runs with glibc's heap checks, which end it at a write past a heap block.
TEST(PlayerWindowDisplay, ALocalRecordingPlaysAgainAfterItsEndAndAfterSeeks) {
  const char* binary = std::getenv("MELNO_BINARY_DIR");
  ASSERT_NE(binary, nullptr);
  Xvfb xvfb;
  TempDir home("player-replay");
  const std::filesystem::path folder = home.Path() / "VideoFolder";
  std::filesystem::create_directories(folder);
  const std::string recording = RecordLesson(folder, "lesson", 840, 630, 3);
  ASSERT_FALSE(recording.empty());

  Process::Environment environment;
  environment["DISPLAY"] = xvfb.Display();
  environment["MELNO_HOME"] = home.Path().string();
  environment["MELNO_SOUND_OUT"] = "null";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  environment["LD_PRELOAD"] = "libc_malloc_debug.so.0";
  environment["GLIBC_TUNABLES"] = "glibc.malloc.check=3";
#endif
  Process host({std::string(binary) + "/bin/melno_player_host", recording}, environment);
  std::map<std::string, CRect> rects;
  ASSERT_TRUE(Shown(host, &rects));

  XScreen screen(xvfb.Display());
  ASSERT_TRUE(screen.Ok());
  const CRect video = rects["video"];
  // The left edge, 2 pixels in, above and below the middle; the right half's middle.
  const CPoint upperLeft(video.left + 2, video.top + video.Height() / 4);
  const CPoint lowerLeft(video.left + 2, video.top + video.Height() * 3 / 4);
  const CPoint right(video.left + video.Width() * 3 / 4, video.top + video.Height() / 2);
  // The three pixels of the last look that found the picture's right half, for a failure to show.
  std::uint32_t looked[3] = {};
  auto shown = [&] {
    const std::uint32_t now[3] = {screen.Pixel(upperLeft.x, upperLeft.y), screen.Pixel(lowerLeft.x, lowerLeft.y),
                                  screen.Pixel(right.x, right.y)};
    if (Near(now[2], 0xFFFFFF)) std::copy(now, now + 3, looked);
    return Near(now[0], 0xFF0000) && Near(now[1], 0x0000FF) && Near(now[2], 0xFFFFFF);
  };
  auto seen = [&] {
    std::ostringstream text;
    text << "left edge " << std::hex << looked[0] << " above, " << looked[1] << " below; right half " << looked[2]
         << "\n"
         << host.Output();
    return text.str();
  };
  // Ended, the video area shows its own fill, RGB(41, 50, 66).
  auto stopped = [&] { return screen.Pixel(right.x, right.y) == 0x293242u; };
  auto alive = [&] { return !host.WaitFor(0ms); };
  const CRect slider = rects["SliderPlay"];
  const CPoint play = Centre(rects["PlayBtn"]);

  ASSERT_TRUE(WaitFor(shown, 20s)) << seen();
  screen.SaveScreenshot(std::string(binary) + "/player_recording.ppm");
  ASSERT_TRUE(WaitFor(stopped, 20s)) << "the end: " << seen();

  // A seek after the end, then Play: the recording from its start.
  screen.Click((slider.left + slider.right) / 2, (slider.top + slider.bottom) / 2);
  ASSERT_TRUE(alive()) << host.Output();
  screen.Click(play.x, play.y);
  ASSERT_TRUE(WaitFor(shown, 20s)) << "played again: " << seen();

  // Near the end while it plays: it ends again; Play once more.
  screen.Click(slider.right - 3, (slider.top + slider.bottom) / 2);
  ASSERT_TRUE(WaitFor(stopped, 20s)) << "the end after a seek: " << seen();
  screen.Click(play.x, play.y);
  ASSERT_TRUE(WaitFor(shown, 20s)) << "played a third time: " << seen();
  ASSERT_TRUE(WaitFor(stopped, 20s)) << "the third end: " << seen();
  ASSERT_TRUE(alive()) << host.Output();

  ASSERT_TRUE(ClosedByItsButton(screen, host, Centre(rects["closebtn"])));
}

}  // namespace
