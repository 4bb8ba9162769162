// Show state, placement, tracking sizes, system metrics, re-parenting, activation, cursors, owned
// posts and modal loops of windows that are no dialog.
#include "ui/core/KitPrivate.h"
#include "ui/core/WorkerSurface.h"

#include <cairo.h>
#include <climits>
#include <glib.h>

using namespace melno::ui;

namespace {

std::uint32_t NowMs()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Dispatches at once through KitAccess::Dispatch, with no queue, and returns the handler's result.
LRESULT Send(Window* w, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    return KitAccess::Dispatch(w, MSG{w->handle, message, wParam, lParam, NowMs(), {}});
}

// Asserts that the caller is on the window's UI thread, then looks the window up. The lookup may
// return null for an unknown handle.
Window* Checked(HWND hwnd)
{
    AssertUiThread(hwnd);
    return KitAccess::Get(hwnd);
}

// Walks up through parents only while the window is a child, so it stops at the top-level window
// and never follows owners. It is true when w is root itself or lies under it.
bool InSubtree(Window* root, Window* w)
{
    for (; w; w = w->IsChild() ? w->parent : nullptr)
        if (w == root)
            return true;
    return false;
}

// Worker surfaces live with the top-level window they are composed into: move those of `root`'s
// subtree from `from` to `to`.
void MoveWorkerSurfaces(Window* root, Window* from, Window* to)
{
    // Nothing moves when either window is missing or both are the same.
    if (!from || !to || from == to)
        return;
    auto& list = from->workerSurfaces;
    for (auto it = list.begin(); it != list.end();) {
        // The erase returns the next iterator, so entries are not skipped while the list shrinks.
        if (InSubtree(root, KitAccess::Get((*it)->window))) {
            to->workerSurfaces.push_back(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

struct NamedCursor {
    LPCWSTR id;
    const char* name;
};
// The cursors the windows ask for, by the display's cursor names.
const NamedCursor kCursors[] = {
    {IDC_ARROW, "default"},
    {IDC_IBEAM, "text"},
    {IDC_SIZEALL, "move"},
    {IDC_HAND, "pointer"},
};

// A cursor handle is the address of its kCursors entry. Only those entries are valid handles, and
// they compare by identity.
HCURSOR HandleOf(const NamedCursor& cursor) { return reinterpret_cast<HCURSOR>(const_cast<NamedCursor*>(&cursor)); }

// A handle not taken from kCursors, including null, is named "none".
const char* NameOf(HCURSOR cursor)
{
    for (const auto& c : kCursors)
        if (HandleOf(c) == cursor)
            return c.name;
    return "none";
}

} // namespace

// ---- Show state and placement ----

BOOL IsIconic(HWND hwnd)
{
    // A child takes its top-level window's state.
    Window* top = KitAccess::TopOf(KitAccess::Get(hwnd));
    return top && top->sizeState == SIZE_MINIMIZED;
}

BOOL IsZoomed(HWND hwnd)
{
    Window* top = KitAccess::TopOf(KitAccess::Get(hwnd));
    return top && top->sizeState == SIZE_MAXIMIZED;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    Window* w = KitAccess::Get(hwnd);
    if (!w || !placement)
        return FALSE;
    *placement = WINDOWPLACEMENT{};
    // Minimised and maximised positions are not kept; -1 marks both as unset.
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    if (w->IsChild()) {
        placement->showCmd = SW_SHOWNORMAL;
        placement->rcNormalPosition = w->rect;
        return TRUE;
    }
    placement->showCmd = w->sizeState == SIZE_MINIMIZED   ? SW_SHOWMINIMIZED
                         : w->sizeState == SIZE_MAXIMIZED ? SW_SHOWMAXIMIZED
                                                          : SW_SHOWNORMAL;
    // A minimised or maximised window with no recorded restoreRect reports its current rect as the
    // normal one.
    bool restored = w->sizeState == SIZE_RESTORED || w->restoreRect.IsRectEmpty();
    placement->rcNormalPosition = restored ? w->rect : w->restoreRect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement)
{
    Window* w = Checked(hwnd);
    if (!w || !placement)
        return FALSE;
    CRect normal = placement->rcNormalPosition;
    // A child or a restored window moves now. For a minimised or maximised one, the rectangle is
    // only recorded for its restore.
    if (w->IsChild() || w->sizeState == SIZE_RESTORED)
        KitAccess::SetWindowPos(hwnd, nullptr, normal.left, normal.top, normal.Width(), normal.Height(),
                                SWP_NOZORDER | SWP_NOACTIVATE);
    else
        w->restoreRect = normal; // where SW_RESTORE brings it back to
    // Checked again after the move; if the window no longer exists, the call fails.
    if (!IsWindow(hwnd))
        return FALSE;
    UINT command = placement->showCmd;
    if (command == SW_SHOWNORMAL || command == SW_RESTORE) {
        // The window is looked up again rather than reusing w from before the move.
        if ((w = KitAccess::Get(hwnd)) && !w->IsChild() && w->sizeState != SIZE_RESTORED)
            ShowWindow(hwnd, SW_RESTORE);
        if (IsWindow(hwnd))
            ShowWindow(hwnd, SW_SHOW);
    } else {
        ShowWindow(hwnd, static_cast<int>(command));
    }
    return TRUE;
}

// Defaults cover the screen for maximising, allow a minimum of zero and a maximum of SHRT_MAX.
// Only top-level windows get WM_GETMINMAXINFO to change them.
MINMAXINFO Kit::MinMaxInfo(HWND hwnd)
{
    MINMAXINFO info;
    CRect screen = ScreenRect();
    info.ptMaxSize = {screen.Width(), screen.Height()};
    info.ptMaxPosition = {screen.left, screen.top};
    info.ptMinTrackSize = {0, 0};
    info.ptMaxTrackSize = {SHRT_MAX, SHRT_MAX};
    if (Window* w = KitAccess::Get(hwnd); w && !w->IsChild())
        Send(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    return info;
}

CSize KitAccess::ClampTrackSize(Window* top, CSize size)
{
    MINMAXINFO info = Kit::MinMaxInfo(top->handle);
    // Negative minimums become 0, and each maximum is raised to at least its minimum so
    // std::clamp's precondition holds. With minimum 200 and maximum 100, a width of 150 becomes
    // 200.
    int low = std::max(0, info.ptMinTrackSize.x), lowY = std::max(0, info.ptMinTrackSize.y);
    int high = std::max(low, info.ptMaxTrackSize.x), highY = std::max(lowY, info.ptMaxTrackSize.y);
    return {std::clamp(size.cx, low, high), std::clamp(size.cy, lowY, highY)};
}

void Kit::TopLevelShowStateChanged(HWND hwnd, int sizeState)
{
    Window* w = KitAccess::Get(hwnd);
    if (!w || w->IsChild() || w->sizeState == sizeState)
        return;
    AssertUiThread(hwnd);
    // The restored rectangle is saved only when leaving the restored state, so going from
    // maximised to minimised keeps the earlier one.
    if (w->sizeState == SIZE_RESTORED)
        w->restoreRect = w->rect;
    w->sizeState = sizeState;
    // A maximised or restored size arrives with the display's configure; a minimised one has none.
    if (sizeState == SIZE_MINIMIZED)
        Send(w, WM_SIZE, SIZE_MINIMIZED, 0);
}

int GetSystemMetrics(int index)
{
    CRect screen = Kit::ScreenRect();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN: return screen.Width();
    case SM_CYSCREEN:
    case SM_CYFULLSCREEN: return screen.Height();
    default: return 0; // frames, borders and captions: the kit's windows are undecorated
    }
}

// ---- Re-parenting ----

HWND SetParent(HWND hwnd, HWND newParent)
{
    Window* w = Checked(hwnd);
    if (!w)
        return nullptr;
    Window* parent = newParent ? Checked(newParent) : nullptr;
    // Refuses to make a window the child of itself or of its own descendant, or of a window on
    // another UI thread.
    if (newParent && (!parent || InSubtree(w, parent) || parent->thread != w->thread))
        return nullptr;
    HWND old = ::GetParent(hwnd);
    Window* oldTop = KitAccess::TopOf(w);
    CRect screen;
    ::GetWindowRect(hwnd, &screen);

    if (w->IsChild()) {
        if (w->Visible()) {
            CRect under = w->rect;
            KitAccess::InvalidateWindowRect(w->parent, &under);
        }
        std::erase(w->parent->children, w);
        w->parent = nullptr;
    } else {
        if (!parent)
            return old; // already a top-level window
    }

    if (parent) {
        // A top-level window (or a child moving between parents) becomes `parent`'s child where it is.
        bool wasTop = !w->IsChild() && w->backBuffer;
        CRect parentScreen;
        ::GetWindowRect(newParent, &parentScreen);
        // Screen coordinates become parent-relative. For example, (300,200)-(500,300) under a
        // parent at (100,50) becomes (200,150)-(400,250).
        screen.OffsetRect(-parentScreen.left, -parentScreen.top);
        w->style = (w->style & ~WS_POPUP) | WS_CHILD;
        w->parent = parent;
        w->owner = nullptr;
        w->rect = screen;
        parent->children.push_back(w);
        Window* newTop = KitAccess::TopOf(parent);
        if (wasTop) {
            MoveWorkerSurfaces(w, w, newTop);
            // As a child it draws into its top-level window's buffer, so its own buffer and
            // invalid region are freed.
            cairo_surface_destroy(w->backBuffer);
            cairo_region_destroy(w->invalid);
            w->backBuffer = nullptr;
            w->invalid = nullptr;
            w->displayDirty = {};
            // Windows it owned are owned by its new top-level window.
            for (HWND other : Kit::TopLevelWindows())
                if (Window* o = KitAccess::Get(other); o && o->owner == hwnd)
                    o->owner = newTop->handle;
            if (Kit::Display())
                Kit::Display()->TopLevelDestroyed(hwnd);
        } else {
            MoveWorkerSurfaces(w, oldTop, newTop);
        }
        KitAccess::InvalidateWindowRect(w, nullptr);
        if (Kit::Display())
            Kit::Display()->ChildChanged(hwnd);
        return old;
    }

    // A child becomes a pop-up top-level window at its place on the screen.
    w->style = (w->style & ~WS_CHILD) | WS_POPUP;
    w->owner = nullptr;
    w->rect = screen;
    // The buffer is at least 1×1, so a zero-sized window still gets a surface.
    w->backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, screen.Width()),
                                               std::max(1, screen.Height()));
    w->invalid = cairo_region_create();
    MoveWorkerSurfaces(w, oldTop, w);
    KitAccess::InvalidateWindowRect(w, nullptr);
    if (Kit::Display())
        Kit::Display()->TopLevelCreated(hwnd);
    return old;
}

// ---- Activation ----

void KitAccess::Activate(HWND topHandle, WPARAM how)
{
    // The new window is made active before any message is sent, so a nested Activate from a
    // handler returns early. The old window learns the new handle. The new window hears
    // WA_ACTIVATE only if it is still active after the old one's handler.
    Window* top = TopOf(Get(topHandle));
    if (!top)
        return;
    auto thread = top->thread;
    HWND old = thread->active;
    if (old == top->handle)
        return;
    HWND hwnd = top->handle;
    thread->active = hwnd;
    if (Window* o = Get(old))
        Send(o, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    if (Window* n = Get(hwnd); n && thread->active == hwnd)
        Send(n, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(IsWindow(old) ? old : nullptr));
}

HWND GetActiveWindow()
{
    // A stale active handle reads as no active window.
    auto thread = UiThread::CurrentIfAny();
    return thread && IsWindow(thread->active) ? thread->active : nullptr;
}

HWND SetActiveWindow(HWND hwnd)
{
    Window* w = Checked(hwnd);
    HWND old = GetActiveWindow();
    Window* top = KitAccess::TopOf(w);
    // A disabled or unknown window is not activated, and null is returned.
    if (!top || !top->Enabled())
        return nullptr;
    KitAccess::Activate(top->handle, WA_ACTIVE);
    return old;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    Window* top = KitAccess::TopOf(Checked(hwnd));
    if (!top)
        return FALSE;
    HWND topHandle = top->handle;
    if (top->Enabled())
        KitAccess::Activate(topHandle, WA_ACTIVE);
    // Raising does not require the window to be enabled; only activation does.
    if (Kit::Display() && IsWindow(topHandle))
        Kit::Display()->TopLevelRaised(topHandle);
    return TRUE;
}

void Kit::TopLevelFocusChanged(HWND hwnd, bool focused)
{
    Window* top = KitAccess::Get(hwnd);
    if (!top || top->IsChild())
        return;
    AssertUiThread(hwnd);
    if (focused) {
        if (top->Enabled())
            KitAccess::Activate(hwnd, WA_ACTIVE);
        return;
    }
    // Focus loss clears activation only if this window was the active one, and then reports
    // WA_INACTIVE with no other window.
    if (top->thread->active == hwnd) {
        top->thread->active = nullptr;
        Send(top, WM_ACTIVATE, WA_INACTIVE, 0);
    }
}

// ---- Cursors ----

HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name)
{
    // Only the shared cursors in kCursors load; any instance yields null.
    if (instance)
        return nullptr; // no cursor resources: only the shared system cursors
    for (const auto& c : kCursors)
        if (c.id == name)
            return HandleOf(c);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    auto thread = UiThread::Current();
    HCURSOR old = thread->shape;
    thread->shape = cursor;
    thread->cursorName = NameOf(cursor);
    // The display hears only of a changed name, and only while the pointer is over a live
    // top-level window.
    if (Kit::Display() && IsWindow(thread->pointerTop) && thread->shownCursor != thread->cursorName) {
        thread->shownCursor = thread->cursorName;
        Kit::Display()->CursorChanged(thread->pointerTop, thread->cursorName);
    }
    return old;
}

HCURSOR GetCursor()
{
    auto thread = UiThread::CurrentIfAny();
    return thread ? thread->shape : nullptr;
}

const char* Kit::CursorName()
{
    auto thread = UiThread::CurrentIfAny();
    return thread ? thread->cursorName : "default";
}

// ---- Owned posts ----

BOOL PostMessageOwned(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                      std::function<void(WPARAM, LPARAM)> deleter)
{
    // The payload travels with the queued message in an OwnedPayload that holds its deleter.
    auto owned = std::make_unique<OwnedPayload>();
    owned->deleter = std::move(deleter);
    owned->wParam = wParam;
    owned->lParam = lParam;
    auto thread = KitAccess::ThreadOf(hwnd);
    if (!thread)
        return FALSE; // `owned` frees the payload on the way out
    QueuedMessage m;
    m.msg = MSG{hwnd, message, wParam, lParam, NowMs(), {}};
    m.owned = std::move(owned);
    thread->Post(std::move(m), false);
    return TRUE;
}

// ---- CWnd ----

BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }
BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* placement) const { return ::GetWindowPlacement(m_hWnd, placement); }
BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* placement) { return ::SetWindowPlacement(m_hWnd, placement); }

CWnd* CWnd::SetParent(CWnd* newParent)
{
    return FromHandle(::SetParent(m_hWnd, newParent ? newParent->m_hWnd : nullptr));
}

BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }

void CWnd::SetFont(CFont* font, BOOL redraw)
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

CFont* CWnd::GetFont() const
{
    return reinterpret_cast<CFont*>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
}

namespace {
// The modal loops running on this thread, innermost last. A window's object may be deleted while
// its loop runs (its window destroyed): the loop's state lives here, not in the object.
struct ModalLoop {
    // The object the loop runs for, its result (-1 until ended) and whether EndModalLoop was
    // called.
    const CWnd* window;
    int result = -1;
    bool ended = false;
};
// Holds pointers to loops on RunModalLoop's stack; each is removed before its function returns.
thread_local std::vector<ModalLoop*> t_modalLoops;

// Searches from the innermost loop outwards.
ModalLoop* LoopOf(const CWnd* window)
{
    for (auto it = t_modalLoops.rbegin(); it != t_modalLoops.rend(); ++it)
        if ((*it)->window == window)
            return *it;
    return nullptr;
}
} // namespace

// Refuses a second loop for the same object. The owner, taken as the top-level window's owner or
// else the main window, is disabled only if it was enabled, and re-enabled afterwards. Returns
// EndModalLoop's result, or -1 if the window is destroyed or the thread quits first.
int CWnd::RunModalLoop(DWORD)
{
    HWND self = m_hWnd;
    Window* w = Checked(self);
    if (!w || LoopOf(this))
        return -1;
    Window* top = KitAccess::TopOf(w);
    HWND owner = top->owner ? top->owner : Kit::MainWindow();
    // A window is never disabled as its own owner.
    if (owner == top->handle || !IsWindow(owner))
        owner = nullptr;
    bool disabledOwner = false;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    ModalLoop loop{this};
    t_modalLoops.push_back(&loop);
    auto thread = UiThread::Current();
    // `this` may be gone once the window is: only the handle and the loop's own state are read.
    while (IsWindow(self) && !loop.ended && !thread->quit)
        g_main_context_iteration(thread->context, TRUE);
    std::erase(t_modalLoops, &loop);
    if (disabledOwner && IsWindow(owner))
        ::EnableWindow(owner, TRUE);
    return loop.result;
}

void CWnd::EndModalLoop(int result)
{
    // Without a running loop the call does nothing. The wakeup makes the blocking iteration return
    // so the loop condition is checked again.
    ModalLoop* loop = LoopOf(this);
    if (!loop)
        return;
    loop->result = result;
    loop->ended = true;
    if (auto thread = UiThread::CurrentIfAny())
        g_main_context_wakeup(thread->context);
}

bool CWnd::IsInModalLoop() const { return LoopOf(this) != nullptr; }
