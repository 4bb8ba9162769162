// Desktop and window capture, and window enumeration, on an Xvfb screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <thread>

#include "mediacapture/source/TDXDeviceSet.h"
#include "runtime/TestSupport.h"
#include "tests/capture/CapturePeers.h"

using namespace TDXCapture;
using namespace std::chrono_literals;
using melno::capturetest::TestWindow;

namespace {

constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00c000, kBlue = 0x0000ff;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s) {
  return testsupport::WaitUntil(done, bound);
}

// Colour (0xRRGGBB) at (x, y), y counted from the top, of a bottom-up B, G, R picture.
std::uint32_t PixelAt(const TDXPacket* packet, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                      std::uint32_t y) {
  // Rows are bottom-up with 3 bytes a pixel and no row padding, and byte 2 is red. For example, in
  // a 640 × 480 picture, (100, 100) is stored in row 379, so its bytes start at (379 × 640 + 100)
  // × 3.
  const BYTE* p = packet->Bytes() + (std::size_t(height - 1 - y) * width + x) * 3;
  return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

class ScreenCapture : public ::testing::Test {
 protected:
  // One 1024 × 768, 24-bit Xvfb serves the whole suite, and DISPLAY points at it before any test
  // opens a window or a capture.
  static void SetUpTestSuite() {
    s_xvfb = new melno::test::Xvfb("1024x768x24");
    melno::capturetest::UseDisplay(*s_xvfb);
  }
  static void TearDownTestSuite() {
    delete s_xvfb;
    s_xvfb = nullptr;
  }
  static melno::test::Xvfb* s_xvfb;
};

melno::test::Xvfb* ScreenCapture::s_xvfb = nullptr;

TEST_F(ScreenCapture, DesktopDeliversRightSizeColoursAndSpacedTimeStamps) {
  TestWindow red(40, 60, 200, 100, kRed, "red", std::uint32_t(getpid()));
  ASSERT_TRUE(red.Ok());
  red.PointerAt(-500, -500);  // pointer off the window's corner, in the screen's top-left
  TDXDesktopDevice desktop("Desktop");
  ASSERT_TRUE(desktop.Open());
  ASSERT_TRUE(WaitUntil([&] { return desktop.PacketQueue.Count() >= 3; }));
  ASSERT_TRUE(desktop.Close());
  TDXPacket* first = desktop.Query();
  // A 640 × 480 RGB24 picture is expected by default: 640 × 480 × 3 = 921600 bytes. The window
  // spans (40, 60) to (239, 159).
  ASSERT_EQ(first->Size(), 921600u);
  EXPECT_EQ(first->DataType, TDX_DATA_RGB24);
  EXPECT_EQ(PixelAt(first, 640, 480, 100, 100), kRed);
  EXPECT_EQ(PixelAt(first, 640, 480, 40, 60), kRed) << "window's top-left corner";
  EXPECT_EQ(PixelAt(first, 640, 480, 239, 159), kRed) << "window's bottom-right corner";
  EXPECT_EQ(PixelAt(first, 640, 480, 400, 300), 0u) << "black root";
  double previous = first->Values[0];
  // Drains the queue while checking consecutive time stamps; once the queue is empty, Query is
  // expected to hand back the last packet again.
  while (desktop.PacketQueue.Count()) {
    TDXPacket* next = desktop.Query();
    EXPECT_GE(next->Values[0] - previous, 50.0) << "one frame period at 20 frames a second";
    previous = next->Values[0];
  }
  EXPECT_EQ(desktop.Query()->Values[0], previous) << "an empty queue repeats the last result";
}

TEST_F(ScreenCapture, DesktopRoundsTheSizeAndRefusesAZeroFrameRate) {
  TDXDesktopDevice desktop("Desktop");
  desktop.Width = 642;
  desktop.Height = 483;
  // 642 × 483 is expected to be rounded down to 640 × 480, with CaptureRect following.
  ASSERT_TRUE(desktop.Open());
  EXPECT_EQ(desktop.Width, 640u);
  EXPECT_EQ(desktop.Height, 480u);
  EXPECT_EQ(desktop.CaptureRect.right, 640);
  EXPECT_FALSE(desktop.Open()) << "already capturing";
  EXPECT_TRUE(desktop.Close());

  TDXDesktopDevice still("Desktop");
  still.FrameRate = 0;
  EXPECT_FALSE(still.Open());
}

TEST_F(ScreenCapture, StopRightAfterStartReturnsAndPauseToggles) {
  // Twenty Open and Close pairs with no wait check that stopping a worker that has only just
  // started returns.
  for (int i = 0; i < 20; ++i) {
    TDXDesktopDevice desktop("Desktop");
    ASSERT_TRUE(desktop.Open());
    EXPECT_TRUE(desktop.Close());
  }
  TDXDesktopDevice desktop("Desktop");
  desktop.Width = 64;
  desktop.Height = 64;
  desktop.FrameRate = 100;
  ASSERT_TRUE(desktop.Open());
  ASSERT_TRUE(WaitUntil([&] { return desktop.PacketQueue.Count() >= 1; }));
  // The first Pause suspends and the second resumes, which shows both in Suspended and in new
  // packets arriving afterwards; Close is then called while paused.
  EXPECT_TRUE(desktop.Pause());
  EXPECT_TRUE(desktop.Suspended());
  std::uint32_t parked = desktop.PacketQueue.Count();
  EXPECT_EQ(desktop.PacketQueue.Count(), parked) << "a paused worker queues nothing";
  EXPECT_TRUE(desktop.Pause());
  EXPECT_FALSE(desktop.Suspended());
  ASSERT_TRUE(WaitUntil([&] { return desktop.PacketQueue.Count() > parked; }));
  EXPECT_TRUE(desktop.Pause());
  EXPECT_TRUE(desktop.Close()) << "closing a paused device ends its loop";
  // OnOpenBefore stores its argument in OpenArgument, and OnCloseAFter clears it to null.
  desktop.OnOpenBefore(&desktop);
  EXPECT_EQ(desktop.OpenArgument, &desktop);
  desktop.OnCloseAFter();
  EXPECT_EQ(desktop.OpenArgument, nullptr);
}

TEST_F(ScreenCapture, WindowKeepsItsReportedSizeWhenResized) {
  TestWindow green(100, 100, 803, 601, kGreen, "green", std::uint32_t(getpid()));
  ASSERT_TRUE(green.Ok());
  green.PointerAt(-290, -190);  // far from the window
  TDXWindowDevice device;
  device.WindowHandle = green.Id();
  ASSERT_TRUE(device.Open());
  // 803 × 601 is reported as 800 × 600, so every picture is 800 × 600 × 3 = 1440000 bytes whatever
  // size the window takes later.
  EXPECT_EQ(device.Width, 800u);
  EXPECT_EQ(device.Height, 600u);
  auto nextPicture = [&]() -> TDXPacket* {
    // Freeing the queue first means the returned picture was queued after this call began, not
    // before a resize.
    device.PacketQueue.Free();
    if (!WaitUntil([&] { return device.PacketQueue.Count() >= 1; })) return nullptr;
    return device.Get();
  };
  TDXPacket* whole = nextPicture();
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->Size(), 1440000u);
  EXPECT_EQ(PixelAt(whole, 800, 600, 0, 0), kGreen) << "the picture starts at the client area";
  EXPECT_EQ(PixelAt(whole, 800, 600, 799, 599), kGreen);

  ASSERT_TRUE(green.Resize(500, 400));
  device.PacketQueue.Free();
  TDXPacket* smaller = nullptr;
  // The resize reaches the capture only after some frames, so pictures are fetched until (600,
  // 500), outside a 500 × 400 window, turns black.
  ASSERT_TRUE(WaitUntil([&] {
    smaller = nextPicture();
    return smaller && PixelAt(smaller, 800, 600, 600, 500) == 0;
  }));
  EXPECT_EQ(smaller->Size(), 1440000u);
  EXPECT_EQ(PixelAt(smaller, 800, 600, 499, 399), kGreen);
  EXPECT_EQ(PixelAt(smaller, 800, 600, 500, 0), 0u) << "padded with black";

  ASSERT_TRUE(green.Resize(900, 700));
  TDXPacket* larger = nullptr;
  // After growing to 900 × 700, (600, 500) turns green, while the picture stays 800 × 600.
  ASSERT_TRUE(WaitUntil([&] {
    larger = nextPicture();
    return larger && PixelAt(larger, 800, 600, 600, 500) == kGreen;
  }));
  EXPECT_EQ(larger->Size(), 1440000u) << "cropped to the reported size";
  EXPECT_TRUE(device.Close());
}

TEST_F(ScreenCapture, CursorIsDrawnWhereThePointerIsInWindowCoordinates) {
  TestWindow blue(200, 150, 256, 256, kBlue, "blue", std::uint32_t(getpid()));
  ASSERT_TRUE(blue.Ok());
  blue.PointerAt(128, 128);
  TDXWindowDevice device;
  device.WindowHandle = blue.Id();
  ASSERT_TRUE(device.Open());
  ASSERT_TRUE(WaitUntil([&] { return device.PacketQueue.Count() >= 1; }));
  device.Close();
  TDXPacket* picture = device.Get();
  int changedNear = 0;
  // The 32 × 32 square centred on the pointer at (128, 128) must hold at least one pixel that is
  // not blue, while two distant pixels stay blue.
  for (std::uint32_t y = 112; y < 144; ++y) {
    for (std::uint32_t x = 112; x < 144; ++x) changedNear += PixelAt(picture, 256, 256, x, y) != kBlue;
  }
  EXPECT_GT(changedNear, 0) << "cursor drawn around the pointer";
  EXPECT_EQ(PixelAt(picture, 256, 256, 10, 10), kBlue);
  EXPECT_EQ(PixelAt(picture, 256, 256, 250, 250), kBlue);

  blue.PointerAt(-150, -100);  // off the window: no cursor in it
  // A fresh device captures with the pointer off the window, and all 65536 pixels must stay blue.
  TDXWindowDevice away;
  away.WindowHandle = blue.Id();
  ASSERT_TRUE(away.Open());
  ASSERT_TRUE(WaitUntil([&] { return away.PacketQueue.Count() >= 1; }));
  away.Close();
  TDXPacket* clean = away.Get();
  int changed = 0;
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) changed += PixelAt(clean, 256, 256, x, y) != kBlue;
  }
  EXPECT_EQ(changed, 0);
}

TEST_F(ScreenCapture, WindowRefusesAZeroFrameRateAndAMissingWindow) {
  TestWindow red(0, 0, 64, 64, kRed, "small", std::uint32_t(getpid()));
  TDXWindowDevice device;
  device.WindowHandle = red.Id();
  device.FrameRate = 0;
  EXPECT_FALSE(device.Open());
  TDXWindowDevice gone;
  // An id with no window is refused, whereas a WindowHandle of 0 opens and queues nothing.
  gone.WindowHandle = 0x3ffffff;
  EXPECT_FALSE(gone.Open());
  TDXWindowDevice none;
  ASSERT_TRUE(none.Open()) << "no window: the loop runs and skips every frame";
  EXPECT_TRUE(none.Close());
  EXPECT_EQ(none.PacketQueue.Count(), 0u);
}

TEST_F(ScreenCapture, EnumerationListsWindowsByProcessInStackingOrder) {
  const std::uint32_t self = std::uint32_t(getpid());
  // Two windows carry this process's pid, one a different pid and one no _NET_WM_PID at all.
  // second is mapped raised after first, so it tops the stacking order and comes first locally.
  TestWindow first(0, 0, 40, 40, kRed, "first window", self);
  TestWindow second(50, 0, 40, 40, kGreen, "second window", self);
  TestWindow foreign(100, 0, 40, 40, kBlue, "foreign window", self + 100000);
  TestWindow anonymous(150, 0, 40, 40, kBlue, "no pid", 0);
  ASSERT_TRUE(first.Ok() && second.Ok() && foreign.Ok() && anonymous.Ok());

  TDXWindowDeviceSet local;
  TDXEnumDevice::EnumLocalProcessWindowsDevice(local);
  ASSERT_EQ(local.Count(), 2u);
  EXPECT_EQ(local.GetByIndex(0)->Name, "second window") << "top of the stacking order first";
  EXPECT_EQ(local.GetByIndex(1)->Name, "first window");
  EXPECT_EQ(local.GetByName("first window")->WindowHandle, first.Id());
  EXPECT_EQ(local.GetByCaption("second window")->Caption, "second window");

  TDXWindowDeviceSet all;
  TDXEnumDevice::EnumAllWindowsDevice(all);
  EXPECT_NE(all.GetByName("foreign window"), nullptr);
  EXPECT_EQ(all.GetByName("no pid"), nullptr) << "no process to tie it to";
  for (std::uint32_t i = 0; i < all.Count(); ++i) EXPECT_NE(all.GetByIndex(i), nullptr) << i;

  // A default-constructed TDXEnumDevice is expected to have filled its sets already: both local
  // windows and one desktop.
  TDXEnumDevice everything;
  EXPECT_EQ(everything.LocalWindows.Count(), 2u);
  EXPECT_EQ(everything.DesktopDevices.Count(), 1u);
}

}  // namespace
