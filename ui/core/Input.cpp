// Input routing, window placement and the kit's default system commands.
#include "ui/core/KitPrivate.h"

#include <cairo.h>
#include <mutex>

using namespace melno::ui;

namespace {

std::uint32_t NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Delivers one message synchronously. Each window from the target up through its parents, stopping
// after the first top-level window, is offered the message in PreTranslateMessage. The target's
// own handler runs only when none of them takes it. The result is 0 when the message was
// pre-translated or the window no longer exists.
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::uint32_t time)
{
    Window* w = KitAccess::Get(hwnd);
    if (!w)
        return 0;
    MSG msg{hwnd, message, wParam, lParam, time, {}};
    for (Window* p = w; p; p = p->IsChild() ? p->parent : nullptr) {
        if (p->object && p->object->PreTranslateMessage(&msg))
            return 0;
        // A pre-translator may destroy the target, so the handle is checked after each one and a
        // dead window ends the walk without dispatching.
        if (!KitAccess::Get(hwnd))
            return 0;
    }
    // The pointer taken before the walk is not reused; the handle is resolved again, since the
    // window it named may have been freed during pre-translation.
    w = KitAccess::Get(hwnd);
    return w ? KitAccess::Dispatch(w, msg) : 0;
}

// The deepest visible, enabled window under a point (client coordinates of `window`). Disabled
// children and windows that let the mouse through leave the point to what lies beneath.
Window* HitTest(Window* window, CPoint point)
{
    // Children are searched from the back of the list, where raised windows sit, so the uppermost
    // child containing the point wins. The point is shifted into that child's client coordinates
    // before recursing.
    for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
        Window* child = *it;
        if (!child->Visible() || !child->Enabled() || (child->exStyle & WS_EX_TRANSPARENT))
            continue;
        if (child->rect.PtInRect(point))
            return HitTest(child, point - child->rect.TopLeft());
    }
    return window;
}

// Walks from `w` up through its parents and stops after the first window that is not a child, so
// only ancestors within one top-level tree are found.
bool IsInside(Window* ancestor, Window* w)
{
    for (; w; w = w->IsChild() ? w->parent : nullptr)
        if (w == ancestor)
            return true;
    return false;
}

// Sends the leave notice once: the request is cleared first and any hover armed for the same
// window is dropped. WM_MOUSELEAVE is posted rather than delivered, so its handler runs later from
// the queue, not inside the current input event.
void Leave(UiThread& thread)
{
    if (HWND left = thread.leaveWindow) {
        thread.leaveWindow = nullptr;
        if (thread.hoverWindow == left)
            thread.hoverWindow = nullptr, thread.hoverArmed = false;
        PostMessage(left, WM_MOUSELEAVE, 0, 0);
    }
}

// Offsets the rectangle held when the drag began by the pointer's movement since then. For
// example, a start rect (100,50)-(300,250), a start cursor (120,60) and a current cursor (130,55)
// propose (110,45)-(310,245). WM_MOVING carries a pointer to the proposal, so its handler can
// change it before it is applied.
void MoveDragged(UiThread& thread, Window* w)
{
    CPoint delta = thread.cursor - thread.drag.startCursor;
    CRect proposed = thread.drag.startRect;
    proposed.OffsetRect(delta.x, delta.y);
    HWND hwnd = w->handle;
    Deliver(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&proposed), NowMs());
    // The WM_MOVING handler may have destroyed the window.
    if (!(w = KitAccess::Get(hwnd)))
        return;
    if (w->IsChild()) {
        // A dragged child stays inside its parent's client area.
        CRect parent(0, 0, w->parent->rect.Width(), w->parent->rect.Height());
        int width = proposed.Width(), height = proposed.Height();
        // The std::max keeps the clamp range valid when the child is wider or taller than its
        // parent; such a child is pinned to the left or top edge. With a parent 400 wide and a
        // child 100 wide, a proposed left of -20 becomes 0 and 350 becomes 300.
        int x = std::clamp(proposed.left, parent.left, std::max(parent.left, parent.right - width));
        int y = std::clamp(proposed.top, parent.top, std::max(parent.top, parent.bottom - height));
        proposed = CRect(x, y, x + width, y + height);
    }
    // Only the position changes; SetWindowPos then invalidates, informs the display and sends
    // WM_MOVE.
    KitAccess::SetWindowPos(hwnd, nullptr, proposed.left, proposed.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

} // namespace

// Feeds one pointer event, given in client coordinates of `topHandle`, through the kit. It updates
// the shared cursor and button state, lets a caption drag consume the event, and picks a target
// (the capture window, else the hit-tested window). It then runs leave and hover tracking, the
// cursor query and activation before delivering the mouse message.
void Kit::InjectMouse(HWND topHandle, const MouseInput& input)
{
    Window* top = KitAccess::Get(topHandle);
    if (!top)
        return;
    AssertUiThread(topHandle);
    top = KitAccess::TopOf(top);
    auto thread = top->thread;
    std::uint32_t time = input.timeMs.value_or(NowMs());
    // The thread's cursor is kept in the space of top-level rectangles: the top-level window's
    // origin plus the event point.
    thread->cursor = top->rect.TopLeft() + input.point;
    thread->pointerTop = topHandle;

    // While a window holds capture, a leave is ignored, so the captured window's pending leave
    // request survives.
    if (input.action == MouseAction::Leave) {
        if (!GetCapture())
            Leave(*thread);
        return;
    }
    // Every button other than Left is treated as the right button.
    UINT button = input.button == MouseButton::Left ? MK_LBUTTON : MK_RBUTTON;
    if (input.action == MouseAction::Press)
        thread->buttons |= button;
    else if (input.action == MouseAction::Release)
        thread->buttons &= ~button;

    // A caption drag in progress takes the pointer until the left button is released.
    if (Window* dragged = KitAccess::Get(thread->drag.hwnd)) {
        if (input.action == MouseAction::Move) {
            // A move that leaves the cursor at the start point does not begin moving. Once `moved`
            // is set, every later move repositions the window, including one back to the start.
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
            // A drag that moved the window consumes the release: no WM_LBUTTONUP is delivered, and
            // capture held by the dragged window is released.
            if (moved) {
                if (GetCapture() == hwnd)
                    ReleaseCapture();
                return;
            }
            // A press and release without movement is still a click on the window.
        }
    } else {
        // The drag window is gone or was never set, so any leftover drag state is reset.
        thread->drag = {};
    }

    Window* target = nullptr;
    // Capture overrides hit testing: the captured window receives the event wherever the pointer
    // is. Without capture, a disabled top-level window receives nothing.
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
    // When the target belongs to another top-level window, as a captured window can, its client
    // point comes from the shared cursor. For example, cursor (500,300), that window's top at
    // (400,200) and the target's offset (10,20) give (90,80).
    if (KitAccess::TopOf(target) != top)
        client = thread->cursor - KitAccess::TopOf(target)->rect.TopLeft() - KitAccess::OriginInTop(target);

    // Leave and hover tracking.
    if (thread->leaveWindow && thread->leaveWindow != hwnd && !GetCapture())
        Leave(*thread);
    // A pending leave request for a window other than this target has just fired, unless capture
    // is held. Each move over the hover window pushes its deadline out by hoverTime, so
    // WM_MOUSEHOVER arrives only once the pointer rests.
    if (thread->hoverWindow == hwnd && input.action == MouseAction::Move) {
        thread->hoverDue = std::chrono::steady_clock::now() + thread->hoverTime;
        thread->hoverPoint = client;
    }

    // The key-state word holds the buttons as they are after this event's press or release, plus
    // the modifiers.
    UINT keys = thread->buttons | input.modifiers;
    LPARAM at = MAKELPARAM(client.x, client.y);
    // The window under the pointer chooses the cursor; the arrow when none does.
    if ((input.action == MouseAction::Move || input.action == MouseAction::Press) && !GetCapture()) {
        UINT mouseMessage = input.action == MouseAction::Move ? WM_MOUSEMOVE
                            : input.button == MouseButton::Left ? WM_LBUTTONDOWN
                                                                : WM_RBUTTONDOWN;
        // WM_SETCURSOR carries HTCLIENT and the triggering mouse message. A zero result from the
        // handler leaves the arrow, and the query is skipped while any window holds capture.
        MSG ask{hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, mouseMessage), time, {}};
        if (!KitAccess::Dispatch(target, ask))
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
        if (!KitAccess::Get(hwnd))
            return;
    }
    // A press activates the window's top-level window.
    if (input.action == MouseAction::Press) {
        // A disabled top-level window, one a modal loop is running over, is not activated. The
        // activation handler may destroy the target, hence the check that follows.
        Window* pressedTop = KitAccess::TopOf(KitAccess::Get(hwnd));
        if (pressedTop && pressedTop->Enabled())
            KitAccess::Activate(pressedTop->handle, WA_CLICKACTIVE);
        if (!KitAccess::Get(hwnd))
            return;
    }
    switch (input.action) {
    case MouseAction::Move:
        Deliver(hwnd, WM_MOUSEMOVE, keys, at, time);
        break;
    case MouseAction::Press: {
        bool left = input.button == MouseButton::Left;
        // A press counts as a double click only when it hits the same window, which has
        // CS_DBLCLKS, within kDoubleClickMs and within kDoubleClickDistance on each axis. The
        // press before it must not itself have been a double. A third quick press is therefore a
        // plain press again: down, double, down.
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
    // Wheel events carry the key state in the low word and the delta in the high word of wParam;
    // the position is the shared cursor, not client coordinates.
    case MouseAction::Wheel:
        Deliver(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(keys, input.wheelDelta),
                MAKELPARAM(thread->cursor.x, thread->cursor.y), time);
        break;
    case MouseAction::Leave:
        break;
    }
}

namespace {

// The lock guards only the filter pointer. DeliverKey copies the shared_ptr under it and calls the
// filter outside it, so the filter can be replaced while one call is still running, and that call
// keeps its own copy alive.
std::mutex s_keyFilterLock;
std::shared_ptr<const Kit::KeyFilter> s_keyFilter;

// The window a key message goes to: the focus window when it lies in `top`, else the window last
// focused in `top` (as a dialog restores its focus when it becomes active again), else `top`.
HWND KeyTarget(Window* top)
{
    Window* focus = KitAccess::Get(GetFocus());
    if (focus && KitAccess::TopOf(focus) == top)
        return focus->handle;
    if (Window* saved = KitAccess::Get(top->savedFocus); saved && KitAccess::TopOf(saved) == top)
        return saved->handle;
    return top->handle;
}

// The key filter sees each key message first; a true result consumes it before any pre-translation
// or handler.
void DeliverKey(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg{target, message, wParam, lParam, NowMs(), {}};
    std::shared_ptr<const Kit::KeyFilter> filter;
    {
        std::lock_guard lock(s_keyFilterLock);
        filter = s_keyFilter;
    }
    if (filter && (*filter)(msg))
        return;
    Deliver(target, message, wParam, lParam, msg.time);
}

} // namespace

void Kit::SetKeyFilter(KeyFilter filter)
{
    std::lock_guard lock(s_keyFilterLock);
    // An empty function removes the filter.
    s_keyFilter = filter ? std::make_shared<const KeyFilter>(std::move(filter)) : nullptr;
}

// Injects a key event that is not marked as a repeat.
void Kit::InjectKey(HWND topHandle, UINT virtualKey, bool down) { InjectKey(topHandle, virtualKey, down, false); }

void Kit::InjectKey(HWND topHandle, UINT virtualKey, bool down, bool repeat)
{
    Window* top = KitAccess::TopOf(KitAccess::Get(topHandle));
    if (!top)
        return;
    AssertUiThread(topHandle);
    // Held keys are known even while a modal loop disables the window.
    auto& held = top->thread->keysDown;
    // Erasing before appending keeps each key at most once in the list, so a repeated press or a
    // release without a press leaves no duplicates.
    std::erase(held, virtualKey);
    if (down)
        held.push_back(virtualKey);
    if (!top->Enabled())
        return;
    // lParam: a repeat count of 1; bit 30 the key was down before (a repeat, and every release);
    // bit 31 the key is being released.
    LPARAM lParam = 1;
    if (!down)
        lParam |= KF_REPEAT_BIT | KF_UP_BIT;
    else if (repeat)
        lParam |= KF_REPEAT_BIT;
    DeliverKey(KeyTarget(top), down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam);
}

// Characters do not touch the held-key list and are dropped while the top-level window is
// disabled; each carries a repeat count of 1.
void Kit::InjectChar(HWND topHandle, wchar_t character)
{
    Window* top = KitAccess::TopOf(KitAccess::Get(topHandle));
    if (!top || !top->Enabled())
        return;
    AssertUiThread(topHandle);
    DeliverKey(KeyTarget(top), WM_CHAR, static_cast<WPARAM>(character), 1);
}

// Answers from the current thread's held-key list: the high bit is set while the key is down.
// Toggle state is never reported, and a thread without a UiThread gets 0 for every key.
short GetKeyState(int virtualKey)
{
    auto thread = UiThread::CurrentIfAny();
    if (!thread)
        return 0;
    bool down = std::find(thread->keysDown.begin(), thread->keysDown.end(), static_cast<UINT>(virtualKey)) !=
                thread->keysDown.end();
    return down ? static_cast<short>(0x8000) : 0;
}

// Takes the placement the display applied to a top-level window. Nothing happens for children or
// for a report matching the stored rectangle. The rectangle is stored first, a resize replaces the
// back buffer and invalidates the whole window, and then WM_MOVE and WM_SIZE are sent.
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
        // The old contents are discarded with the surface; the full invalidation below repaints
        // them. Each side is at least 1 pixel.
        cairo_surface_destroy(w->backBuffer);
        w->backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        KitAccess::InvalidateWindowRect(w, nullptr);
    }
    if (moved)
        Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(screenRect.left, screenRect.top), NowMs());
    if (sized && IsWindow(hwnd))
        Deliver(hwnd, WM_SIZE, w->sizeState, MAKELPARAM(screenRect.Width(), screenRect.Height()), NowMs());
}

// A disabled window, one a modal loop runs over, ignores the request. The close goes through
// WM_SYSCOMMAND so a handler can refuse it; the default handling turns it into WM_CLOSE.
void Kit::CloseRequested(HWND hwnd)
{
    if (!IsWindow(hwnd))
        return;
    AssertUiThread(hwnd);
    if (!IsWindowEnabled(hwnd))
        return;
    Deliver(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0, NowMs());
}

// Applies position, size and z-order to the kit's record before any message is sent, so WM_MOVE
// and WM_SIZE handlers see the new rectangle. The order is invalidation, show or hide, display
// notification, then the messages. The window is looked up again after each step that can run
// handlers.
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
    if (!(flags & SWP_NOSIZE)) {
        // Negative sizes become 0. Only a top-level window whose size actually changes goes
        // through ClampTrackSize, which can run handlers, hence the lookup after it.
        CSize size(std::max(0, cx), std::max(0, cy));
        if (!w->IsChild() && size != old.Size()) {
            size = ClampTrackSize(w, size);
            if (!(w = Get(hwnd)))
                return FALSE;
        }
        next.right = next.left + size.cx, next.bottom = next.top + size.cy;
    }
    bool raiseTop = false;
    bool zChanged = false;
    if (!(flags & SWP_NOZORDER)) {
        // Topmost changes alter only the flag and the extended style; no list order changes here.
        if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
            bool topMost = insertAfter == HWND_TOPMOST;
            zChanged = topMost != w->topMost;
            w->topMost = topMost;
            w->exStyle = topMost ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~WS_EX_TOPMOST);
        } else if (w->IsChild()) {
            // The front of a parent's list is the bottom of the stack. Moving c after b in [a,b,c]
            // erases c and inserts it before b, giving [a,c,b].
            auto& siblings = w->parent->children;
            // Copy of the old order, used to tell whether anything changed.
            std::vector<Window*> before = siblings;
            std::erase(siblings, w);
            if (insertAfter == HWND_BOTTOM) {
                siblings.insert(siblings.begin(), w);
            } else if (Window* after = Get(insertAfter); after && after->parent == w->parent && after != w) {
                // Placed just below `insertAfter`.
                siblings.insert(std::find(siblings.begin(), siblings.end(), after), w);
            } else {
                // HWND_TOP, null, a handle that is not a sibling, or the window itself all go to
                // the top of the stack.
                siblings.push_back(w);
            }
            // A window already where it was asked to go (a raise of the topmost child) changes nothing.
            zChanged = siblings != before;
        } else if (insertAfter == HWND_TOP || insertAfter == nullptr) {
            // For a top-level window, HWND_TOP or null only asks the display to raise it.
            raiseTop = true;
        }
    }
    bool moved = next.TopLeft() != old.TopLeft();
    bool sized = next.Size() != old.Size();
    if (moved || sized) {
        // The visible child's old area is invalidated in its parent, so what was beneath it is
        // repainted; `old` is already in the parent's client coordinates.
        if (w->Visible() && !(flags & SWP_NOREDRAW) && w->IsChild()) {
            CRect under = old;
            KitAccess::InvalidateWindowRect(w->parent, &under);
        }
        w->rect = next;
        // A top-level resize replaces the back buffer, discarding its pixels, with each side at
        // least 1 pixel.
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
    // The show and hide handlers may destroy the window; the placement was already applied, so
    // TRUE is still returned.
    if (!(w = Get(hwnd)))
        return TRUE;
    // The display is told after the record is updated and windows are shown or hidden, so it reads
    // the final state.
    if (Kit::Display() && (moved || sized || zChanged)) {
        if (w->IsChild())
            Kit::Display()->ChildChanged(hwnd);
        else
            Kit::Display()->TopLevelChanged(hwnd);
    }
    if (Kit::Display() && raiseTop && (w = Get(hwnd)))
        Kit::Display()->TopLevelRaised(hwnd);
    if (!(w = Get(hwnd)))
        return TRUE;
    // A move or size to the rectangle the window already has sends nothing.
    if (moved)
        Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(next.left, next.top), NowMs());
    if (sized && IsWindow(hwnd))
        Deliver(hwnd, WM_SIZE, w->sizeState, MAKELPARAM(next.Width(), next.Height()), NowMs());
    return TRUE;
}

// Default handling of system commands. Close becomes WM_CLOSE and SC_MOVE starts a pointer drag.
// Minimize, maximize and restore apply only to top-level windows and do nothing when the state is
// already current. With a display, the state is recorded and the display does the work. Without
// one, the kit places the window itself.
LRESULT KitAccess::DefaultSysCommand(Window* w, WPARAM command)
{
    HWND hwnd = w->handle;
    if (command == SC_CLOSE) {
        Deliver(hwnd, WM_CLOSE, 0, 0, NowMs());
        return 0;
    }
    if (command == SC_MOVE) {
        // SC_MOVE | HTCAPTION: a caption drag by the pointer, as a press on the caption starts.
        BeginCaptionDrag(w, CPoint());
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
    // The restore rectangle is saved only when leaving the restored state, so minimize followed by
    // maximize keeps the size from before the minimize.
    if (w->sizeState == SIZE_RESTORED)
        w->restoreRect = w->rect;
    if (state == SIZE_MAXIMIZED) {
        MINMAXINFO info = Kit::MinMaxInfo(hwnd);
        if (!(w = Get(hwnd)))
            return 0;
        // The maximized rectangle starts at ptMaxPosition and is ptMaxSize wide and tall;
        // MinMaxInfo can run handlers, hence the lookup.
        target = CRect(info.ptMaxPosition, CSize(info.ptMaxSize.x, info.ptMaxSize.y));
    }
    else if (state == SIZE_RESTORED && !w->restoreRect.IsRectEmpty())
        target = w->restoreRect;
    w->sizeState = state;
    // Minimize changes no rectangle and reports a zero size.
    if (state == SIZE_MINIMIZED) {
        Deliver(hwnd, WM_SIZE, SIZE_MINIMIZED, 0, NowMs());
        return 0;
    }
    // SetWindowPos sends nothing when the rectangle does not change, so WM_SIZE is sent here to
    // report the new state.
    if (target == w->rect) {
        Deliver(hwnd, WM_SIZE, state, MAKELPARAM(target.Width(), target.Height()), NowMs());
        return 0;
    }
    SetWindowPos(hwnd, nullptr, target.left, target.top, target.Width(), target.Height(), SWP_NOZORDER);
    return 0;
}

// Does nothing once the left button is up. A top-level window is first offered to the display's
// own move; only if the display declines does the kit record the start cursor and rectangle, which
// InjectMouse then uses to move the window.
void KitAccess::BeginCaptionDrag(Window* w, CPoint)
{
    auto& thread = *w->thread;
    // Only while the left button is still held: a posted request that arrives after the release
    // starts nothing.
    if (!(thread.buttons & MK_LBUTTON))
        return;
    // When the display takes the move, no drag state is recorded here.
    if (!w->IsChild() && Kit::Display() && Kit::Display()->BeginMoveDrag(w->handle, thread.cursor))
        return;
    thread.drag.hwnd = w->handle;
    thread.drag.startCursor = thread.cursor;
    thread.drag.startRect = w->rect;
    thread.drag.moved = false;
}
