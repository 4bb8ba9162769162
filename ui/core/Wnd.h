#pragma once
// CWnd: the behaviour object behind a window handle, with message maps in the familiar form. The
// kit keeps the window's state (rectangle, style, parent, text) under its handle; a CWnd attaches to a handle, receives its messages through WindowProc and its message map, and passes
// what it does not handle to DefWindowProc.
//
// Threads: a window belongs to the thread that created it. Every member but PostMessage is called on
// that thread (AssertUiThread); PostMessage may be called from any thread.
#include "ui/core/Gdi.h"
#include "ui/core/Resources.h"
#include "ui/core/WinDefs.h"

#include <string>
#include <vector>

class CWnd;
using UINT_PTR = std::uintptr_t;
namespace melno::ui {
class KitAccess;
}

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt{};
};

namespace melno::ui {

// One entry of a message map: the message, and for WM_COMMAND the control id and notification code.
struct MessageMapEntry {
    UINT message = 0;
    UINT id = 0;
    UINT code = 0;
    bool anyId = true;
    LRESULT (*handler)(CWnd* self, WPARAM wParam, LPARAM lParam) = nullptr;
};

struct MessageMap {
    const MessageMap* base = nullptr;
    std::vector<MessageMapEntry> entries;
};

} // namespace melno::ui

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    // The object attached to a handle (null for a stale or unknown handle).
    static CWnd* FromHandle(HWND hwnd);

    // Creates a window. A child (WS_CHILD) lies in `parent`'s client area; any other window is a
    // top-level one, owned by `parent` when given, its rectangle in screen coordinates.
    virtual BOOL Create(const std::wstring& text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0,
                        DWORD exStyle = 0);
    virtual BOOL DestroyWindow();
    // Attaches this object to a control of `parent` created from a template and makes it the one
    // that receives the control's messages.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    BOOL SubclassWindow(HWND hwnd);
    HWND UnsubclassWindow();

    // Message entry points.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual void PreSubclassWindow() {}
    virtual void PostNcDestroy() {}
    // Default processing of the message being handled (for handlers that pass it on).
    LRESULT Default();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Geometry and state.
    void GetWindowRect(RECT* rect) const;
    void GetClientRect(RECT* rect) const;
    void ClientToScreen(POINT* point) const;
    void ClientToScreen(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ScreenToClient(RECT* rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    void CenterWindow(CWnd* alternateOwner = nullptr);
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
    void SetWindowText(const std::wstring& text);
    std::wstring GetWindowText() const;
    void GetWindowText(std::wstring& text) const { text = GetWindowText(); }
    // The window's big or small icon (WM_SETICON); returns the one it had before. The display shows
    // a top-level window's icon.
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    CWnd* GetDlgItem(int id) const;
    CWnd* GetTopLevelParent() const;

    // Painting.
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void UpdateWindow();
    void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw, 0); }
    // A DC on the window's client area in the top-level window's back buffer; release it with ReleaseDC.
    CDC* GetDC();
    int ReleaseDC(CDC* dc);
    BOOL SetLayeredWindowAttributes(COLORREF key, BYTE alpha, DWORD flags);

    // Input.
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    static CWnd* GetCapture();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // Handlers that the MESSAGE maps of derived classes name. Each passes the message on.
    void OnMouseMove(UINT, CPoint) { Default(); }
    void OnLButtonDown(UINT, CPoint) { Default(); }
    void OnLButtonUp(UINT, CPoint) { Default(); }
    void OnLButtonDblClk(UINT, CPoint) { Default(); }
    void OnRButtonDown(UINT, CPoint) { Default(); }
    void OnRButtonUp(UINT, CPoint) { Default(); }
    BOOL OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
    void OnMouseHover(UINT, CPoint) { Default(); }
    void OnMouseLeave() { Default(); }
    BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
    void OnPaint() { Default(); }
    void OnSize(UINT, int, int) { Default(); }
    void OnMove(int, int) { Default(); }
    void OnTimer(UINT_PTR) { Default(); }
    void OnSetFocus(CWnd*) { Default(); }
    void OnKillFocus(CWnd*) { Default(); }
    void OnKeyDown(UINT, UINT, UINT) { Default(); }
    void OnKeyUp(UINT, UINT, UINT) { Default(); }
    void OnSysColorChange() { Default(); }
    void OnShowWindow(BOOL, UINT) { Default(); }
    void OnSysCommand(UINT, LPARAM) { Default(); }
    void OnClose() { Default(); }
    void OnDestroy() { Default(); }
    void OnNcLButtonDown(UINT, CPoint) { Default(); }
    void OnCaptureChanged(CWnd*) { Default(); }

    // Show state, placement, parent, activation, fonts and modal loops of windows that are no dialog.
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    BOOL GetWindowPlacement(WINDOWPLACEMENT* placement) const;
    BOOL SetWindowPlacement(const WINDOWPLACEMENT* placement);
    CWnd* SetParent(CWnd* newParent);
    BOOL SetForegroundWindow();
    CWnd* SetActiveWindow();
    static CWnd* GetActiveWindow();
    // The font the window's text is drawn with (the control's own font), null for the kit's default.
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    // Runs a nested loop until EndModalLoop or the window's end, with its owner (else the
    // application's main window) disabled meanwhile; returns EndModalLoop's result (-1 when the
    // window went away). Not for dialogs, which have their own.
    int RunModalLoop(DWORD flags = 0);
    void EndModalLoop(int result);
    bool IsInModalLoop() const;

    void OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
    void OnActivate(UINT, CWnd*, BOOL) { Default(); }
    void OnChar(UINT, UINT, UINT) { Default(); }
    BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }

protected:
    virtual const melno::ui::MessageMap* GetMessageMap() const;
    static const melno::ui::MessageMap* GetThisMessageMap();

private:
    friend class melno::ui::KitAccess;
    CDC* m_windowDc = nullptr;
};

// A DC for the paint handler: the DC the kit is painting the window with.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;
    CWnd* m_window;
};

// A DC on a window's client area outside painting (reads and draws the back buffer).
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* window);
};

// Message maps. A class declares DECLARE_MESSAGE_MAP() and defines its map:
//   BEGIN_MESSAGE_MAP(TButton, CButton)
//     ON_WM_MOUSEMOVE()
//     ON_MESSAGE(WM_MY_NOTIFY, &TButton::OnMyNotify)
//   END_MESSAGE_MAP()
#define DECLARE_MESSAGE_MAP()                                                                                  \
protected:                                                                                                     \
    const melno::ui::MessageMap* GetMessageMap() const override;                                               \
    static const melno::ui::MessageMap* GetThisMessageMap();

#define BEGIN_MESSAGE_MAP(Class, Base)                                                                         \
    const melno::ui::MessageMap* Class::GetMessageMap() const { return GetThisMessageMap(); }                  \
    const melno::ui::MessageMap* Class::GetThisMessageMap()                                                    \
    {                                                                                                          \
        using ThisClass = Class;                                                                               \
        using BaseClass = Base;                                                                                \
        static const melno::ui::MessageMap s_map{BaseClass::GetThisMessageMap(), {

#define END_MESSAGE_MAP()                                                                                      \
    }};                                                                                                        \
    (void)sizeof(ThisClass*);                                                                                  \
    return &s_map;                                                                                             \
    }

#define MELNO_MAP_ENTRY(msg, body)                                                                             \
    melno::ui::MessageMapEntry{msg, 0, 0, true, [](CWnd* w, WPARAM wParam, LPARAM lParam) -> LRESULT {         \
        auto* self = static_cast<ThisClass*>(w);                                                               \
        (void)self, (void)wParam, (void)lParam;                                                                \
        body                                                                                                   \
    }},

#define MELNO_POINT_OF(l) CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l))

#define ON_MESSAGE(msg, fn) MELNO_MAP_ENTRY(msg, return (self->*(fn))(wParam, lParam);)
#define ON_WM_MOUSEMOVE() MELNO_MAP_ENTRY(WM_MOUSEMOVE, self->OnMouseMove(UINT(wParam), MELNO_POINT_OF(lParam)); return 0;)
#define ON_WM_LBUTTONDOWN() MELNO_MAP_ENTRY(WM_LBUTTONDOWN, self->OnLButtonDown(UINT(wParam), MELNO_POINT_OF(lParam)); return 0;)
#define ON_WM_LBUTTONUP() MELNO_MAP_ENTRY(WM_LBUTTONUP, self->OnLButtonUp(UINT(wParam), MELNO_POINT_OF(lParam)); return 0;)
#define ON_WM_LBUTTONDBLCLK() MELNO_MAP_ENTRY(WM_LBUTTONDBLCLK, self->OnLButtonDblClk(UINT(wParam), MELNO_POINT_OF(lParam)); return 0;)
#define ON_WM_RBUTTONDOWN() MELNO_MAP_ENTRY(WM_RBUTTONDOWN, self->OnRButtonDown(UINT(wParam), MELNO_POINT_OF(lParam)); return 0;)
#define ON_WM_RBUTTONUP() MELNO_MAP_ENTRY(WM_RBUTTONUP, self->OnRButtonUp(UINT(wParam), MELNO_POINT_OF(lParam)); return 0;)
#define ON_WM_MOUSEWHEEL() MELNO_MAP_ENTRY(WM_MOUSEWHEEL, return self->OnMouseWheel(LOWORD(wParam), short(HIWORD(wParam)), MELNO_POINT_OF(lParam));)
#define ON_WM_MOUSEHOVER() MELNO_MAP_ENTRY(WM_MOUSEHOVER, self->OnMouseHover(UINT(wParam), MELNO_POINT_OF(lParam)); return 0;)
#define ON_WM_MOUSELEAVE() MELNO_MAP_ENTRY(WM_MOUSELEAVE, self->OnMouseLeave(); return 0;)
#define ON_WM_ERASEBKGND() MELNO_MAP_ENTRY(WM_ERASEBKGND, return self->OnEraseBkgnd(reinterpret_cast<CDC*>(wParam));)
#define ON_WM_PAINT() MELNO_MAP_ENTRY(WM_PAINT, self->OnPaint(); return 0;)
#define ON_WM_SIZE() MELNO_MAP_ENTRY(WM_SIZE, self->OnSize(UINT(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)
#define ON_WM_MOVE() MELNO_MAP_ENTRY(WM_MOVE, self->OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;)
#define ON_WM_TIMER() MELNO_MAP_ENTRY(WM_TIMER, self->OnTimer(UINT_PTR(wParam)); return 0;)
#define ON_WM_SETFOCUS() MELNO_MAP_ENTRY(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_KILLFOCUS() MELNO_MAP_ENTRY(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)
#define ON_WM_KEYDOWN() MELNO_MAP_ENTRY(WM_KEYDOWN, self->OnKeyDown(UINT(wParam), 1, 0); return 0;)
#define ON_WM_KEYUP() MELNO_MAP_ENTRY(WM_KEYUP, self->OnKeyUp(UINT(wParam), 1, 0); return 0;)
#define ON_WM_SYSCOLORCHANGE() MELNO_MAP_ENTRY(WM_SYSCOLORCHANGE, self->OnSysColorChange(); return 0;)
#define ON_WM_SHOWWINDOW() MELNO_MAP_ENTRY(WM_SHOWWINDOW, self->OnShowWindow(BOOL(wParam), UINT(lParam)); return 0;)
#define ON_WM_SYSCOMMAND() MELNO_MAP_ENTRY(WM_SYSCOMMAND, self->OnSysCommand(UINT(wParam), lParam); return 0;)
#define ON_WM_CLOSE() MELNO_MAP_ENTRY(WM_CLOSE, self->OnClose(); return 0;)
#define ON_WM_DESTROY() MELNO_MAP_ENTRY(WM_DESTROY, self->OnDestroy(); return 0;)
#define ON_WM_NCLBUTTONDOWN() MELNO_MAP_ENTRY(WM_NCLBUTTONDOWN, self->OnNcLButtonDown(UINT(wParam), MELNO_POINT_OF(lParam)); return 0;)
#define ON_WM_CAPTURECHANGED() MELNO_MAP_ENTRY(WM_CAPTURECHANGED, self->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return 0;)
// Commands: WM_COMMAND with a control id (menu and accelerator commands carry code 0).
#define ON_CONTROL(code_, id_, fn)                                                                             \
    melno::ui::MessageMapEntry{WM_COMMAND, UINT(id_), UINT(code_), false, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
        (static_cast<ThisClass*>(w)->*(fn))();                                                                 \
        return 0;                                                                                              \
    }},
#define ON_COMMAND(id_, fn) ON_CONTROL(0, id_, fn)
#define ON_BN_CLICKED(id_, fn) ON_CONTROL(BN_CLICKED, id_, fn)
#define ON_STN_CLICKED(id_, fn) ON_CONTROL(STN_CLICKED, id_, fn)
// Notifications: WM_NOTIFY from control `id_` with NMHDR code `code_`; fn(NMHDR*, LRESULT* result).
#define ON_NOTIFY(code_, id_, fn)                                                                              \
    melno::ui::MessageMapEntry{WM_NOTIFY, UINT(id_), UINT(code_), false, [](CWnd* w, WPARAM, LPARAM l) -> LRESULT { \
        LRESULT result = 0;                                                                                    \
        (static_cast<ThisClass*>(w)->*(fn))(reinterpret_cast<NMHDR*>(l), &result);                            \
        return result;                                                                                         \
    }},
#define ON_WM_GETMINMAXINFO() MELNO_MAP_ENTRY(WM_GETMINMAXINFO, self->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam)); return 0;)
#define ON_WM_ACTIVATE() MELNO_MAP_ENTRY(WM_ACTIVATE, self->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam)); return 0;)
#define ON_WM_CHAR() MELNO_MAP_ENTRY(WM_CHAR, self->OnChar(UINT(wParam), UINT(lParam & 0xFFFF), UINT(lParam >> 16)); return 0;)
#define ON_WM_SETCURSOR() MELNO_MAP_ENTRY(WM_SETCURSOR, return self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam));)
