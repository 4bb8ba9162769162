#pragma once
// Top-level windows of other programs on the X display, reached over a connection of our own (the
// stand-in for cross-process FindWindow, PostMessage/SendMessage to another program's window and
// ShowWindow on it).
//
// Windows are found by their client window, through a window manager's frames, hidden (unmapped or
// withdrawn) ones too. A window's properties are written by another program, so every read is
// bounded: a property longer than kMaxPropertyBytes counts as absent. X errors on this connection
// (a window that went away meanwhile) are trapped and turn into a failed call, never into Xlib's
// default exit.
//
// Threads: one thread at a time per Connection. Never call it where waiting for the X server is
// not allowed (each call waits for one round trip).
//
// Xlib's headers are not included here: their macros (None, Bool, Status) clash with other names.
#include <array>
#include <memory>
#include <string>

namespace melno::ui::x11 {

// An X window id.
using WindowId = unsigned long;

// The property our GTK display sets on each of its top-level windows: the program folder
// (platform::GetProgramFolder, UTF-8), so that one installation finds its own windows.
inline constexpr const char* kProgramFolderProperty = "_MELNO_PROGRAM_FOLDER";
// The client message (format 32) by which another start of the program in the same folder asks
// one of our top-level windows to show itself: data[0] holds the WM_COMMAND id, and the GTK display
// passes it to that window's topmost child. It takes kShowMainWindowCommand and nothing else.
inline constexpr const char* kCommandMessage = "_MELNO_COMMAND";
inline constexpr long kShowMainWindowCommand = 32775;
// Longest property value read from another program's window.
inline constexpr long kMaxPropertyBytes = 4096;

// What a wanted window must match; empty fields match anything, but at least one must be given.
struct TopLevelQuery {
    std::string wmClass;       // the class or the instance name of WM_CLASS
    std::string title;         // _NET_WM_NAME (UTF-8), else WM_NAME
    std::string programFolder; // kProgramFolderProperty
};

class Connection {
public:
    // Opens a connection to `displayName` ("" for $DISPLAY); null when the display cannot be opened.
    static std::unique_ptr<Connection> Open(const std::string& displayName = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The first matching window, breadth first from the root's children through two levels below
    // them (a frame and the frame's inner window); 0 when none matches.
    WindowId FindTopLevel(const TopLevelQuery& query);

    // The window's title (_NET_WM_NAME, else WM_NAME converted to UTF-8); "" when it has none, it
    // is too long or the window is gone.
    std::string TitleOf(WindowId window);
    // True while the window exists.
    bool Exists(WindowId window);

    // A client message of format 32 whose type is the atom named `type`, sent to the program that
    // created the window. False when the window is gone.
    bool SendClientMessage(WindowId window, const std::string& type, const std::array<long, 5>& data);
    // A key press and release of `keysym` (an X keysym such as XK_Return) with modifier bits
    // `state`, as synthetic events to the program that created the window (programs that refuse
    // synthetic input ignore them). False when the window is gone or no key gives the keysym.
    bool SendKey(WindowId window, unsigned long keysym, unsigned int state = 0);
    // Asks the window's program to close it (WM_DELETE_WINDOW), as a window manager's close box.
    bool RequestClose(WindowId window);
    // Maps and raises the window; with `keepAbove`, also asks the window manager to keep it above
    // others (_NET_WM_STATE_ABOVE).
    bool Show(WindowId window, bool keepAbove = false);
    // Unmaps the window and tells the window manager it is withdrawn.
    bool Withdraw(WindowId window);

private:
    struct State;
    explicit Connection(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace melno::ui::x11
