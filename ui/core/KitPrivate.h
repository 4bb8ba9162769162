#pragma once
// Kit internals shared by the kit's own files. Not for window code.
#include "ui/core/Kit.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <mutex>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;
typedef struct _cairo_region cairo_region_t;

namespace melno::ui {

class UiThread;
class WorkerSurfaceState;

struct Window {
    HWND handle = nullptr;
    CWnd* object = nullptr;
    std::unique_ptr<CWnd> defaultObject; // the kit's own object for template controls
    Window* parent = nullptr;            // child windows
    HWND owner = nullptr;                // top-level windows
    std::vector<Window*> children;       // bottom first, top last
    std::shared_ptr<UiThread> thread;
    CRect rect; // parent client coordinates (child) or screen coordinates (top-level)
    DWORD style = 0;
    DWORD exStyle = 0;
    DWORD classStyle = 0;
    // A top-level window's last focused window, which gets its keys back when the keyboard returns
    // to it while the focus is elsewhere (a dialog's focus restored on its activation).
    HWND savedFocus = nullptr;
    std::wstring text;
    UINT id = 0;
    bool redraw = true;
    bool destroying = false;
    bool topMost = false;
    int sizeState = 0; // SIZE_RESTORED, SIZE_MINIMIZED, SIZE_MAXIMIZED
    CRect restoreRect;
    LayeredAttributes layered;
    HICON icons[2] = {}; // ICON_SMALL, ICON_BIG
    bool contentFromUpdateLayered = false; // UpdateLayeredWindow owns the back buffer
    // Top-level windows only.
    cairo_surface_t* backBuffer = nullptr;
    cairo_region_t* invalid = nullptr;
    CRect displayDirty;
    std::vector<std::shared_ptr<WorkerSurfaceState>> workerSurfaces;
    // The font set with WM_SETFONT (not owned).
    CFont* font = nullptr;

    bool IsChild() const { return (style & WS_CHILD) != 0 && parent; }
    bool Visible() const { return (style & WS_VISIBLE) != 0; }
    bool Enabled() const { return (style & WS_DISABLED) == 0; }
};

struct SentReply {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    LRESULT result = 0;
};

// A payload a posted message owns: the deleter runs when the message is dropped, unless delivery
// disarmed it.
struct OwnedPayload {
    std::function<void(WPARAM, LPARAM)> deleter;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    OwnedPayload() = default;
    OwnedPayload(const OwnedPayload&) = delete;
    OwnedPayload& operator=(const OwnedPayload&) = delete;
    ~OwnedPayload()
    {
        if (auto run = std::exchange(deleter, nullptr))
            run(wParam, lParam);
    }
};

struct QueuedMessage {
    MSG msg;
    std::unique_ptr<OwnedPayload> owned; // set for PostMessageOwned
    std::shared_ptr<SentReply> reply; // set for SendMessage across threads
    std::function<void()> task;       // set for PostTask
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
    // When the timer fires: its due time rounded up to the kit's timer tick (Kit::kMinimumTimerMs
    // on the steady clock), as a system timer tick serves all timers at once. Timers of one period
    // then wake the thread together instead of one after another; the exact due times keep each
    // timer's average rate.
    std::chrono::steady_clock::time_point FiresAt() const;
};

// One thread's queue, timers and input state.
class UiThread : public std::enable_shared_from_this<UiThread> {
public:
    UiThread();
    ~UiThread();
    static std::shared_ptr<UiThread> Current(); // creates the calling thread's on first use
    static std::shared_ptr<UiThread> CurrentIfAny();
    static std::shared_ptr<UiThread> Main();

    void Post(QueuedMessage message, bool sent);
    bool HasWork();
    int MillisecondsToNextTimer();
    // Handles queued messages (at most `limit`), then due timers, then paints when idle.
    int Dispatch(int limit, bool paint);
    bool DispatchOneSent();
    void Shutdown();

    GMainContext* context = nullptr;
    std::thread::id id;

    // Timers and hover, UI thread only.
    std::vector<Timer> timers;
    HWND hoverWindow = nullptr;
    bool hoverArmed = false;
    std::chrono::steady_clock::time_point hoverDue;
    CPoint hoverPoint;
    std::chrono::milliseconds hoverTime{1};
    HWND leaveWindow = nullptr;

    // Input, UI thread only.
    HWND focus = nullptr;
    HWND capture = nullptr;
    UINT buttons = 0;
    CPoint cursor; // screen
    HWND lastPressWindow = nullptr;
    CPoint lastPressPoint;
    std::uint32_t lastPressTime = 0;
    bool lastPressWasDouble = false;
    struct Drag {
        HWND hwnd = nullptr;
        CPoint startCursor;
        CRect startRect;
        bool moved = false;
        CPoint pressPoint; // client point of the press, for the release without movement
    } drag;

    // Activation, keys held down and the cursor, UI thread only.
    HWND active = nullptr;
    std::vector<UINT> keysDown;
    HCURSOR shape = nullptr; // SetCursor's cursor
    const char* cursorName = "default";
    HWND pointerTop = nullptr;        // the top-level window the pointer was last over
    const char* shownCursor = "default"; // the name last given to the display

    // Loop state, UI thread only.
    int quitCode = 0;
    bool quit = false;
    bool paintPending = false;
    std::vector<MSG> currentMessages; // the messages being handled, innermost last (Default())

private:
    std::mutex m_lock;
    std::deque<QueuedMessage> m_incoming;
    std::deque<QueuedMessage> m_sent;
    std::atomic<bool> m_hasIncoming{false};
    std::deque<QueuedMessage> m_local; // UI thread only
    GSource* m_source = nullptr;
    bool m_closed = false;
};

// The handle table and window helpers.
class KitAccess {
public:
    static Window* Get(HWND hwnd); // null for a stale handle
    static Window* New();
    static void Free(HWND hwnd);
    static BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
    static LRESULT DefaultSysCommand(Window* window, WPARAM command);
    static void BeginCaptionDrag(Window* window, CPoint clientPoint);
    static std::shared_ptr<UiThread> ThreadOf(HWND hwnd);
    static LRESULT Dispatch(Window* window, const MSG& msg);
    static void InvalidateWindowRect(Window* window, const CRect* clientRect);
    static Window* TopOf(Window* window);
    static CPoint OriginInTop(Window* window);
    static CRect VisibleRectInTop(Window* window);
    static void MarkDisplayDirty(Window* top, const CRect& rect);
    static void SetCurrentPaint(HWND hwnd, CDC* dc);
    static CDC* CurrentPaint(HWND hwnd);
    // Delivers a queued message through pre-translation; false when the window was gone (a payload
    // it owns is then left to its deleter).
    static bool DeliverQueued(const MSG& msg, OwnedPayload* owned = nullptr);
    // Sends WM_GETMINMAXINFO and clamps a top-level window's size to its tracking limits.
    static CSize ClampTrackSize(Window* top, CSize size);
    static void Activate(HWND top, WPARAM how);
};

} // namespace melno::ui
