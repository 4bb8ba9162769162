#pragma once
// Desktop and window capture: a worker thread grabs one picture per frame period (1000 / FrameRate
// ms), cursor drawn in, and queues it as a packet: RGB24 (B, G, R), bottom row first, rows of
// 3 x Width bytes, Values[0] the tick count at the start of the frame. Width and Height are whole
// multiples of 4 after Open. Pause toggles between capturing and paused; the worker only ever
// pauses between two frames.
#include <memory>

#include "mediacapture/source/TDXPacket.h"
#include "mediacapture/source/TDXThread.h"

namespace melno::devices {
class Screen;
}

namespace TDXCapture {

struct TDXCAPTURE_API TDXRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

class TDXCAPTURE_API TDXDesktopDevice : public TDXVideoDevice, public TDXThread {
 public:
  // `name` (may be null) becomes Name and Caption.
  explicit TDXDesktopDevice(const char* name = nullptr);
  explicit TDXDesktopDevice(const TDXDesktopDevice* source);
  // A copy carries the description, format, rectangle, queue and argument, and starts closed.
  TDXDesktopDevice(const TDXDesktopDevice& other);
  TDXDesktopDevice& operator=(const TDXDesktopDevice& other);
  ~TDXDesktopDevice() override;

  // Captures (0, 0, Width, Height) of the screen. False for a frame rate of 0, a size under 4
  // pixels, no display, or a device already capturing.
  bool Open() override;
  bool Close() override;
  bool Pause() override;
  TDXPacket* Query() override;
  TDXPacket* Get() override;
  void OnOpenBefore(void* argument) override;
  void OnCloseAFter() override;

  TDXWindowHandle WindowHandle = 0;
  TDXRect CaptureRect;
  TDXPacketSet PacketQueue{100};
  void* OpenArgument = nullptr;

 protected:
  virtual void FrameHandler(double timeStamp, BYTE* data, std::int32_t length);
  bool Run() override;
  // Grabs `rect` of the screen with the cursor and queues it.
  void CaptureDesktopTransalteRGB24(const TDXRect* rect);
  // Grabs a whole window (the screen for 0) at its current size, rows padded to 4 bytes, and
  // queues it. The capture loop does not use it.
  void CaptureWindowTransalteRGB24(TDXWindowHandle window, bool clientArea);

 private:
  std::unique_ptr<melno::devices::Screen> m_screen;
  double m_frameStamp = 0;
};

class TDXCAPTURE_API TDXWindowDevice : public TDXVideoDevice, public TDXThread {
 public:
  TDXWindowDevice();
  explicit TDXWindowDevice(const TDXWindowDevice* source);
  // A copy carries the description, handle, format, rectangle and queue, and starts closed.
  TDXWindowDevice(const TDXWindowDevice& other);
  TDXWindowDevice& operator=(const TDXWindowDevice& other);
  ~TDXWindowDevice() override;

  // Takes the window's client size, rounded down to multiples of 4, as Width and Height and keeps
  // it: a resized window is cropped or padded with black to that size. False for a frame rate of
  // 0, a window that does not exist or is under 4 pixels, no display, or a device already capturing.
  bool Open() override;
  bool Close() override;
  bool Pause() override;
  TDXPacket* Query() override;
  TDXPacket* Get() override;

  TDXWindowHandle WindowHandle = 0;
  TDXRect CaptureRect;
  TDXPacketSet PacketQueue{100};

 protected:
  virtual void FrameHandler(double timeStamp, BYTE* data, std::int32_t length);
  bool Run() override;
  // Grabs the client area of `window` at Width x Height with the cursor and queues it.
  void CaptureWindowTransalteRGB24(TDXWindowHandle window, bool clientArea);
  // Grabs `rect` of the screen, clipped to it, without the cursor, rows padded to 4 bytes, and
  // queues it. The capture loop does not use it.
  void CaptureDesktopTransalteRGB24(const TDXRect* rect);

 private:
  std::unique_ptr<melno::devices::Screen> m_screen;
  double m_frameStamp = 0;
};

}  // namespace TDXCapture
