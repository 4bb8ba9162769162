#pragma once
// The X11 screen: grabs of a screen area (XShm) or of one window's client area (XGetImage), with the
// cursor image (XFixes) blended in, and the list of top-level windows with their process ids.
//
// One Screen object holds one display connection and is used from one thread at a time.
// Pictures come out as B, G, R per pixel, rows of exactly 3 x width bytes, in the row order asked.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "av/devices/DeviceTypes.h"

namespace melno::devices {

using WindowId = unsigned long;  // an X window id; 0 is none

struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct WindowInfo {
  WindowId id = 0;
  std::string title;            // _NET_WM_NAME, else WM_NAME; UTF-8
  std::uint32_t processId = 0;  // _NET_WM_PID
};

enum class CursorDrawing { Draw, Omit };

class Screen {
 public:
  // Connects to `displayName`, or to $DISPLAY when null.
  static std::unique_ptr<Screen> Connect(const char* displayName, DeviceError* error = nullptr);
  ~Screen();

  struct State;

  int Width() const;
  int Height() const;
  // The desktop's work area: _NET_WORKAREA of the first desktop as the window manager publishes
  // it, clipped to the screen; the whole screen when no window manager publishes one.
  ScreenRect WorkArea();

  // Grabs `area` of the screen into `out` (3 x width x height bytes). Parts of the area outside the
  // screen are black.
  DeviceError GrabScreen(const ScreenRect& area, CursorDrawing cursor, RowOrder order,
                         std::vector<std::uint8_t>& out);

  // Grabs the client area of `window` into a picture of exactly width x height: a larger window is
  // cropped at the right and bottom, a smaller one padded with black.
  DeviceError GrabWindow(WindowId window, int width, int height, CursorDrawing cursor, RowOrder order,
                         std::vector<std::uint8_t>& out);

  // The client area size of `window`.
  DeviceError WindowSize(WindowId window, int& width, int& height);

  // Top-level windows, top of the stacking order first. Windows without _NET_WM_PID are left out:
  // they cannot be tied to a process.
  std::vector<WindowInfo> TopLevelWindows();

 private:
  explicit Screen(std::unique_ptr<State> state);
  std::unique_ptr<State> m_state;
};

}  // namespace melno::devices
