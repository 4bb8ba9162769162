/*
 * Implements two polling capture devices on one pattern. Open checks the frame rate and size,
 * connects a Screen and starts the TDXThread worker. Run grabs one picture per frame period and
 * passes it to the virtual FrameHandler, whose default copies it into PacketQueue for Query
 * (oldest) and Get (newest). Close stops the worker and drops the connection. The grab methods the
 * loop does not use open their own Screen connection and pad rows to 4 bytes, because their width
 * is not rounded.
 */
#include "mediacapture/source/TDXScreenDevice.h"

#include <algorithm>
#include <cstring>

#include "av/devices/Screen.h"
#include "mediacapture/source/TDXSupport.h"

namespace TDXCapture {

using melno::devices::CursorDrawing;
using melno::devices::DeviceError;
using melno::devices::RowOrder;
using melno::devices::Screen;
using melno::devices::ScreenRect;

namespace {

// Copies rows of 3 x width packed bytes into rows rounded up to 4 bytes, with the padding zeroed;
// width 5 gives 15-byte rows stored 16 bytes apart, while width 4 (12 bytes) returns the input
// unchanged.
std::vector<std::uint8_t> PadRows(const std::vector<std::uint8_t>& packed, int width, int height) {
  std::size_t row = std::size_t(width) * 3;
  std::size_t stride = (row + 3) & ~std::size_t(3);
  if (stride == row) return packed;
  std::vector<std::uint8_t> padded(stride * height, 0);
  for (int y = 0; y < height; ++y) std::memcpy(padded.data() + y * stride, packed.data() + y * row, row);
  return padded;
}

void QueuePicture(TDXPacketSet& queue, const TDXDevice& device, double stamp, const BYTE* data, std::int32_t length) {
  // Null data or an empty picture queues nothing; a queue at its maximum drops the packet inside
  // Push.
  if (!data || length <= 0) return;
  TDXPacket packet;
  packet.Append(data, std::uint32_t(length), 0);
  packet.DataType = device.DataType;
  packet.DeviceType = device.DeviceType;
  packet.Values[0] = stamp;
  queue.Push(&packet);
}

std::unique_ptr<Screen> ConnectScreen() { return Screen::Connect(nullptr); }

}  // namespace

// ---- desktop ---------------------------------------------------------------------------------

TDXDesktopDevice::TDXDesktopDevice(const char* name) {
  if (name) Name = Caption = name;
}

// Copies only the description from `source`; handle, rectangle, queue and argument keep their
// defaults.
TDXDesktopDevice::TDXDesktopDevice(const TDXDesktopDevice* source) : TDXDesktopDevice(static_cast<const char*>(nullptr)) {
  if (source) CopyDescription(*source);
}

TDXDesktopDevice::TDXDesktopDevice(const TDXDesktopDevice& other)
    : TDXVideoDevice(other),
      TDXThread(other),
      WindowHandle(other.WindowHandle),
      CaptureRect(other.CaptureRect),
      PacketQueue(other.PacketQueue),
      OpenArgument(other.OpenArgument) {}

// Close runs first so the running worker stops before the state it reads is replaced; the screen
// connection is not copied, so the device needs Open again.
TDXDesktopDevice& TDXDesktopDevice::operator=(const TDXDesktopDevice& other) {
  if (this == &other) return *this;
  Close();
  TDXVideoDevice::operator=(other);
  TDXThread::operator=(other);
  WindowHandle = other.WindowHandle;
  CaptureRect = other.CaptureRect;
  PacketQueue = other.PacketQueue;
  OpenArgument = other.OpenArgument;
  return *this;
}

TDXDesktopDevice::~TDXDesktopDevice() { Close(); }

bool TDXDesktopDevice::Open() {
  // A worker that has not finished means the device is still capturing, so a second Open is
  // refused.
  if (FrameRate == 0 || !Finished()) return false;
  // Rounds down to multiples of 4 so rows of 3 x Width bytes need no padding: 1366 x 767 becomes
  // 1364 x 764, and a width of 3 becomes 0 and fails below.
  Width &= ~3u;
  Height &= ~3u;
  if (Width == 0 || Height == 0) return false;
  CaptureRect = TDXRect{0, 0, std::int32_t(Width), std::int32_t(Height)};
  m_screen = ConnectScreen();
  if (!m_screen) return false;
  return Start();
}

bool TDXDesktopDevice::Close() {
  // Stop is false when the worker did not end within its bound; the connection is then kept
  // because the worker may still grab with it.
  bool stopped = Stop();
  // From the worker (a FrameHandler override) Stop only asks; the loop still uses the screen.
  if (stopped && !IsWorkerThread()) m_screen.reset();
  return stopped;
}

bool TDXDesktopDevice::Pause() { return Suspended() ? Resume() : Suspend(); }
TDXPacket* TDXDesktopDevice::Query() { return PacketQueue.Query(); }
TDXPacket* TDXDesktopDevice::Get() { return PacketQueue.Get(); }
void TDXDesktopDevice::OnOpenBefore(void* argument) { OpenArgument = argument; }
void TDXDesktopDevice::OnCloseAFter() { OpenArgument = nullptr; }

void TDXDesktopDevice::FrameHandler(double timeStamp, BYTE* data, std::int32_t length) {
  QueuePicture(PacketQueue, *this, timeStamp, data, length);
}

bool TDXDesktopDevice::Run() {
  // Whole milliseconds: 30 fps gives 33 ms, and above 1000 fps the period is 0, so frames follow
  // each other without waiting; the max only guards the division.
  const auto period = std::chrono::milliseconds(1000 / std::max(1u, FrameRate));
  while (!Finished()) {
    auto start = std::chrono::steady_clock::now();
    m_frameStamp = double(detail::TickCount(start));  // frame starts are a period apart, so are stamps
    CaptureDesktopTransalteRGB24(&CaptureRect);
    // Sleeps to the deadline, or parks while paused, and is true once stopped; a grab longer than
    // the period leaves the deadline already passed, so the next frame starts at once.
    if (WaitForStop(start + period)) break;
  }
  return true;
}

void TDXDesktopDevice::CaptureDesktopTransalteRGB24(const TDXRect* rect) {
  if (!rect || !m_screen) return;
  std::vector<std::uint8_t> picture;
  ScreenRect area{rect->left, rect->top, rect->right, rect->bottom};
  // A failed grab skips this frame silently; CaptureRect's width is a multiple of 4 after Open, so
  // the rows need no padding.
  if (m_screen->GrabScreen(area, CursorDrawing::Draw, RowOrder::BottomUp, picture) != DeviceError::Ok) return;
  FrameHandler(m_frameStamp, picture.data(), std::int32_t(picture.size()));
}

void TDXDesktopDevice::CaptureWindowTransalteRGB24(TDXWindowHandle window, bool) {
  // Its own connection: the worker may be using the device's meanwhile.
  std::unique_ptr<Screen> own = ConnectScreen();
  Screen* screen = own.get();
  if (!screen) return;
  std::vector<std::uint8_t> picture;
  int width = screen->Width(), height = screen->Height();
  DeviceError grabbed;
  // Window 0 grabs the whole screen; otherwise the window's size is clamped to the screen's size
  // before the grab.
  if (window == 0) {
    grabbed = screen->GrabScreen(ScreenRect{0, 0, width, height}, CursorDrawing::Draw, RowOrder::BottomUp, picture);
  } else {
    if (screen->WindowSize(window, width, height) != DeviceError::Ok) return;
    width = std::min(width, screen->Width());
    height = std::min(height, screen->Height());
    grabbed = screen->GrabWindow(window, width, height, CursorDrawing::Draw, RowOrder::BottomUp, picture);
  }
  if (grabbed != DeviceError::Ok) return;
  std::vector<std::uint8_t> padded = PadRows(picture, width, height);
  // Stamped with the tick count now, as this call runs outside the loop's frame stamps.
  FrameHandler(double(detail::TickCount()), padded.data(), std::int32_t(padded.size()));
}

// ---- window ----------------------------------------------------------------------------------

TDXWindowDevice::TDXWindowDevice() = default;

TDXWindowDevice::TDXWindowDevice(const TDXWindowDevice* source) {
  if (source) {
    CopyDescription(*source);
    WindowHandle = source->WindowHandle;
  }
}

TDXWindowDevice::TDXWindowDevice(const TDXWindowDevice& other)
    : TDXVideoDevice(other),
      TDXThread(other),
      WindowHandle(other.WindowHandle),
      CaptureRect(other.CaptureRect),
      PacketQueue(other.PacketQueue) {}

TDXWindowDevice& TDXWindowDevice::operator=(const TDXWindowDevice& other) {
  if (this == &other) return *this;
  Close();
  TDXVideoDevice::operator=(other);
  TDXThread::operator=(other);
  WindowHandle = other.WindowHandle;
  CaptureRect = other.CaptureRect;
  PacketQueue = other.PacketQueue;
  return *this;
}

TDXWindowDevice::~TDXWindowDevice() { Close(); }

bool TDXWindowDevice::Open() {
  if (FrameRate == 0 || !Finished()) return false;
  m_screen = ConnectScreen();
  if (!m_screen) return false;
  // With no handle the size lookup is skipped and Width and Height stay as set; the worker still
  // starts, but each of its grabs returns at once for window 0.
  if (WindowHandle != 0) {
    int width = 0, height = 0;
    if (m_screen->WindowSize(WindowHandle, width, height) != DeviceError::Ok) return false;
    // CaptureRect keeps the unrounded size while Width and Height round down: an 802 x 601 client
    // area gives 800 x 600.
    CaptureRect = TDXRect{0, 0, width, height};
    Width = std::uint32_t(width) & ~3u;
    Height = std::uint32_t(height) & ~3u;
    if (Width == 0 || Height == 0) return false;
  }
  return Start();
}

bool TDXWindowDevice::Close() {
  bool stopped = Stop();
  // From the worker (a FrameHandler override) Stop only asks; the loop still uses the screen.
  if (stopped && !IsWorkerThread()) m_screen.reset();
  return stopped;
}

bool TDXWindowDevice::Pause() { return Suspended() ? Resume() : Suspend(); }
TDXPacket* TDXWindowDevice::Query() { return PacketQueue.Query(); }
TDXPacket* TDXWindowDevice::Get() { return PacketQueue.Get(); }

void TDXWindowDevice::FrameHandler(double timeStamp, BYTE* data, std::int32_t length) {
  QueuePicture(PacketQueue, *this, timeStamp, data, length);
}

bool TDXWindowDevice::Run() {
  const auto period = std::chrono::milliseconds(1000 / std::max(1u, FrameRate));
  while (!Finished()) {
    auto start = std::chrono::steady_clock::now();
    m_frameStamp = double(detail::TickCount(start));  // frame starts are a period apart, so are stamps
    CaptureWindowTransalteRGB24(WindowHandle, true);
    if (WaitForStop(start + period)) break;
  }
  return true;
}

void TDXWindowDevice::CaptureWindowTransalteRGB24(TDXWindowHandle window, bool) {
  // Handle 0 or no connection queues nothing.
  if (window == 0 || !m_screen) return;
  std::vector<std::uint8_t> picture;
  if (m_screen->GrabWindow(window, int(Width), int(Height), CursorDrawing::Draw, RowOrder::BottomUp, picture) !=
      DeviceError::Ok) {
    return;
  }
  FrameHandler(m_frameStamp, picture.data(), std::int32_t(picture.size()));
}

void TDXWindowDevice::CaptureDesktopTransalteRGB24(const TDXRect* rect) {
  if (!rect) return;
  // Its own connection: the worker may be using the device's meanwhile.
  std::unique_ptr<Screen> own = ConnectScreen();
  Screen* screen = own.get();
  if (!screen) return;
  // Clips to the screen: {-10, 0, 5000, 300} on a 1920 x 1080 screen becomes {0, 0, 1920, 300}; an
  // area left with no width or height returns without grabbing.
  ScreenRect area{std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, screen->Width()),
                  std::min(rect->bottom, screen->Height())};
  if (area.Width() <= 0 || area.Height() <= 0) return;
  std::vector<std::uint8_t> picture;
  if (screen->GrabScreen(area, CursorDrawing::Omit, RowOrder::BottomUp, picture) != DeviceError::Ok) return;
  // Clipped widths need not be multiples of 4, so rows are padded as in the desktop device's
  // window grab.
  std::vector<std::uint8_t> padded = PadRows(picture, area.Width(), area.Height());
  FrameHandler(double(detail::TickCount()), padded.data(), std::int32_t(padded.size()));
}

}  // namespace TDXCapture
