// Input routing, window placement and the kit's default system commands.
#include "ui/core/KitPrivate.h"

#include <cairo.h>

using namespace melno::ui;

namespace {

std::uint32_t NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::uint32_t time)
{
    Window* w = KitAccess::Get(hwnd);
    if (!w)
        return 0;
    MSG msg{hwnd, message, wParam, lParam, time, {}};
    for (Window* p = w; p; p = p->IsChild() ? p->parent : nullptr) {
        if (p->object && p->object->PreTranslateMessage(&msg))
            return 0;
        if (!KitAccess::Get(hwnd))
            return 0;
    }
    w = KitAccess::Get(hwnd);
    return w ? KitAccess::Dispatch(w, msg) : 0;
}

// The deepest visible, enabled window under a point (client coordinates of `window`). Disabled
// children and windows that let the mouse through leave the point to what lies beneath.
Window* HitTest(Window* window, CPoint point)
{
    for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
        Window* child = *it;
        if (!child->Visible() || !child->Enabled() || (child->exStyle & WS_EX_TRANSPARENT))
            continue;
        if (child->rect.PtInRect(point))
            return HitTest(child, point - child->rect.TopLeft());
    }
    return window;
}

bool IsInside(Window* ancestor, Window* w)
{
    for (; w; w = w->IsChild() ? w->parent : nullptr)
        if (w == ancestor)
            return true;
    return false;
}

void Leave(UiThread& thread)
{
    if (HWND left = thread.leaveWindow) {
        thread.leaveWindow = nullptr;
        if (thread.hoverWindow == left)
            thread.hoverWindow = nullptr, thread.hoverArmed = false;
        PostMessage(left, WM_MOUSELEAVE, 0, 0);
    }
}

void MoveDragged(UiThread& thread, Window* w)
{
    CPoint delta = thread.cursor - thread.drag.startCursor;
    CRect proposed = thread.drag.startRect;
    proposed.OffsetRect(delta.x, delta.y);
    HWND hwnd = w->handle;
    Deliver(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&proposed), NowMs());
    if (!(w = KitAccess::Get(hwnd)))
        return;
    if (w->IsChild()) {
        // A dragged child stays inside its parent's client area.
        CRect parent(0, 0, w->parent->rect.Width(), w->parent->rect.Height());
        int width = proposed.Width(), height = proposed.Height();
        int x = std::clamp(proposed.left, parent.left, std::max(parent.left, parent.right - width));
        int y = std::clamp(proposed.top, parent.top, std::max(parent.top, parent.bottom - height));
        proposed = CRect(x, y, x + width, y + height);
    }
    KitAccess::SetWindowPos(hwnd, nullptr, proposed.left, proposed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

} // namespace

void Kit::InjectMouse(HWND topHandle, const MouseInput& input)
{
    Window* top = KitAccess::Get(topHandle);
    if (!top)
        return;
    AssertUiThread(topHandle);
    top = KitAccess::TopOf(top);
    auto thread = top->thread;
    std::uint32_t time = input.timeMs.value_or(NowMs());
    thread->cursor = top->rect.TopLeft() + input.point;

    if (input.action == MouseAction::Leave) {
        if (!GetCapture())
            Leave(*thread);
        return;
    }
    UINT button = input.button == MouseButton::Left ? MK_LBUTTON : MK_RBUTTON;
    if (input.action == MouseAction::Press)
        thread->buttons |= button;
    else if (input.action == MouseAction::Release)
        thread->buttons &= ~button;

    // A caption drag in progress takes the pointer until the left button is released.
    if (Window* dragged = KitAccess::Get(thread->drag.hwnd)) {
        if (input.action == MouseAction::Move) {
            if (!(thread->cursor == thread->drag.startCursor) || thread->drag.moved) {
                thread->drag.moved = true;
                MoveDragged(*thread, dragged);
            }
            return;
        }
        if (input.action == MouseAction::Release && input.button == MouseButton::Left) {
            HWND hwnd = thread->drag.hwnd;
            bool moved = thread->drag.moved;
            thread->drag = {};
            if (moved) {
                if (GetCapture() == hwnd)
                    ReleaseCapture();
                return;
            }
            // A press and release without movement is still a click on the window.
        }
    } else {
        thread->drag = {};
    }

    Window* target = nullptr;
    if (Window* captured = KitAccess::Get(GetCapture()))
        target = captured;
    else if (!top->Enabled())
        return; // a modal dialog runs over this window
    else
        target = HitTest(top, input.point);
    if (!target || !IsInside(KitAccess::TopOf(target), target))
        return;
    HWND hwnd = target->handle;
    CPoint client = input.point - KitAccess::OriginInTop(target);
    if (KitAccess::TopOf(target) != top)
        client = thread->cursor - KitAccess::TopOf(target)->rect.TopLeft() - KitAccess::OriginInTop(target);

    // Leave and hover tracking.
    if (thread->leaveWindow && thread->leaveWindow != hwnd && !GetCapture())
        Leave(*thread);
    if (thread->hoverWindow == hwnd && input.action == MouseAction::Move) {
        thread->hoverDue = std::chrono::steady_clock::now() + thread->hoverTime;
        thread->hoverPoint = client;
    }

    UINT keys = thread->buttons | input.modifiers;
    LPARAM at = MAKELPARAM(client.x, client.y);
    switch (input.action) {
    case MouseAction::Move:
        Deliver(hwnd, WM_MOUSEMOVE, keys, at, time);
        break;
    case MouseAction::Press: {
        bool left = input.button == MouseButton::Left;
        bool isDouble = (target->classStyle & CS_DBLCLKS) && thread->lastPressWindow == hwnd &&
                        !thread->lastPressWasDouble && time - thread->lastPressTime <= kDoubleClickMs &&
                        std::abs(thread->cursor.x - thread->lastPressPoint.x) <= kDoubleClickDistance &&
                        std::abs(thread->cursor.y - thread->lastPressPoint.y) <= kDoubleClickDistance;
        thread->lastPressWindow = hwnd;
        thread->lastPressTime = time;
        thread->lastPressPoint = thread->cursor;
        thread->lastPressWasDouble = isDouble;
        UINT message = left ? (isDouble ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN)
                            : (isDouble ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN);
        if (left)
            thread->drag.pressPoint = client;
        Deliver(hwnd, message, keys, at, time);
        break;
    }
    case MouseAction::Release:
        Deliver(hwnd, input.button == MouseButton::Left ? WM_LBUTTONUP : WM_RBUTTONUP, keys, at, time);
        break;
    case MouseAction::Wheel:
        Deliver(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(keys, input.wheelDelta),
                MAKELPARAM(thread->cursor.x, thread->cursor.y), time);
        break;
    case MouseAction::Leave:
        break;
    }
}

void Kit::InjectKey(HWND topHandle, UINT virtualKey, bool down)
{
    Window* top = KitAccess::TopOf(KitAccess::Get(topHandle));
    if (!top || !top->Enabled())
        return;
    AssertUiThread(topHandle);
    HWND target = top->handle;
    Window* focus = KitAccess::Get(GetFocus());
    if (focus && KitAccess::TopOf(focus) == top)
        target = focus->handle;
    Deliver(target, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, 1, NowMs());
}

void Kit::TopLevelConfigured(HWND hwnd, const CRect& screenRect)
{
    Window* w = KitAccess::Get(hwnd);
    if (!w || w->IsChild())
        return;
    AssertUiThread(hwnd);
    bool moved = screenRect.TopLeft() != w->rect.TopLeft();
    bool sized = screenRect.Size() != w->rect.Size();
    if (!moved && !sized)
        return;
    w->rect = screenRect;
    if (sized) {
        // The back buffer follows the window's size.
        int width = std::max(1, screenRect.Width()), height = std::max(1, screenRect.Height());
        cairo_surface_destroy(w->backBuffer);
        w->backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        KitAccess::InvalidateWindowRect(w, nullptr);
    }
    if (moved)
        Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(screenRect.left, screenRect.top), NowMs());
    if (sized && IsWindow(hwnd))
        Deliver(hwnd, WM_SIZE, w->sizeState, MAKELPARAM(screenRect.Width(), screenRect.Height()), NowMs());
}

void Kit::CloseRequested(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return;
    AssertUiThread(hwnd);
    if (!IsWindowEnabled(hwnd))
        return;
    Deliver(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0, NowMs());
}

BOOL KitAccess::SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    AssertUiThread(hwnd);
    Window* w = Get(hwnd);
    if (!w)
        return FALSE;
    CRect old = w->rect;
    CRect next = old;
    if (!(flags & SWP_NOMOVE))
        next = CRect(x, y, x + old.Width(), y + old.Height());
    if (!(flags & SWP_NOSIZE))
        next.right = next.left + std::max(0, cx), next.bottom = next.top + std::max(0, cy);
    bool zChanged = false;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
            bool topMost = insertAfter == HWND_TOPMOST;
            zChanged = topMost != w->topMost;
            w->topMost = topMost;
            w->exStyle = topMost ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~WS_EX_TOPMOST);
        } else if (w->IsChild()) {
            auto& siblings = w->parent->children;
            std::erase(siblings, w);
            if (insertAfter == HWND_BOTTOM) {
                siblings.insert(siblings.begin(), w);
            } else if (Window* after = Get(insertAfter); after && after->parent == w->parent && after != w) {
                // Placed just below `insertAfter`.
                siblings.insert(std::find(siblings.begin(), siblings.end(), after), w);
            } else {
                siblings.push_back(w);
            }
            zChanged = true;
        }
    }
    bool moved = next.TopLeft() != old.TopLeft();
    bool sized = next.Size() != old.Size();
    if (moved || sized) {
        if (w->Visible() && !(flags & SWP_NOREDRAW) && w->IsChild()) {
            CRect under = old;
            KitAccess::InvalidateWindowRect(w->parent, &under);
        }
        w->rect = next;
        if (!w->IsChild() && sized) {
            int width = std::max(1, next.Width()), height = std::max(1, next.Height());
            cairo_surface_destroy(w->backBuffer);
            w->backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        }
        if (!(flags & SWP_NOREDRAW))
            KitAccess::InvalidateWindowRect(w, nullptr);
    } else if (zChanged && w->IsChild()) {
        KitAccess::InvalidateWindowRect(w, nullptr);
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    if (!(w = Get(hwnd)))
        return TRUE;
    if (Kit::Display() && (moved || sized || zChanged)) {
        if (w->IsChild())
            Kit::Display()->ChildChanged(hwnd);
        else
            Kit::Display()->TopLevelChanged(hwnd);
    }
    // A move or size to the rectangle the window already has sends nothing.
    if (moved)
        Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(next.left, next.top), NowMs());
    if (sized && IsWindow(hwnd))
        Deliver(hwnd, WM_SIZE, w->sizeState, MAKELPARAM(next.Width(), next.Height()), NowMs());
    return TRUE;
}

LRESULT KitAccess::DefaultSysCommand(Window* w, WPARAM command)
{
    HWND hwnd = w->handle;
    if (command == SC_CLOSE) {
        Deliver(hwnd, WM_CLOSE, 0, 0, NowMs());
        return 0;
    }
    if (w->IsChild())
        return 0;
    if (command != SC_MINIMIZE && command != SC_MAXIMIZE && command != SC_RESTORE)
        return 0;
    int state = command == SC_MINIMIZE ? SIZE_MINIMIZED : command == SC_MAXIMIZE ? SIZE_MAXIMIZED : SIZE_RESTORED;
    if (state == w->sizeState)
        return 0;
    if (Kit::Display()) {
        // The display reports the new placement through TopLevelConfigured.
        w->sizeState = state;
        Kit::Display()->SystemCommand(hwnd, command);
        return 0;
    }
    CRect target = w->rect;
    if (w->sizeState == SIZE_RESTORED)
        w->restoreRect = w->rect;
    if (state == SIZE_MAXIMIZED)
        target = Kit::ScreenRect();
    else if (state == SIZE_RESTORED && !w->restoreRect.IsRectEmpty())
        target = w->restoreRect;
    w->sizeState = state;
    if (state == SIZE_MINIMIZED) {
        Deliver(hwnd, WM_SIZE, SIZE_MINIMIZED, 0, NowMs());
        return 0;
    }
    if (target == w->rect) {
        Deliver(hwnd, WM_SIZE, state, MAKELPARAM(target.Width(), target.Height()), NowMs());
        return 0;
    }
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.Width(), target.Height(), SWP_NOZORDER);
    return 0;
}

void KitAccess::BeginCaptionDrag(Window* w, CPoint)
{
    auto& thread = *w->thread;
    // Only while the left button is still held: a posted request that arrives after the release
    // starts nothing.
    if (!(thread.buttons & MK_LBUTTON))
        return;
    if (!w->IsChild() && Kit::Display() && Kit::Display()->BeginMoveDrag(w->handle, thread.cursor))
        return;
    thread.drag.hwnd = w->handle;
    thread.drag.startCursor = thread.cursor;
    thread.drag.startRect = w->rect;
    thread.drag.moved = false;
}
