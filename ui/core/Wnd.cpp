/*
 * Implements the Win32-style window calls and the CWnd wrapper over the kit's per-thread Window
 * records, which KitAccess looks up by handle. The free functions change a Window's fields,
 * dispatch notifications synchronously to the window's own proc, and tell the display what
 * changed; CWnd methods mostly forward to them with m_hWnd. Any sent message can run a handler
 * that destroys the window, so functions look the handle up again after each send and stop once it
 * is gone. Each top-level window owns a cairo back buffer that its children draw into at their
 * offset, and the DC classes attach to that buffer.
 */
#include "ui/core/KitPrivate.h"
#include "ui/core/WorkerSurface.h"

#include <cairo.h>
#include <glib.h>

using namespace melno::ui;

namespace {

// Milliseconds from the steady clock truncated to 32 bits, so the stamp wraps after 2^32 ms, about
// 49.7 days; it only fills MSG::time.
std::uint32_t NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Asserts that the caller is on the window's UI thread. The lookup gives null for a stale handle,
// which callers must check.
Window* Checked(HWND hwnd)
{
    AssertUiThread(hwnd);
    return KitAccess::Get(hwnd);
}

// Dispatches at once on the current thread, skipping the queue and any thread check; w must be
// live.
LRESULT Send(Window* w, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return KitAccess::Dispatch(w, MSG{w->handle, message, wParam, lParam, NowMs(), {}});
}

// A no-op without a display. A top-level is reported only once it has a back buffer, and a child
// is always reported.
void NotifyDisplay(Window* w)
{
    if (!Kit::Display() || !w)
        return;
    if (w->IsChild())
        Kit::Display()->ChildChanged(w->handle);
    else if (w->backBuffer)
        Kit::Display()->TopLevelChanged(w->handle);
}

// Each side is clamped to at least 1 pixel, so a 100x0 window still gets a 100x1 surface. An equal
// size keeps the old surface and its pixels; any other size gets a new blank surface and the whole
// window is invalidated.
void ResizeBackBuffer(Window* top)
{
    int width = std::max(1, top->rect.Width()), height = std::max(1, top->rect.Height());
    if (top->backBuffer && cairo_image_surface_get_width(top->backBuffer) == width &&
        cairo_image_surface_get_height(top->backBuffer) == height)
        return;
    if (top->backBuffer)
        cairo_surface_destroy(top->backBuffer);
    top->backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // The invalid region is created once and kept across resizes.
    if (!top->invalid)
        top->invalid = cairo_region_create();
    KitAccess::InvalidateWindowRect(top, nullptr);
}

// Invalidates the part of the parent that a child covers (the child moved away or was hidden).
void InvalidateUnder(Window* child)
{
    // A top-level has no parent whose pixels it covers.
    if (!child->IsChild())
        return;
    // A child's rect is in its parent's coordinates, so it can be used as the parent's damage
    // directly.
    CRect r = child->rect;
    KitAccess::InvalidateWindowRect(child->parent, &r);
}

// Clears every per-thread input reference to the window and drops its timers, so no later input,
// hover, drag or timer targets a freed handle.
void ForgetInput(UiThread& thread, HWND hwnd)
{
    if (thread.focus == hwnd)
        thread.focus = nullptr;
    if (thread.capture == hwnd)
        thread.capture = nullptr;
    if (thread.hoverWindow == hwnd)
        thread.hoverWindow = nullptr, thread.hoverArmed = false;
    if (thread.leaveWindow == hwnd)
        thread.leaveWindow = nullptr;
    if (thread.drag.hwnd == hwnd)
        thread.drag = {};
    if (thread.lastPressWindow == hwnd)
        thread.lastPressWindow = nullptr;
    if (thread.active == hwnd)
        thread.active = nullptr;
    if (thread.pointerTop == hwnd)
        thread.pointerTop = nullptr;
    std::erase_if(thread.timers, [&](const Timer& t) { return t.hwnd == hwnd; });
}

// Follows parent links only and stops at a top-level, so an owned popup does not count as a
// descendant of its owner.
bool IsAncestorOrSelf(Window* ancestor, Window* w)
{
    for (; w; w = w->IsChild() ? w->parent : nullptr)
        if (w == ancestor)
            return true;
    return false;
}

} // namespace

// ---- Free functions ----

BOOL IsWindow(HWND hwnd) { return KitAccess::Get(hwnd) != nullptr; }

// Needs only the handle's thread, so any thread may post. The window can still be gone by delivery
// time. The flag is false here and true for cross-thread sends.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto thread = KitAccess::ThreadOf(hwnd);
    if (!thread)
        return FALSE;
    QueuedMessage m;
    m.msg = MSG{hwnd, message, wParam, lParam, NowMs(), {}};
    thread->Post(std::move(m), false);
    return TRUE;
}

// Same-thread sends dispatch directly. An unknown handle gives 0, the same value a handler can
// return. Other threads queue the message with a shared reply and block until it is finished.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto target = KitAccess::ThreadOf(hwnd);
    if (!target)
        return 0;
    if (target->id == std::this_thread::get_id()) {
        Window* w = KitAccess::Get(hwnd);
        return w ? KitAccess::Dispatch(w, MSG{hwnd, message, wParam, lParam, NowMs(), {}}) : 0;
    }
    // Shared between the queued message and this waiter, since the target thread writes the result
    // after this call has queued it.
    auto reply = std::make_shared<SentReply>();
    QueuedMessage m;
    m.msg = MSG{hwnd, message, wParam, lParam, NowMs(), {}};
    m.reply = reply;
    target->Post(std::move(m), true);
    auto self = UiThread::CurrentIfAny();
    std::unique_lock lock(reply->lock);
    while (!reply->finished) {
        // A thread without a UI loop simply blocks on the condition variable.
        if (!self) {
            reply->done.wait(lock);
            continue;
        }
        // A UI thread waiting on another keeps answering what is sent to it meanwhile.
        reply->done.wait_for(lock, std::chrono::milliseconds(2));
        lock.unlock();
        while (self->DispatchOneSent()) {
        }
        lock.lock();
    }
    return reply->result;
}

// Only flags the current thread and wakes its GLib context so a blocked loop sees the request;
// nothing is queued.
void PostQuitMessage(int exitCode)
{
    auto thread = UiThread::Current();
    thread->quit = true;
    thread->quitCode = exitCode;
    g_main_context_wakeup(thread->context);
}

BOOL IsWindowVisible(HWND hwnd) { return Kit::IsShowing(hwnd); }

BOOL IsWindowEnabled(HWND hwnd)
{
    Window* w = KitAccess::Get(hwnd);
    return w && w->Enabled();
}

// Returns the previous disabled state, and unchanged state returns early. Disabling first drops
// focus and capture held inside the window's subtree, then WM_ENABLE is sent and the window
// repainted, each after the handle is checked again.
BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    Window* w = Checked(hwnd);
    if (!w)
        return FALSE;
    BOOL wasDisabled = !w->Enabled();
    if (bool(enable) == w->Enabled())
        return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else {
        w->style |= WS_DISABLED;
        auto& thread = *w->thread;
        Window* focus = KitAccess::Get(thread.focus);
        if (focus && IsAncestorOrSelf(w, focus))
            SetFocus(nullptr);
        Window* capture = KitAccess::Get(thread.capture);
        if (capture && IsAncestorOrSelf(w, capture))
            ReleaseCapture();
    }
    if ((w = KitAccess::Get(hwnd))) {
        Send(w, WM_ENABLE, enable ? 1 : 0);
        if ((w = KitAccess::Get(hwnd)))
            KitAccess::InvalidateWindowRect(w, nullptr);
    }
    // The display makes the hosted widgets of a disabled window insensitive.
    NotifyDisplay(KitAccess::Get(hwnd));
    return wasDisabled;
}

// Minimise and maximise of a top-level go through WM_SYSCOMMAND and return TRUE without touching
// visibility. SW_RESTORE first leaves the minimised or maximised state, then falls through to
// showing. Otherwise the previous visibility is returned.
BOOL ShowWindow(HWND hwnd, int command)
{
    Window* w = Checked(hwnd);
    if (!w)
        return FALSE;
    bool wasVisible = w->Visible();
    bool show = command != SW_HIDE;
    if (!w->IsChild()) {
        if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE)
            return Send(w, WM_SYSCOMMAND, SC_MINIMIZE), TRUE;
        if (command == SW_SHOWMAXIMIZED)
            return Send(w, WM_SYSCOMMAND, SC_MAXIMIZE), TRUE;
        if (command == SW_RESTORE && w->sizeState != SIZE_RESTORED)
            Send(w, WM_SYSCOMMAND, SC_RESTORE);
    }
    if (show == wasVisible)
        return wasVisible;
    // Sent before the style changes, so the handler still sees the old visibility.
    Send(w, WM_SHOWWINDOW, show ? 1 : 0);
    if (!(w = KitAccess::Get(hwnd)))
        return wasVisible;
    if (show) {
        w->style |= WS_VISIBLE;
        KitAccess::InvalidateWindowRect(w, nullptr);
    } else {
        // Must run while WS_VISIBLE is still set: it repaints the part of the parent the child
        // covered.
        InvalidateUnder(w);
        w->style &= ~WS_VISIBLE;
        auto& thread = *w->thread;
        Window* focus = KitAccess::Get(thread.focus);
        if (focus && IsAncestorOrSelf(w, focus))
            thread.focus = nullptr;
        Window* capture = KitAccess::Get(thread.capture);
        if (capture && IsAncestorOrSelf(w, capture))
            ReleaseCapture();
    }
    NotifyDisplay(KitAccess::Get(hwnd));
    return wasVisible;
}

// The destroying flag makes re-entrant calls for the same handle return FALSE. The order is owned
// top-levels, WM_DESTROY, children depth-first, WM_NCDESTROY, then unlinking and freeing, with the
// handle checked after each step.
BOOL DestroyWindow(HWND hwnd)
{
    Window* w = Checked(hwnd);
    if (!w || w->destroying)
        return FALSE;
    w->destroying = true;
    auto thread = w->thread;
    // Owned top-level windows go first, as the framework did.
    for (HWND owned : Kit::TopLevelWindows())
        if (Window* o = KitAccess::Get(owned); o && o->owner == hwnd)
            DestroyWindow(owned);
    if (!(w = KitAccess::Get(hwnd)))
        return TRUE;
    if (w->Visible())
        InvalidateUnder(w);
    Send(w, WM_DESTROY);
    if (!(w = KitAccess::Get(hwnd)))
        return TRUE;
    std::vector<HWND> children;
    // Handles are copied first because each child's destruction erases it from w->children.
    for (Window* c : w->children)
        children.push_back(c->handle);
    for (HWND c : children)
        DestroyWindow(c);
    if (!(w = KitAccess::Get(hwnd)))
        return TRUE;
    Send(w, WM_NCDESTROY);
    if (!(w = KitAccess::Get(hwnd)))
        return TRUE;
    ForgetInput(*thread, hwnd);
    WorkerSurfaceState::DetachAll(w);
    bool wasChild = w->IsChild();
    if (wasChild) {
        std::erase(w->parent->children, w);
    } else if (Kit::Display()) {
        Kit::Display()->TopLevelDestroyed(hwnd);
    }
    if (Kit::MainWindow() == hwnd)
        Kit::SetMainWindow(nullptr);
    CWnd* object = w->object;
    // The placeholder object is moved out so it outlives Free and dies only on return.
    // PostNcDestroy is called only for a non-placeholder object, which may delete itself.
    std::unique_ptr<CWnd> defaultObject = std::move(w->defaultObject);
    if (w->backBuffer)
        cairo_surface_destroy(w->backBuffer);
    if (w->invalid)
        cairo_region_destroy(w->invalid);
    w->backBuffer = nullptr;
    w->invalid = nullptr;
    w->object = nullptr;
    if (object)
        object->m_hWnd = nullptr;
    // Makes the handle stale; the display is told about the child afterwards so it finds it gone.
    KitAccess::Free(hwnd);
    // The display learns of a child's end once its handle is stale (a hosted widget goes with it).
    if (wasChild && Kit::Display())
        Kit::Display()->ChildChanged(hwnd);
    if (object && object != defaultObject.get())
        object->PostNcDestroy();
    return TRUE;
}

HWND GetParent(HWND hwnd)
{
    Window* w = KitAccess::Get(hwnd);
    if (!w)
        return nullptr;
    // A top-level answers with its owner, so a popup created with an owner reports it as its
    // parent.
    return w->IsChild() ? w->parent->handle : w->owner;
}

HWND GetTopWindow(HWND hwnd)
{
    Window* w = KitAccess::Get(hwnd);
    // children runs back to front in z-order, so the last child is the topmost.
    return w && !w->children.empty() ? w->children.back()->handle : nullptr;
}

HWND GetFocus()
{
    auto thread = UiThread::CurrentIfAny();
    return thread && IsWindow(thread->focus) ? thread->focus : nullptr;
}

// A stale handle returns null without change. Focus is stored before the notifications, and
// savedFocus is set only for a window below its top-level. WM_SETFOCUS is skipped if the
// WM_KILLFOCUS handler moved focus elsewhere.
HWND SetFocus(HWND hwnd)
{
    auto thread = UiThread::Current();
    HWND old = GetFocus();
    if (hwnd && !Checked(hwnd))
        return nullptr;
    if (old == hwnd)
        return old;
    thread->focus = hwnd;
    if (Window* n = KitAccess::Get(hwnd))
        if (Window* top = KitAccess::TopOf(n); top && top != n)
            top->savedFocus = hwnd;
    if (Window* o = KitAccess::Get(old))
        Send(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd));
    if (Window* n = KitAccess::Get(hwnd); n && thread->focus == hwnd)
        Send(n, WM_SETFOCUS, reinterpret_cast<WPARAM>(old));
    return old;
}

HWND GetCapture()
{
    auto thread = UiThread::CurrentIfAny();
    return thread && IsWindow(thread->capture) ? thread->capture : nullptr;
}

HWND SetCapture(HWND hwnd)
{
    if (!Checked(hwnd))
        return nullptr;
    auto thread = UiThread::Current();
    HWND old = GetCapture();
    thread->capture = hwnd;
    // WM_CAPTURECHANGED goes only to a different previous holder, with the new holder in lParam.
    if (old && old != hwnd)
        if (Window* o = KitAccess::Get(old))
            Send(o, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture()
{
    auto thread = UiThread::Current();
    HWND old = GetCapture();
    thread->capture = nullptr;
    // Always returns TRUE; the old holder, if any, is told with lParam 0.
    if (Window* o = KitAccess::Get(old))
        Send(o, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* request)
{
    if (!request || !Checked(request->hwndTrack))
        return FALSE;
    auto thread = UiThread::Current();
    HWND hwnd = request->hwndTrack;
    // A cancel clears only a request held by this window.
    if (request->dwFlags & TME_CANCEL) {
        if (request->dwFlags & TME_HOVER && thread->hoverWindow == hwnd)
            thread->hoverWindow = nullptr, thread->hoverArmed = false;
        if (request->dwFlags & TME_LEAVE && thread->leaveWindow == hwnd)
            thread->leaveWindow = nullptr;
        return TRUE;
    }
    Window* w = KitAccess::Get(hwnd);
    CPoint cursorInTop = thread->cursor;
    Window* top = KitAccess::TopOf(w);
    // thread->cursor is in screen coordinates: a cursor at (150,120) over a top-level at (100,100)
    // becomes (50,20).
    cursorInTop = cursorInTop - top->rect.TopLeft();
    CRect area = KitAccess::VisibleRectInTop(w);
    bool inside = area.PtInRect(cursorInTop);
    if (request->dwFlags & TME_LEAVE) {
        if (!inside) {
            // Asked while the pointer is already elsewhere: the leave comes at once.
            PostMessage(hwnd, WM_MOUSELEAVE, 0, 0);
        } else {
            thread->leaveWindow = hwnd;
        }
    }
    if ((request->dwFlags & TME_HOVER) && inside) {
        // HOVER_DEFAULT becomes 400 ms.
        DWORD ms = request->dwHoverTime == HOVER_DEFAULT ? 400 : request->dwHoverTime;
        thread->hoverWindow = hwnd;
        thread->hoverArmed = true;
        thread->hoverTime = std::chrono::milliseconds(ms);
        thread->hoverDue = std::chrono::steady_clock::now() + thread->hoverTime;
        CPoint origin = KitAccess::OriginInTop(w);
        // Stored relative to w's own origin.
        thread->hoverPoint = cursorInTop - origin;
    }
    return TRUE;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    *point = Kit::CursorPos();
    return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, void*)
{
    Window* w = Checked(hwnd);
    if (!w)
        return 0;
    auto& thread = *w->thread;
    // Periods are raised to Kit::kMinimumTimerMs. The same window and id re-arms the existing
    // timer instead of adding a second.
    auto period = std::chrono::milliseconds(std::max(elapseMs, Kit::kMinimumTimerMs));
    auto due = std::chrono::steady_clock::now() + period;
    for (auto& t : thread.timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.period = period;
            t.due = due;
            return id;
        }
    }
    thread.timers.push_back(Timer{hwnd, id, period, due});
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    Window* w = Checked(hwnd);
    if (!w)
        return FALSE;
    auto before = w->thread->timers.size();
    std::erase_if(w->thread->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    // TRUE only if a timer was removed.
    return before != w->thread->timers.size();
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    auto thread = KitAccess::ThreadOf(hwnd);
    if (!thread)
        return FALSE;
    // The rect is copied now, since the caller's RECT need not live until the task runs on the
    // window's thread.
    if (thread->id != std::this_thread::get_id()) {
        // Any thread may invalidate (a level meter fed by a capture thread does): the window's own
        // thread does it, and paints later.
        std::optional<CRect> area;
        if (rect)
            area = CRect(*rect);
        return Kit::PostTask(hwnd, [hwnd, area, erase] { ::InvalidateRect(hwnd, area ? &*area : nullptr, erase); });
    }
    Window* w = KitAccess::Get(hwnd);
    if (!w)
        return FALSE;
    CRect r = rect ? CRect(*rect) : CRect();
    KitAccess::InvalidateWindowRect(w, rect ? &r : nullptr);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!Checked(hwnd))
        return FALSE;
    // Paints every window with pending damage, not only this one.
    Kit::PaintAll();
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    Window* w = KitAccess::Get(hwnd);
    if (!w || !rect)
        return FALSE;
    // Example: a 100x60 child at (20,30) in a top-level at (100,100) gives (120,130)-(220,190).
    CRect r(KitAccess::OriginInTop(w), w->rect.Size());
    CPoint topLeft = KitAccess::TopOf(w)->rect.TopLeft();
    r.OffsetRect(topLeft.x, topLeft.y);
    *rect = r;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    Window* w = KitAccess::Get(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = CRect(0, 0, w->rect.Width(), w->rect.Height());
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    Window* w = KitAccess::Get(dialog);
    if (!w)
        return nullptr;
    // Only direct children are searched; the first with the id wins.
    for (Window* c : w->children)
        if (static_cast<int>(c->id) == id)
            return c->handle;
    return nullptr;
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags)
{
    Window* w = Checked(hwnd);
    // Needs WS_EX_LAYERED, else FALSE.
    if (!w || !(w->exStyle & WS_EX_LAYERED))
        return FALSE;
    w->layered.layered = true;
    w->layered.flags = flags;
    w->layered.alpha = alpha;
    w->layered.colourKey = key;
    NotifyDisplay(w);
    return TRUE;
}

BOOL UpdateLayeredWindow(HWND hwnd, const POINT* position, const SIZE* size, CDC* source, const POINT* sourcePoint,
                         COLORREF key, const BLENDFUNCTION* blend, DWORD flags)
{
    Window* w = Checked(hwnd);
    // Only layered top-levels qualify. The move or resize happens first because it can replace the
    // back buffer the copy below targets.
    if (!w || w->IsChild() || !(w->exStyle & WS_EX_LAYERED))
        return FALSE;
    if (position || size) {
        CRect r = w->rect;
        KitAccess::SetWindowPos(hwnd, nullptr, position ? position->x : r.left, position ? position->y : r.top,
                                size ? size->cx : r.Width(), size ? size->cy : r.Height(),
                                SWP_NOZORDER | (position ? 0 : SWP_NOMOVE) | (size ? 0 : SWP_NOSIZE));
        if (!(w = KitAccess::Get(hwnd)))
            return FALSE;
    }
    w->contentFromUpdateLayered = true;
    w->layered.layered = true;
    w->layered.perPixelAlpha = (flags & ULW_ALPHA) && blend && (blend->AlphaFormat & AC_SRC_ALPHA);
    w->layered.flags = ((flags & ULW_ALPHA) ? LWA_ALPHA : 0) | ((flags & ULW_COLORKEY) ? LWA_COLORKEY : 0);
    // Without a blend the constant alpha is 255.
    w->layered.alpha = blend ? blend->SourceConstantAlpha : 255;
    w->layered.colourKey = key;
    if (source && source->Surface()) {
        CRect client(0, 0, w->rect.Width(), w->rect.Height());
        CDC target;
        target.AttachSurface(w->backBuffer, CPoint(), client);
        cairo_t* cr = target.Cairo();
        // The buffer is first cleared to transparent with SOURCE, so stale pixels do not show
        // through the copy.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        POINT from = sourcePoint ? *sourcePoint : POINT{0, 0};
        target.BitBlt(0, 0, client.Width(), client.Height(), source, from.x, from.y, SRCCOPY);
        if (!w->layered.perPixelAlpha) {
            // Without per-pixel alpha the picture is opaque.
            cairo_save(cr);
            // DEST_OVER paints black under the copy, so every pixel becomes opaque and transparent
            // source pixels turn black.
            cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        // Flushed before the display is told, so it reads the finished pixels.
        cairo_surface_flush(w->backBuffer);
        KitAccess::MarkDisplayDirty(w, client);
    }
    NotifyDisplay(w);
    return TRUE;
}

// ---- CWnd ----

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    if (m_hWnd && IsWindow(m_hWnd)) {
        Window* w = KitAccess::Get(m_hWnd);
        // Destroys only when this object is still bound; after UnsubclassWindow or a rebind the
        // window is left alone.
        if (w && w->object == this)
            ::DestroyWindow(m_hWnd);
    }
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    Window* w = KitAccess::Get(hwnd);
    return w ? w->object : nullptr;
}

BOOL CWnd::Create(const std::wstring& text, DWORD style, const RECT& rect, CWnd* parent, UINT id, DWORD exStyle)
{
    // Fails if this object already holds a live window, and for a child whose parent is missing.
    if (m_hWnd && IsWindow(m_hWnd))
        return FALSE;
    bool child = (style & WS_CHILD) != 0;
    Window* parentWindow = parent ? KitAccess::Get(parent->m_hWnd) : nullptr;
    if (parent && parentWindow)
        AssertUiThread(parent->m_hWnd);
    if (child && !parentWindow)
        return FALSE;
    auto thread = UiThread::Current();
    Window* w = KitAccess::New();
    w->thread = thread;
    w->object = this;
    // WS_VISIBLE is removed here and applied through ShowWindow after WM_CREATE, so the show
    // notifications follow.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->topMost = (exStyle & WS_EX_TOPMOST) != 0;
    w->text = text;
    w->id = id;
    w->rect = rect;
    // A negative width or height collapses to zero: (50,0,10,10) keeps left 50 and sets right to
    // 50.
    if (w->rect.Width() < 0)
        w->rect.right = w->rect.left;
    if (w->rect.Height() < 0)
        w->rect.bottom = w->rect.top;
    m_hWnd = w->handle;
    HWND hwnd = m_hWnd;
    if (child) {
        w->parent = parentWindow;
        parentWindow->children.push_back(w);
    } else {
        // The owner is always the parent's top-level, even when a child is passed.
        w->owner = parentWindow ? KitAccess::TopOf(parentWindow)->handle : nullptr;
        // The buffer exists before the display learns of the window, so later NotifyDisplay calls
        // report it.
        ResizeBackBuffer(w);
        if (Kit::Display())
            Kit::Display()->TopLevelCreated(hwnd);
    }
    PreSubclassWindow();
    if (!(w = KitAccess::Get(hwnd)))
        return FALSE;
    // -1 from WM_CREATE destroys the window and fails creation.
    if (Send(w, WM_CREATE) == -1) {
        ::DestroyWindow(hwnd);
        return FALSE;
    }
    if (!IsWindow(hwnd))
        return FALSE;
    if (style & WS_VISIBLE)
        ::ShowWindow(hwnd, SW_SHOW);
    return TRUE;
}

BOOL CWnd::DestroyWindow() { return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE; }

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    Window* w = Checked(hwnd);
    // Fails if this object is already bound. A previous object loses its handle, and the
    // placeholder is freed if that is what it was.
    if (!w || m_hWnd)
        return FALSE;
    CWnd* previous = w->object;
    w->object = this;
    m_hWnd = hwnd;
    if (previous && previous != this) {
        previous->m_hWnd = nullptr;
        if (w->defaultObject.get() == previous)
            w->defaultObject.reset();
    }
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (!parent)
        return FALSE;
    HWND item = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    HWND hwnd = m_hWnd;
    Window* w = Checked(hwnd);
    if (!w)
        return nullptr;
    // A fresh placeholder keeps a target for messages, and DestroyWindow never calls PostNcDestroy
    // on it.
    w->defaultObject = std::make_unique<CWnd>();
    w->defaultObject->m_hWnd = hwnd;
    w->object = w->defaultObject.get();
    m_hWnd = nullptr;
    return hwnd;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Maps are walked from the most derived class to its bases, and the first matching entry
    // handles the message.
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const auto& entry : map->entries) {
            if (entry.message != message)
                continue;
            // WM_COMMAND entries match on control id and notification code unless they take any
            // id; WM_NOTIFY entries compare the same fields in the NMHDR.
            if (message == WM_COMMAND && !entry.anyId &&
                (entry.id != LOWORD(wParam) || entry.code != HIWORD(wParam)))
                continue;
            if (message == WM_NOTIFY && !entry.anyId) {
                auto* header = reinterpret_cast<const NMHDR*>(lParam);
                if (!header || entry.id != header->idFrom || entry.code != header->code)
                    continue;
            }
            return entry.handler(this, wParam, lParam);
        }
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    auto thread = UiThread::CurrentIfAny();
    if (!thread || thread->currentMessages.empty())
        return 0;
    // The message now being dispatched is the back of currentMessages; outside any dispatch the
    // result is 0.
    MSG msg = thread->currentMessages.back();
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

const MessageMap* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

const MessageMap* CWnd::GetThisMessageMap()
{
    static const MessageMap s_map{nullptr, {}};
    return &s_map;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = KitAccess::Get(m_hWnd);
    if (!w)
        return 0;
    switch (message) {
    case WM_ERASEBKGND:
        // Top-levels fill with the button face colour; children return 0 and leave the parent's
        // pixels.
        if (!w->IsChild()) {
            auto* dc = reinterpret_cast<CDC*>(wParam);
            CRect client(0, 0, w->rect.Width(), w->rect.Height());
            dc->FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
            return 1;
        }
        return 0;
    case WM_CLOSE:
        ::DestroyWindow(m_hWnd);
        return 0;
    case WM_SETREDRAW:
        w->redraw = wParam != 0;
        if (w->redraw)
            KitAccess::InvalidateWindowRect(w, nullptr);
        return 0;
    case WM_SETTEXT:
        w->text = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
        KitAccess::InvalidateWindowRect(w, nullptr);
        NotifyDisplay(w);
        return TRUE;
    case WM_SETICON: {
        // Any wParam other than ICON_BIG selects the small slot.
        HICON& slot = w->icons[wParam == ICON_BIG ? ICON_BIG : ICON_SMALL];
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        NotifyDisplay(w);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_MOUSEWHEEL:
        // Unhandled wheel turns go to the parent.
        if (w->IsChild())
            return ::SendMessage(w->parent->handle, message, wParam, lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off: SC_MOVE | HTCAPTION, 0xF012, becomes SC_MOVE, 0xF010.
        return KitAccess::DefaultSysCommand(w, wParam & 0xFFF0);
    case WM_SETCURSOR:
        // The parent chooses first; nobody choosing leaves the arrow to the kit.
        if (w->IsChild())
            return ::SendMessage(w->parent->handle, message, wParam, lParam);
        return FALSE;
    case WM_SETFONT:
        // Only the pointer is kept; the font must outlive its use by the window.
        w->font = reinterpret_cast<CFont*>(wParam);
        if (lParam)
            KitAccess::InvalidateWindowRect(w, nullptr);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(w->font);
    case WM_NCLBUTTONDOWN:
        // Only a press on the caption starts a drag, from the point in lParam.
        if (wParam == HTCAPTION)
            KitAccess::BeginCaptionDrag(w, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
        return 0;
    default:
        return 0;
    }
}

HICON CWnd::SetIcon(HICON icon, BOOL big)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const { return melno::ui::Kit::Icon(m_hWnd, big); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }

void CWnd::ClientToScreen(POINT* point) const
{
    CRect r;
    ::GetWindowRect(m_hWnd, &r);
    // Adding the window rect's origin is enough because windows have no frames.
    point->x += r.left;
    point->y += r.top;
}

void CWnd::ClientToScreen(RECT* rect) const
{
    CRect r;
    ::GetWindowRect(m_hWnd, &r);
    CRect(*rect).OffsetRect(0, 0);
    rect->left += r.left, rect->right += r.left, rect->top += r.top, rect->bottom += r.top;
}

void CWnd::ScreenToClient(POINT* point) const
{
    CRect r;
    ::GetWindowRect(m_hWnd, &r);
    point->x -= r.left;
    point->y -= r.top;
}

void CWnd::ScreenToClient(RECT* rect) const
{
    CRect r;
    ::GetWindowRect(m_hWnd, &r);
    rect->left -= r.left, rect->right -= r.left, rect->top -= r.top, rect->bottom -= r.top;
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    // repaint FALSE becomes SWP_NOREDRAW.
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

void CWnd::MoveWindow(const RECT& r, BOOL repaint) { MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, repaint); }

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    // A null insertAfter becomes HWND_TOP, so moving through this method also raises unless
    // SWP_NOZORDER is given.
    HWND after = insertAfter ? insertAfter->m_hWnd : HWND_TOP;
    return KitAccess::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return KitAccess::SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags);
}

BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    Window* w = Checked(m_hWnd);
    if (!w)
        return;
    CRect area;
    // A child centres in its parent's client area, a top-level over the reference window's rect,
    // and otherwise on the screen.
    HWND reference = alternateOwner ? alternateOwner->m_hWnd : (w->IsChild() ? w->parent->handle : w->owner);
    if (w->IsChild())
        ::GetClientRect(w->parent->handle, &area);
    else if (reference && IsWindow(reference))
        ::GetWindowRect(reference, &area);
    else
        area = Kit::ScreenRect();
    // Integer division rounds down: a 51-wide window in a 100-wide area gets x = 24.
    int x = area.left + (area.Width() - w->rect.Width()) / 2;
    int y = area.top + (area.Height() - w->rect.Height()) / 2;
    SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

DWORD CWnd::GetStyle() const { return Kit::Style(m_hWnd); }

DWORD CWnd::GetExStyle() const
{
    Window* w = KitAccess::Get(m_hWnd);
    return w ? w->exStyle : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT)
{
    Window* w = Checked(m_hWnd);
    if (!w)
        return FALSE;
    DWORD keepVisible = w->style & WS_VISIBLE;
    // WS_VISIBLE is kept out of the direct write and changed through ShowWindow, which repaints
    // and clears focus and capture.
    DWORD style = (w->style & ~remove) | add;
    // Visibility changes go through ShowWindow so the notifications follow.
    w->style = (style & ~WS_VISIBLE) | keepVisible;
    if ((style & WS_VISIBLE) != keepVisible)
        ::ShowWindow(m_hWnd, (style & WS_VISIBLE) ? SW_SHOW : SW_HIDE);
    if ((w = KitAccess::Get(m_hWnd)))
        KitAccess::InvalidateWindowRect(w, nullptr);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT)
{
    Window* w = Checked(m_hWnd);
    if (!w)
        return FALSE;
    w->exStyle = (w->exStyle & ~remove) | add;
    // topMost is kept in step with WS_EX_TOPMOST.
    w->topMost = (w->exStyle & WS_EX_TOPMOST) != 0;
    NotifyDisplay(w);
    return TRUE;
}

void CWnd::SetWindowText(const std::wstring& text)
{
    ::SendMessage(m_hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring CWnd::GetWindowText() const { return Kit::Text(m_hWnd); }

int CWnd::GetDlgCtrlID() const
{
    Window* w = KitAccess::Get(m_hWnd);
    return w ? static_cast<int>(w->id) : 0;
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(Kit::Owner(m_hWnd)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
CWnd* CWnd::GetTopLevelParent() const { return FromHandle(Kit::TopLevelOf(m_hWnd)); }

void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

CDC* CWnd::GetDC()
{
    Window* w = Checked(m_hWnd);
    if (!w)
        return nullptr;
    // Allocated on the heap; hand it to ReleaseDC, which deletes it.
    auto* dc = new CClientDC(this);
    return dc;
}

int CWnd::ReleaseDC(CDC* dc)
{
    delete dc;
    return 1;
}

BOOL CWnd::SetLayeredWindowAttributes(COLORREF key, BYTE alpha, DWORD flags)
{
    return ::SetLayeredWindowAttributes(m_hWnd, key, alpha, flags);
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void* unused) { return ::SetTimer(m_hWnd, id, elapseMs, unused); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

// ---- DCs ----

CPaintDC::CPaintDC(CWnd* window) : m_window(window)
{
    Window* w = KitAccess::Get(window ? window->m_hWnd : nullptr);
    if (!w)
        return;
    Window* top = KitAccess::TopOf(w);
    // Inside a paint pass the clip comes from that pass, shifted into top-level coordinates: a
    // clip of (0,0,10,10) at origin (20,30) becomes (20,30,30,40).
    CDC* painting = KitAccess::CurrentPaint(w->handle);
    CRect clip;
    if (painting) {
        painting->GetClipBox(&clip);
        CPoint origin = KitAccess::OriginInTop(w);
        clip.OffsetRect(origin.x, origin.y);
    }
    // Outside a paint pass the update area is empty: nothing is drawn.
    AttachSurface(top->backBuffer, KitAccess::OriginInTop(w), clip);
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* window)
{
    Window* w = KitAccess::Get(window ? window->m_hWnd : nullptr);
    if (!w)
        return;
    Window* top = KitAccess::TopOf(w);
    CRect visible = KitAccess::VisibleRectInTop(w);
    // May draw anywhere the window is visible, outside a paint pass, so that whole area is marked
    // dirty for the display at once.
    AttachSurface(top->backBuffer, KitAccess::OriginInTop(w), visible);
    KitAccess::MarkDisplayDirty(top, visible);
}
