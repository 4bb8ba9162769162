/*
 * Lets a worker thread hand finished pixel frames to a window, which the window's own thread then
 * paints. Create puts a shared WorkerSurfaceState in the top-level window's workerSurfaces list.
 * Present copies a frame into that state's pending buffer under its lock and posts at most one
 * repaint task at a time. PaintAll, on the UI thread, moves pending into shown and draws it into
 * the top-level back buffer at Area. A surface is dropped by setting detached, which PaintAll
 * skips, and then pruning it from the list.
 */
#include "ui/core/WorkerSurface.h"

#include "ui/core/KitPrivate.h"

#include <cairo.h>
#include <cstring>

namespace melno::ui {


std::unique_ptr<WorkerSurface> WorkerSurface::Create(HWND hwnd, const CRect& rect)
{
    AssertUiThread(hwnd);
    Window* w = KitAccess::Get(hwnd);
    if (!w)
        return nullptr;
    auto state = std::make_shared<WorkerSurfaceState>();
    state->window = hwnd;
    state->rect = rect;
    // The list lives on the top-level window because the top-level window owns the back buffer
    // that PaintAll draws into.
    Window* top = KitAccess::TopOf(w);
    top->workerSurfaces.push_back(state);
    return std::unique_ptr<WorkerSurface>(new WorkerSurface(state));
}

std::unique_ptr<WorkerSurface> WorkerSurface::CreateForClient(HWND hwnd)
{
    auto surface = Create(hwnd, CRect());
    if (surface)
        surface->m_state->followsClient = true;
    return surface;
}

CRect WorkerSurfaceState::Area(Window* w) const
{
    // For a client-following surface on a 300x200 window, this gives CRect(0,0,300,200), and the
    // stored rect is ignored.
    if (followsClient && w)
        return CRect(0, 0, w->rect.Width(), w->rect.Height());
    return rect;
}

WorkerSurface::~WorkerSurface()
{
    // Set before the task is posted, so PaintAll skips this surface even before the task removes
    // it.
    m_state->detached = true;
    // The window's thread drops the surface and repaints what it covered.
    std::weak_ptr<WorkerSurfaceState> weak = m_state;
    HWND hwnd = m_state->window;
    Kit::PostTask(hwnd, [hwnd, weak] {
        Window* w = KitAccess::Get(hwnd);
        Window* top = KitAccess::TopOf(w);
        if (!top)
            return;
        std::erase_if(top->workerSurfaces, [](auto& s) { return s->detached.load(); });
        KitAccess::InvalidateWindowRect(w, nullptr);
    });
}

bool WorkerSurface::Present(const void* pixels, int width, int height, int stride)
{
    // For example, a width of 100 needs a stride of at least 400 bytes.
    if (!pixels || width <= 0 || height <= 0 || width > 8192 || height > 8192 || stride < width * 4)
        return false;
    {
        std::lock_guard lock(m_state->lock);
        // Rows are stored packed, so a 100-pixel-wide frame with stride 512 keeps 400 bytes per
        // row.
        m_state->pending.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(&m_state->pending[static_cast<std::size_t>(y) * width],
                        static_cast<const unsigned char*>(pixels) + static_cast<std::size_t>(y) * stride, width * 4);
        m_state->pendingWidth = width;
        m_state->pendingHeight = height;
        m_state->hasPending = true;
    }
    m_state->presented++;
    // Frames presented while a repaint is still queued only replace pending. If posting fails, the
    // flag is cleared so the next Present tries again.
    if (!m_state->repaintPosted.exchange(true)) {
        std::weak_ptr<WorkerSurfaceState> weak = m_state;
        HWND hwnd = m_state->window;
        bool posted = Kit::PostTask(hwnd, [hwnd, weak] {
            auto state = weak.lock();
            if (!state)
                return;
            // Cleared before invalidating, so a frame presented after this point queues a fresh
            // repaint.
            state->repaintPosted = false;
            Window* w = KitAccess::Get(hwnd);
            if (!w || state->detached)
                return;
            CRect r = state->Area(w);
            KitAccess::InvalidateWindowRect(w, &r);
        });
        if (!posted)
            m_state->repaintPosted = false;
    }
    return true;
}

void WorkerSurface::SetRect(const CRect& rect)
{
    AssertUiThread(m_state->window);
    Window* w = KitAccess::Get(m_state->window);
    if (!w)
        return;
    // Both the old area and the new one are invalidated so each gets repainted; an explicit rect
    // ends client-following.
    CRect old = m_state->Area(w);
    KitAccess::InvalidateWindowRect(w, &old);
    m_state->rect = rect;
    m_state->followsClient = false;
    KitAccess::InvalidateWindowRect(w, &rect);
}

void WorkerSurfaceState::PaintAll(Window* window, Window* top)
{
    for (auto& state : top->workerSurfaces) {
        if (state->window != window->handle || state->detached)
            continue;
        {
            std::lock_guard lock(state->lock);
            // When no new frame is waiting, the last shown frame is painted again.
            if (state->hasPending) {
                state->shown.swap(state->pending);
                state->shownWidth = state->pendingWidth;
                state->shownHeight = state->pendingHeight;
                state->hasPending = false;
            }
        }
        // Nothing has been presented yet, or ClearWindow emptied the buffers.
        if (state->shown.empty())
            continue;
        // The cairo surface wraps shown without copying it; the buffer stays owned by the state.
        cairo_surface_t* frame = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(state->shown.data()), CAIRO_FORMAT_ARGB32, state->shownWidth,
            state->shownHeight, state->shownWidth * 4);
        CPoint origin = KitAccess::OriginInTop(window);
        CDC dc;
        dc.AttachSurface(top->backBuffer, origin, KitAccess::VisibleRectInTop(window));
        dc.DrawSurface(frame, state->Area(window), false);
        cairo_surface_destroy(frame);
    }
}

void WorkerSurface::ClearWindow(HWND hwnd)
{
    AssertUiThread(hwnd);
    Window* w = KitAccess::Get(hwnd);
    Window* top = KitAccess::TopOf(w);
    if (!top)
        return;
    for (auto& state : top->workerSurfaces) {
        if (state->window != hwnd)
            continue;
        std::lock_guard lock(state->lock);
        // Clearing pending as well stops an undrawn frame from reappearing at the next paint.
        state->shown.clear();
        state->pending.clear();
        state->hasPending = false;
    }
    KitAccess::InvalidateWindowRect(w, nullptr);
}

void WorkerSurfaceState::DetachAll(Window* window)
{
    Window* top = KitAccess::TopOf(window);
    if (!top)
        return;
    // Entries are removed at once here; a repaint task still queued finds the state detached and
    // returns.
    for (auto& state : top->workerSurfaces)
        if (state->window == window->handle)
            state->detached = true;
    std::erase_if(top->workerSurfaces, [](auto& s) { return s->detached.load(); });
}

} // namespace melno::ui
