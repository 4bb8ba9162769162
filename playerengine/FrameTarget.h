#pragma once
// Where the video renderer draws: a window's surface, found by its handle. The window kit registers
// one for each video window; tests register their own.
#include <cstdint>
#include <memory>

#include "ui/core/WinDefs.h"

namespace melno::player {

struct FrameSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

class IFrameTarget {
 public:
  virtual ~IFrameTarget() = default;
  // The drawable size of the window; Present and FillBlack clip to it.
  virtual FrameSize Size() const = 0;
  // Draws a picture of B,G,R,X pixels (`width` a row, no padding, rows bottom-up) with its top-left
  // corner at (left, top) of the window. Called on the kernel's frame thread or the UI thread.
  virtual void Present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t left,
                       std::int32_t top) = 0;
  virtual void FillBlack(const RECT& area) = 0;
};

// The registry of targets by window handle; a window that has none does not exist for the renderer.
void RegisterFrameTarget(HWND window, std::shared_ptr<IFrameTarget> target);
void UnregisterFrameTarget(HWND window);
std::shared_ptr<IFrameTarget> FindFrameTarget(HWND window);

}  // namespace melno::player
