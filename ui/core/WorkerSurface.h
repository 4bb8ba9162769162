#pragma once
// A drawing surface that a worker thread presents frames to (video, animations).
//
// The surface lies at a rectangle of a window's client area and is composed over the window and
// its children. Present copies the frame under a short lock and posts one repaint request to the
// window's UI thread; it never waits for that thread, so a worker may present while the UI thread
// is blocked on it. Frames presented faster than the UI thread paints replace each other.
// Create on the window's UI thread; Present and the destructor on any thread. A surface whose
// window is gone accepts frames and shows nothing.
#include "ui/core/WinDefs.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace melno::ui {

struct Window;

class WorkerSurfaceState {
public:
    HWND window = nullptr;
    CRect rect; // window client coordinates
    bool followsClient = false; // the rectangle is the window's whole client area, whatever its size
    std::mutex lock;
    std::vector<std::uint32_t> pending; // premultiplied ARGB32, width * height
    int pendingWidth = 0;
    int pendingHeight = 0;
    bool hasPending = false;
    std::vector<std::uint32_t> shown;
    int shownWidth = 0;
    int shownHeight = 0;
    std::atomic<bool> repaintPosted{false};
    std::atomic<bool> detached{false};
    std::atomic<std::uint64_t> presented{0};

    // UI thread: the rectangle the surface covers now.
    CRect Area(Window* window) const;
    // UI thread: paints the window's surfaces into its top-level back buffer.
    static void PaintAll(Window* window, Window* top);
    static void DetachAll(Window* window);
};

class WorkerSurface {
public:
    // UI thread of `window`. Null when the window does not exist.
    static std::unique_ptr<WorkerSurface> Create(HWND window, const CRect& rect);
    // A surface over the window's whole client area that follows it as the window is sized.
    static std::unique_ptr<WorkerSurface> CreateForClient(HWND window);
    ~WorkerSurface();
    WorkerSurface(const WorkerSurface&) = delete;
    WorkerSurface& operator=(const WorkerSurface&) = delete;

    // Any thread. `pixels` are premultiplied ARGB32 (B, G, R, A bytes), `stride` bytes per row; the
    // frame is stretched over the surface's rectangle. Returns false for a frame it cannot take.
    bool Present(const void* pixels, int width, int height, int stride);
    // UI thread: moves the surface within its window (it no longer follows the client area).
    void SetRect(const CRect& rect);
    std::uint64_t PresentedCount() const { return m_state->presented.load(); }
    // UI thread of `window`: what the surfaces over the window show now goes, as a repaint of the
    // window covers what was drawn over it; the window repaints its own content there. A later
    // Present shows again.
    static void ClearWindow(HWND window);
    HWND OwnerWindow() const { return m_state->window; }

private:
    explicit WorkerSurface(std::shared_ptr<WorkerSurfaceState> state) : m_state(std::move(state)) {}
    std::shared_ptr<WorkerSurfaceState> m_state;
};

} // namespace melno::ui
