#pragma once
// Drives the outside metronome program "Metronome" (beside our executable) through its X11 window
// titled "音乐节拍器": finds the window among the top-level windows (through a window manager's
// frames), starts the program when the window is missing, shows or hides it, and sends it commands
// of three 32-bit integers as client messages (format 32, type kMetronomeCommandAtom):
//
//   {0, 0, 0} start   {1, 0, 0} stop   {2, numerator, denominator} beat   {3, bpm, 0} tempo
//
// Threads: any one thread at a time per object (the live-room tool bar and the web bridge each own
// one, on the UI thread). Every call is bounded: the wait for a freshly started program by
// MetronomeOptions::windowWait, a send by one round trip to the X server. Never call it on the
// XMPP receive thread (a handler holds the registry lock there): the metronome handler hands the
// message to its owner, which acts on its own thread. Called inside an in-class handler anyway,
// every call returns false at once.
#include "platform/Process.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <sys/types.h>

namespace melno::ui::x11 {
class Connection;
}

inline constexpr const char* kMetronomeTitle = "音乐节拍器";
inline constexpr const char* kMetronomeCommandAtom = "_MELNO_METRONOME_COMMAND";

enum class MetronomeCommand { Start = 0, Stop = 1, SetBeat = 2, SetTempo = 3 };

struct MetronomeOptions {
    std::string displayName;                           // "" for $DISPLAY
    std::string programPath;                           // "" for "Metronome" in the program folder
    std::chrono::milliseconds windowWait { 5000 };     // how long a started program may take
};

class TMetronomeWindow {
public:
    explicit TMetronomeWindow(MetronomeOptions options = {});
    ~TMetronomeWindow();
    TMetronomeWindow(const TMetronomeWindow&) = delete;
    TMetronomeWindow& operator=(const TMetronomeWindow&) = delete;

    // Finds the window titled `title`, starting the program when there is none and waiting for its
    // window (bounded); shows it raised and above others when `show` is non-zero, hides it
    // otherwise. False when the program cannot start or its window does not appear in time.
    bool ShowMetronomeWindow(int show, const std::string& title);
    // Starts the program (no arguments, no inherited descriptors). True when it was started.
    bool StartMetronomeProcess(int show);

    // Send to the window found before; false, sending nothing, when there is none any more.
    bool SendMetronomeStart();
    bool SendMetronomeStop();
    // Make sure the window exists (hidden), then send; false when there is no window.
    bool SendMetronomeBeat(int numerator, int denominator);
    bool SendMetronomeTempo(int bpm);

    // Asks the program of the window found before to close it (the window manager's close request,
    // on which the program exits) and forgets the window; false when there was none or it is gone.
    bool CloseMetronomeWindow();

    // The window found (0 before), and the program this object started (-1 when none).
    unsigned long WindowId() const;
    pid_t StartedProcessId() const;

private:
    bool Connect();
    bool SendCommand(MetronomeCommand command, int first, int second);
    void ReapStartedProcess();

    MetronomeOptions m_options;
    mutable std::mutex m_mutex;
    std::unique_ptr<melno::ui::x11::Connection> m_connection;
    unsigned long m_window = 0;
    platform::Process m_started;
};
