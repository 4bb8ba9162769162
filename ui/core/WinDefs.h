#pragma once
// Window-kit vocabulary: geometry, message ids, styles and flags, with the values the windows of the
// program are written against. Values are the kit's own; only their names follow the familiar ones
// so that window code reads like familiar window code.
#include "platform/WinTypes.h"

#include <algorithm>
#include <utility>
#include <cstdint>

struct POINT {
    int x = 0;
    int y = 0;
};
struct SIZE {
    int cx = 0;
    int cy = 0;
};
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int x_, int y_) { x = x_, y = y_; }
    CPoint(POINT p) : POINT(p) {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    CPoint operator+(const CPoint& o) const { return {x + o.x, y + o.y}; }
    CPoint operator-(const CPoint& o) const { return {x - o.x, y - o.y}; }
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int w, int h) { cx = w, cy = h; }
    bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}
    CRect(CPoint p, CSize s) : CRect(p.x, p.y, p.x + s.cx, p.y + s.cy) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return {Width(), Height()}; }
    CPoint TopLeft() const { return {left, top}; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void OffsetRect(int dx, int dy) { left += dx, right += dx, top += dy, bottom += dy; }
    void DeflateRect(int dx, int dy) { left += dx, right -= dx, top += dy, bottom -= dy; }
    CRect Intersect(const CRect& o) const
    {
        CRect r(std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom));
        return r.IsRectEmpty() ? CRect() : r;
    }
    bool operator==(const CRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }
};

constexpr WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(int low, int high)
{
    return static_cast<LPARAM>(static_cast<std::uint32_t>((low & 0xFFFF) | ((high & 0xFFFF) << 16)));
}
constexpr WPARAM MAKEWPARAM(int low, int high) { return static_cast<WPARAM>(MAKELPARAM(low, high)); }
// Signed coordinates packed into an LPARAM (a window may be dragged above or left of its parent).
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<std::int16_t>(l & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }
constexpr COLORREF RGB(int r, int g, int b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr int GetRValue(COLORREF c) { return c & 0xFF; }
constexpr int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

// Messages.
constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003, WM_SIZE = 0x0005,
               WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETREDRAW = 0x000B,
               WM_SETTEXT = 0x000C, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_ERASEBKGND = 0x0014,
               WM_SYSCOLORCHANGE = 0x0015, WM_SHOWWINDOW = 0x0018, WM_DRAWITEM = 0x002B,
               WM_WINDOWPOSCHANGED = 0x0047, WM_NCDESTROY = 0x0082, WM_NCHITTEST = 0x0084,
               WM_NCLBUTTONDOWN = 0x00A1, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101, WM_CHAR = 0x0102,
               WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111, WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113,
               WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
               WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206, WM_MOUSEWHEEL = 0x020A,
               WM_MOVING = 0x0216, WM_CAPTURECHANGED = 0x0215, WM_MOUSEHOVER = 0x02A1, WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_APP = 0x8000;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                WS_CLIPCHILDREN = 0x02000000, WS_MAXIMIZE = 0x01000000, WS_CAPTION = 0x00C00000,
                WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000, WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_TOPMOST = 0x00000008, WS_EX_TRANSPARENT = 0x00000020, WS_EX_LAYERED = 0x00080000;
// Window-class style: the window wants double clicks.
constexpr DWORD CS_DBLCLKS = 0x0008;

// Button styles and notifications.
constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF;
constexpr UINT BN_CLICKED = 0, BN_DOUBLECLICKED = 5;
// Static control styles.
constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1;

// Owner-draw item states.
constexpr UINT ODS_SELECTED = 0x0001, ODS_DISABLED = 0x0004, ODS_FOCUS = 0x0010;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 1;

// Hit-test codes and system commands.
constexpr int HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2;
constexpr WPARAM SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120;

// Mouse-message key flags.
constexpr UINT MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8;
constexpr int WHEEL_DELTA = 120;

// Mouse tracking.
constexpr DWORD TME_HOVER = 0x1, TME_LEAVE = 0x2, TME_CANCEL = 0x80000000;
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
struct TRACKMOUSEEVENT {
    DWORD cbSize = sizeof(TRACKMOUSEEVENT);
    DWORD dwFlags = 0;
    HWND hwndTrack = nullptr;
    DWORD dwHoverTime = HOVER_DEFAULT;
};

// ShowWindow commands.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5,
              SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;

// SetWindowPos.
inline HWND const HWND_TOP = reinterpret_cast<HWND>(0);
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
constexpr UINT SWP_NOSIZE = 0x1, SWP_NOMOVE = 0x2, SWP_NOZORDER = 0x4, SWP_NOREDRAW = 0x8, SWP_NOACTIVATE = 0x10,
               SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;

// Layered windows.
constexpr DWORD LWA_COLORKEY = 0x1, LWA_ALPHA = 0x2;
constexpr DWORD ULW_COLORKEY = 0x1, ULW_ALPHA = 0x2, ULW_OPAQUE = 0x4;
constexpr BYTE AC_SRC_OVER = 0x0, AC_SRC_ALPHA = 0x1;
struct BLENDFUNCTION {
    BYTE BlendOp = AC_SRC_OVER;
    BYTE BlendFlags = 0;
    BYTE SourceConstantAlpha = 255;
    BYTE AlphaFormat = 0;
};

// Text drawing.
constexpr UINT DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8,
               DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_NOPREFIX = 0x800;
constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr DWORD SRCCOPY = 0x00CC0020;

// Message boxes.
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_ICONERROR = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30, MB_ICONINFORMATION = 0x40, MB_TYPEMASK = 0xF;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// Virtual keys used by the kit's default handling.
constexpr UINT VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_TAB = 0x09;

// System colours.
constexpr int COLOR_WINDOW = 5, COLOR_WINDOWTEXT = 8, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16,
              COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18, COLOR_BTNHIGHLIGHT = 20;
COLORREF GetSysColor(int index);

struct DRAWITEMSTRUCT {
    UINT CtlType = ODT_BUTTON;
    UINT CtlID = 0;
    UINT itemID = 0;
    UINT itemAction = ODA_DRAWENTIRE;
    UINT itemState = 0;
    HWND hwndItem = nullptr;
    class CDC* pDC = nullptr; // the kit's device context for this draw (stands for the HDC)
    RECT rcItem{};
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

// ---- Window placement, sizes, activation, cursors, notifications and the controls built on them ----

using UINT_PTR = std::uintptr_t;

constexpr UINT WM_ACTIVATE = 0x0006, WM_SETCURSOR = 0x0020, WM_GETMINMAXINFO = 0x0024, WM_SETFONT = 0x0030,
               WM_GETFONT = 0x0031, WM_NOTIFY = 0x004E;
// WM_ACTIVATE's low word.
constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
// SC_MOVE with HTCAPTION in its low bits (0xF012) starts a caption drag.
constexpr WPARAM SC_MOVE = 0xF010;

struct MINMAXINFO {
    POINT ptReserved{};
    POINT ptMaxSize{};      // a maximised window's size
    POINT ptMaxPosition{};  // a maximised window's position
    POINT ptMinTrackSize{}; // the smallest size the user (or SetWindowPos) may give the window
    POINT ptMaxTrackSize{}; // the largest
};

constexpr UINT WPF_SETMINPOSITION = 0x1;
struct WINDOWPLACEMENT {
    UINT length = sizeof(WINDOWPLACEMENT);
    UINT flags = 0;
    UINT showCmd = 0; // SW_SHOWNORMAL, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED
    POINT ptMinPosition{};
    POINT ptMaxPosition{};
    RECT rcNormalPosition{}; // the restored rectangle (screen coordinates of a top-level window)
};

// GetSystemMetrics indices. Windows are undecorated by the kit: frames, borders and captions are 0.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CYCAPTION = 4, SM_CXBORDER = 5, SM_CYBORDER = 6,
              SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CXFULLSCREEN = 16, SM_CYFULLSCREEN = 17, SM_CXFRAME = 32,
              SM_CYFRAME = 33;

// Cursors: named shapes the display shows as its own cursors.
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using LPCWSTR = const wchar_t*;
using LPWSTR = wchar_t*;
inline LPCWSTR const IDC_ARROW = reinterpret_cast<LPCWSTR>(32512);
inline LPCWSTR const IDC_IBEAM = reinterpret_cast<LPCWSTR>(32513);
inline LPCWSTR const IDC_SIZEALL = reinterpret_cast<LPCWSTR>(32646);
inline LPCWSTR const IDC_HAND = reinterpret_cast<LPCWSTR>(32649);

// Keys beyond the ones above, and the key-message lParam bits.
constexpr UINT VK_BACK = 0x08, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
               VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E;
constexpr LPARAM KF_REPEAT_BIT = LPARAM(1) << 30; // the key was already down (an auto-repeat)
constexpr LPARAM KF_UP_BIT = LPARAM(1) << 31;     // the key is being released

// Notifications through WM_NOTIFY (lParam: an NMHDR, or a structure that begins with one).
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};
using LPNMHDR = NMHDR*;
constexpr UINT NM_RELEASEDCAPTURE = static_cast<UINT>(-16);

// Static controls: SS_NOTIFY makes a click a STN_CLICKED command to the parent.
constexpr DWORD SS_NOTIFY = 0x100;
constexpr UINT STN_CLICKED = 0;

// Edit controls.
constexpr DWORD ES_LEFT = 0x0, ES_AUTOHSCROLL = 0x80;

// Trackbars (sliders).
constexpr DWORD TBS_HORZ = 0x0, TBS_NOTICKS = 0x10;

// Tooltips: tracking tools placed at a screen point, their text asked of the owner by TTN_GETDISPINFO.
constexpr UINT TTM_ACTIVATE = WM_USER + 1, TTM_RELAYEVENT = WM_USER + 7, TTM_TRACKACTIVATE = WM_USER + 17,
               TTM_TRACKPOSITION = WM_USER + 18, TTM_ADDTOOL = WM_USER + 50, TTM_DELTOOL = WM_USER + 51,
               TTM_UPDATETIPTEXT = WM_USER + 57;
constexpr UINT TTF_IDISHWND = 0x1, TTF_TRACK = 0x20, TTF_ABSOLUTE = 0x80;
constexpr DWORD TTS_ALWAYSTIP = 0x1, TTS_NOPREFIX = 0x2;
constexpr UINT TTN_GETDISPINFO = static_cast<UINT>(-530);
inline LPWSTR const LPSTR_TEXTCALLBACK = reinterpret_cast<LPWSTR>(-1);
struct TOOLINFO {
    UINT cbSize = sizeof(TOOLINFO);
    UINT uFlags = 0;
    HWND hwnd = nullptr; // the window that receives the tool's notifications
    UINT_PTR uId = 0;    // with TTF_IDISHWND: the tool's window handle
    RECT rect{};
    HINSTANCE hinst = nullptr;
    LPWSTR lpszText = nullptr; // LPSTR_TEXTCALLBACK: asked for with TTN_GETDISPINFO
    LPARAM lParam = 0;
};
struct NMTTDISPINFO {
    NMHDR hdr;
    LPWSTR lpszText = nullptr; // set by the owner: a text that lives until the handler returns, or szText
    wchar_t szText[80]{};
    HINSTANCE hinst = nullptr;
    UINT uFlags = 0;
    LPARAM lParam = 0;
};

constexpr int COLOR_HIGHLIGHT = 13;
