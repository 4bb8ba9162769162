/*
 * Implements the frame target over a window-kit window. Create checks the window and builds a
 * worker surface at the rectangle. SetRect, Size, Present and FillBlack then share the rectangle
 * and one scratch picture, all guarded by a single mutex. Present flips the bottom-up rows into
 * the scratch buffer before handing it to the surface, and FillBlack reuses the same buffer for an
 * opaque black picture.
 */
#include "playerengine/KitFrameTarget.h"

#include <algorithm>
#include <cstring>

#include "ui/core/Kit.h"

namespace melno::player {

std::shared_ptr<KitFrameTarget> KitFrameTarget::Create(HWND window, const RECT& rectangle) {
  if (!::IsWindow(window)) return nullptr;
  auto surface = ui::WorkerSurface::Create(window, CRect(rectangle));
  if (!surface) return nullptr;
  return std::shared_ptr<KitFrameTarget>(new KitFrameTarget(window, std::move(surface), rectangle));
}

void KitFrameTarget::SetRect(const RECT& rectangle) {
  {
    std::lock_guard lock(m_mutex);
    if (rectangle.left == m_rectangle.left && rectangle.top == m_rectangle.top &&
        rectangle.right == m_rectangle.right && rectangle.bottom == m_rectangle.bottom)
      return;
    m_rectangle = rectangle;
  }
  // The surface moves after the lock is released, so the mutex covers only the comparison and the
  // stored rectangle.
  m_surface->SetRect(CRect(rectangle));
}

FrameSize KitFrameTarget::Size() const {
  std::lock_guard lock(m_mutex);
  return {m_rectangle.right - m_rectangle.left, m_rectangle.bottom - m_rectangle.top};
}

void KitFrameTarget::Present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t,
                             std::int32_t) {
  if (!pixels || width <= 0 || height <= 0) return;
  std::lock_guard lock(m_mutex);
  const std::size_t row = static_cast<std::size_t>(width);
  m_topDown.resize(row * static_cast<std::size_t>(height));
  // Output row y takes input row height-1-y. With height 3, rows 0, 1, 2 take rows 2, 1, 0. Each
  // row copies width*4 bytes.
  for (std::int32_t y = 0; y < height; ++y)
    std::memcpy(&m_topDown[row * y], pixels + row * static_cast<std::size_t>(height - 1 - y), row * 4);
  m_surface->Present(m_topDown.data(), width, height, width * 4);
}

void KitFrameTarget::FillBlack(const RECT& area) {
  // An empty or inverted area still gives a 1x1 picture, so the surface is always handed at least
  // one pixel.
  const std::int32_t width = std::max(1, area.right - area.left), height = std::max(1, area.bottom - area.top);
  std::lock_guard lock(m_mutex);
  m_topDown.assign(static_cast<std::size_t>(width) * height, 0xFF000000u);
  m_surface->Present(m_topDown.data(), width, height, width * 4);
}

}  // namespace melno::player
