/*
 * Draws bottom-up BGR frames on a worker surface tied to a window. The surface is created or
 * dropped outside the lock and swapped in under it, and Present converts each frame into a reused
 * ARGB buffer while holding the lock.
 */
#include "Capture/devices/FramePresenter.h"

#include "av/convert/PackedToArgb.h"
#include "ui/core/Kit.h"

void FramePresenter::Attach(HWND window)
{
    std::unique_ptr<melno::ui::WorkerSurface> surface;
    if (window && IsWindow(window))
        surface = melno::ui::WorkerSurface::CreateForClient(window);
    std::lock_guard guard(m_lock);
    m_surface = std::move(surface);
}

void FramePresenter::Detach()
{
    // The local is declared before the guard, so it is destroyed after the lock is released; the
    // surface's teardown never runs under m_lock.
    std::unique_ptr<melno::ui::WorkerSurface> surface;
    std::lock_guard guard(m_lock);
    surface = std::move(m_surface);
}

bool FramePresenter::IsAttached() const
{
    std::lock_guard guard(m_lock);
    return m_surface != nullptr;
}

bool FramePresenter::Present(const std::uint8_t* bgr, std::size_t bytes, int width, int height)
{
    if (!bgr || width <= 0 || height <= 0 || bytes < std::size_t(width) * std::size_t(height) * 3)
        return false;
    std::lock_guard guard(m_lock);
    if (!m_surface)
        return false;
    m_argb.resize(std::size_t(width) * std::size_t(height));
    // Flips the rows while converting them: output row y reads source row height-1-y. With height
    // 480, the top row (y 0) comes from source row 479.
    for (int y = 0; y < height; ++y)
        melno::av::Bgr24RowToArgb(bgr + std::size_t(height - 1 - y) * std::size_t(width) * 3,
                                  m_argb.data() + std::size_t(y) * std::size_t(width), width);
    // The stride is width times 4 bytes, one 32-bit ARGB pixel each.
    return m_surface->Present(m_argb.data(), width, height, width * 4);
}

std::uint64_t FramePresenter::PresentedCount() const
{
    std::lock_guard guard(m_lock);
    return m_surface ? m_surface->PresentedCount() : 0;
}
