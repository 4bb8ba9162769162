#pragma once
// The window kit: handles, message queues, timers, modal loops, input routing and painting.
//
// A window is kit state (rectangle, style, parent, children, text) under a handle, with a CWnd
// attached for its behaviour. Handles are generation-checked: a handle of a destroyed window is
// recognised as stale, so IsWindow answers false and posts to it are refused.
//
// Each thread that creates windows gets a message queue run on its GLib main context (the default
// context on the main thread), so the kit, GTK and GLib sources share one loop. PostMessage may be
// called from any thread and wakes the loop; everything else is called on the window's own thread.
// Painting happens when the queue is empty: every top-level window keeps a back buffer (ARGB32) and
// an invalid region; windows in the region are erased and painted parent first, then children in
// z-order, so a child's erase sees its parent's pixels under it.
//
// Without a display (headless, the default) everything runs the same; tests inject input with
// Kit::InjectMouse/InjectKey and read pixels from the back buffers.
#include "ui/core/Wnd.h"

typedef struct _cairo_region cairo_region_t;

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Win32-shaped free functions over handles.
BOOL IsWindow(HWND hwnd);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Same thread: a direct call. Another thread's window: queued ahead of posted messages and waited
// for; the waiting thread keeps answering messages sent to its own windows. 0 when the window is gone.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL ShowWindow(HWND hwnd, int command);
BOOL DestroyWindow(HWND hwnd);
// Moves, sizes and orders a window; `insertAfter` may also be HWND_TOP, HWND_TOPMOST or HWND_NOTOPMOST.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
HWND GetParent(HWND hwnd);
// The child at the top of the window's z-order; null when it has no children.
HWND GetTopWindow(HWND hwnd);
HWND GetFocus();
HWND SetFocus(HWND hwnd);
HWND GetCapture();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
BOOL TrackMouseEvent(TRACKMOUSEEVENT* request);
BOOL GetCursorPos(POINT* point);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, void* unused);
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// Any thread: off the window's thread the invalidation is handed to that thread.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
HWND GetDlgItem(HWND dialog, int id);
int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
// A layered top-level window's whole content from `source` (at `sourcePoint`), optionally moved
// and sized first. With ULW_ALPHA and AC_SRC_ALPHA the picture's alpha is kept per pixel. The
// window then gets no WM_PAINT: its content is what was last given here.
BOOL UpdateLayeredWindow(HWND hwnd, const POINT* position, const SIZE* size, CDC* source, const POINT* sourcePoint,
                         COLORREF key, const BLENDFUNCTION* blend, DWORD flags);

// Show state, placement and sizes. A child answers IsIconic/IsZoomed for its top-level window.
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
// Sets the restored rectangle, then shows the window with showCmd.
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
int GetSystemMetrics(int index);
// A child given no parent becomes a pop-up top-level window (WS_CHILD -> WS_POPUP) and a top-level
// window given a parent becomes its child (WS_POPUP -> WS_CHILD); the handle and the place on the
// screen stay. Returns the old parent (or owner), null on failure.
HWND SetParent(HWND hwnd, HWND newParent);
// Activation: one active top-level window per UI thread, told WM_ACTIVATE (WA_ACTIVE or
// WA_CLICKACTIVE, lParam the window losing it; WA_INACTIVE, lParam the one gaining it).
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
// Activates the window's top-level window and asks the display to raise it (a window manager may
// refuse to give it the keyboard).
BOOL SetForegroundWindow(HWND hwnd);
// Keys held down, as the kit saw them: the high bit (a negative value) while down.
short GetKeyState(int virtualKey);
// Cursors: LoadCursor(nullptr, IDC_*) gives a shared named cursor; SetCursor shows it until the
// pointer moves again (WM_SETCURSOR asks the window under the pointer first).
HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// PostMessage for a message that carries an owned payload: when the message is dropped (the window
// is gone now or before delivery, or its thread ends) `deleter` runs once with its parameters; a
// delivered message's handler owns the payload and the deleter never runs. From any thread.
BOOL PostMessageOwned(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                      std::function<void(WPARAM, LPARAM)> deleter);

namespace melno::ui {

// Tells a display what happened to top-level windows. All calls are on the UI thread.
class IDisplay {
public:
    virtual ~IDisplay() = default;
    virtual void TopLevelCreated(HWND top) = 0;
    virtual void TopLevelDestroyed(HWND top) = 0;
    virtual void TopLevelChanged(HWND top) = 0; // shown, hidden, moved, sized, retitled, layered, topmost
    virtual void ChildChanged(HWND child) = 0;  // a child moved, sized, shown or hidden, or destroyed
    virtual void FramePainted(HWND top, const CRect& dirty) = 0;
    // A top-level caption drag: the display moves the window itself. False leaves it to the kit.
    virtual bool BeginMoveDrag(HWND top, CPoint screenPoint) = 0;
    // SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE on a top-level window.
    virtual void SystemCommand(HWND top, WPARAM command) = 0;
    // A top-level window asked to come to the front (its owned windows and topmost ones stay above it).
    virtual void TopLevelRaised(HWND /*top*/) {}
    // The shown top-level window in front of the others that are not topmost, or null when the
    // display keeps no stacking of its own.
    virtual HWND FrontTopLevel() { return nullptr; }
    // The cursor to show over a top-level window: a cursor name ("default", "pointer", "move", "text").
    virtual void CursorChanged(HWND /*top*/, const char* /*name*/) {}
};

// What a layered top-level window asked for; the display applies it where a compositor exists.
struct LayeredAttributes {
    bool layered = false;
    DWORD flags = 0; // LWA_ALPHA, LWA_COLORKEY
    BYTE alpha = 255;
    COLORREF colourKey = 0;
    // Content given by UpdateLayeredWindow with per-pixel alpha (the back buffer keeps the alpha).
    bool perPixelAlpha = false;
};

enum class MouseButton { Left, Right };
enum class MouseAction { Move, Press, Release, Wheel, Leave };

struct MouseInput {
    MouseInput() = default;
    MouseInput(MouseAction action_, MouseButton button_ = MouseButton::Left, CPoint point_ = {}, int wheelDelta_ = 0,
               UINT modifiers_ = 0, std::optional<std::uint32_t> timeMs_ = {})
        : action(action_), button(button_), point(point_), wheelDelta(wheelDelta_), modifiers(modifiers_),
          timeMs(timeMs_)
    {
    }
    MouseAction action = MouseAction::Move;
    MouseButton button = MouseButton::Left;
    CPoint point;      // client coordinates of the top-level window
    int wheelDelta = 0; // multiples of WHEEL_DELTA, positive away from the user
    UINT modifiers = 0; // MK_SHIFT, MK_CONTROL
    std::optional<std::uint32_t> timeMs; // event time; the kit's clock when empty
};

class Kit {
public:
    // The display for top-level windows; null (the default) is headless.
    static void SetDisplay(IDisplay* display);
    static IDisplay* Display();

    // Runs the calling thread's loop until PostQuitMessage; returns its exit code.
    static int Run();
    // Dispatches every message and timer that is due now, then paints. Returns how many it handled.
    static int ProcessPendingMessages();
    // Runs the loop until `done` holds or `timeout` passes; false on time-out.
    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Runs `task` on the UI thread that owns `hwnd` (the main UI thread when null); dropped when the
    // window is gone by then. From any thread.
    static bool PostTask(HWND hwnd, std::function<void()> task);
    // The main UI thread: the first thread that created a window or ran the loop.
    static bool IsMainUiThread();
    // Tests: sees every message dispatched to a window (sent, posted, timers, paints) before the
    // window's handler; null for none. Set it while only the calling UI thread runs windows.
    using MessageObserver = std::function<void(const MSG&)>;
    static void SetMessageObserver(MessageObserver observer);
    static bool HasMainUiThread();

    // The application's main window: modal dialogs without an owner disable it while they run.
    static void SetMainWindow(HWND hwnd);
    // The window-class style of a window (CS_DBLCLKS: presses in quick succession become double clicks).
    static void SetClassStyle(HWND hwnd, DWORD classStyle);
    static HWND MainWindow();

    // Input from a display or a test, for a top-level window.
    static void InjectMouse(HWND top, const MouseInput& input);
    static void InjectKey(HWND top, UINT virtualKey, bool down);
    // `repeat`: a held key's repeated press (lParam bit 30 set on its WM_KEYDOWN).
    static void InjectKey(HWND top, UINT virtualKey, bool down, bool repeat);
    // A typed character: WM_CHAR to the focus window (or the top-level window).
    static void InjectChar(HWND top, wchar_t character);
    // A filter that sees every key message (WM_KEYDOWN, WM_KEYUP, WM_CHAR) before its window; true
    // consumes it. One filter per process; an empty function removes it. UI thread.
    using KeyFilter = std::function<bool(const MSG& message)>;
    static void SetKeyFilter(KeyFilter filter);
    // The display changed a top-level window's show state (SIZE_RESTORED, SIZE_MINIMIZED, SIZE_MAXIMIZED).
    static void TopLevelShowStateChanged(HWND top, int sizeState);
    // The display gave a top-level window the keyboard (true) or took it away (false).
    static void TopLevelFocusChanged(HWND top, bool focused);
    // What WM_GETMINMAXINFO answers for a top-level window (the maximum is the whole screen).
    static MINMAXINFO MinMaxInfo(HWND top);
    // The name of the cursor the kit shows now ("default" when none was set).
    static const char* CursorName();
    // The region of a colour-keyed top-level window's pixels that are not its key colour (back-buffer
    // coordinates), or null when the window has no colour key. The caller destroys it.
    static cairo_region_t* CreateShapeRegion(HWND top);

    // What a display needs of a top-level window.
    static cairo_surface_t* BackBuffer(HWND top);
    static bool IsTopLevel(HWND hwnd);
    static HWND TopLevelOf(HWND hwnd);
    static std::vector<HWND> TopLevelWindows();
    static std::wstring Text(HWND hwnd);
    static DWORD Style(HWND hwnd);
    static LayeredAttributes Layered(HWND hwnd);
    static bool IsTopMost(HWND hwnd);
    // The icon set by WM_SETICON (`big`: ICON_BIG), null when none.
    static HICON Icon(HWND hwnd, bool big);
    static HWND Owner(HWND hwnd);
    // A child's rectangle in its top-level window's client coordinates, and whether it and all its
    // ancestors are visible.
    static CRect RectInTopLevel(HWND hwnd);
    static bool IsShowing(HWND hwnd);
    // The display moved or sized a top-level window (screen coordinates); sends WM_MOVE/WM_SIZE.
    static void TopLevelConfigured(HWND top, const CRect& screenRect);
    // The display was asked to close a top-level window (its close box): WM_SYSCOMMAND SC_CLOSE.
    static void CloseRequested(HWND top);
    // The pointer position in screen coordinates, kept from the last input.
    static CPoint CursorPos();
    // Reads one back-buffer pixel of a top-level window as 0xAARRGGBB (tests).
    static std::uint32_t PixelAt(HWND top, int x, int y);
    // Paints every invalid top-level window now.
    static void PaintAll();
    // The screen the headless kit centres on; a display sets its monitor's.
    static void SetScreenRect(const CRect& rect);
    static CRect ScreenRect();

    // Timer periods below this are raised to it.
    static constexpr UINT kMinimumTimerMs = 10;
    // Double clicks: the second press within this time and distance of the first.
    static constexpr std::uint32_t kDoubleClickMs = 500;
    static constexpr int kDoubleClickDistance = 4;
};

// Aborts when called off the window's thread: every kit call but PostMessage opens with it.
void AssertUiThread(HWND hwnd);

} // namespace melno::ui
