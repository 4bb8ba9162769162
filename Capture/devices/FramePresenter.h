#pragma once
// Shows raw frames (bottom-up B,G,R, rows of 3 x width bytes) on a window's worker surface.
#include "ui/core/WorkerSurface.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class FramePresenter {
public:
    // UI thread of `window`: covers its client area as the window is sized. A null or dead window
    // shows nothing.
    void Attach(HWND window);
    // Any thread.
    void Detach();
    bool IsAttached() const;
    // Any thread: stretches the frame over the window's client area. False when nothing is attached
    // or the payload is shorter than width x height x 3.
    bool Present(const std::uint8_t* bgr, std::size_t bytes, int width, int height);
    std::uint64_t PresentedCount() const;

private:
    mutable std::mutex m_lock;
    std::unique_ptr<melno::ui::WorkerSurface> m_surface;
    std::vector<std::uint32_t> m_argb;
};
