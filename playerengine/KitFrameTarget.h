#pragma once
// A frame target over a window of the window kit: a worker surface at the target rectangle of the
// window's client area.
#include <memory>
#include <mutex>
#include <vector>

#include "playerengine/FrameTarget.h"
#include "ui/core/WorkerSurface.h"

namespace melno::player {

class KitFrameTarget final : public IFrameTarget {
 public:
  // The window's UI thread: null when the window does not exist.
  static std::shared_ptr<KitFrameTarget> Create(HWND window, const RECT& rectangle);
  // The window's UI thread: moves the surface; no-op for an unchanged rectangle.
  void SetRect(const RECT& rectangle);
  HWND Window() const { return m_window; }

  // Any thread.
  FrameSize Size() const override;
  // Turns the bottom-up picture top-down and hands it to the surface, which stretches it over its
  // rectangle.
  void Present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t left,
               std::int32_t top) override;
  void FillBlack(const RECT& area) override;

 private:
  KitFrameTarget(HWND window, std::unique_ptr<ui::WorkerSurface> surface, const RECT& rectangle)
      : m_window(window), m_surface(std::move(surface)), m_rectangle(rectangle) {}

  const HWND m_window;
  std::unique_ptr<ui::WorkerSurface> m_surface;
  mutable std::mutex m_mutex;  // the rectangle and the scratch picture
  RECT m_rectangle;
  std::vector<std::uint32_t> m_topDown;
};

}  // namespace melno::player
