#pragma once
// One participant's live stream played into a window: a thin owner of one play handle of the live
// playback library. It opens a stream address (only a session streaming host's "/lc/" stream),
// sizes the picture to its render window, sets the stored speaker volume, writes the library's log
// lines to the program's log and turns the library's state reports into window messages for its
// notify window.
//
// Threads: Open, Close and destruction on the UI thread. The callbacks run on the library's thread:
// they read only the notify window's handle and post messages (a message to a window that is gone
// is dropped), or write a log line.
#include "av/liveplay/LivePlay.h"
#include "ui/core/Wnd.h"

#include <atomic>
#include <string>

class CConfigDB;

// Posted to the notify window: wParam the reporting TPlayer*, lParam the handle that reported, so
// that a report queued before a close or a reopen can be told from the current stream's.
constexpr UINT WM_PLAYER_FAILED = WM_USER + 64; // 1088
constexpr UINT WM_PLAYER_STATE = WM_USER + 65;  // 1089

// The calls the player makes; the live playback library by default, a fake in tests.
struct TPlayLibrary {
    int (*createPlayHandle)(HWND window);
    void (*setLogCallback)(int handle, melno::liveplay::LogCallback callback, void* user);
    int (*openLiveHandle)(int handle, const char* url, int width, int height, int mode,
                          melno::liveplay::StateCallback callback, void* user, int seconds);
    void (*setVolume)(int handle, double volume);
    void (*playInThread)(int handle);
    void (*closeHandle)(int handle);

    static const TPlayLibrary& LivePlay();
};

class TPlayer {
public:
    // library: the calls to use (the live playback library when null); settings: the database the
    // stored speaker volume is read from (the process-wide one when null). Both outlive the player.
    explicit TPlayer(const TPlayLibrary* library = nullptr, CConfigDB* settings = nullptr);
    virtual ~TPlayer();
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    // Stores the notify window and opens the address (UTF-16). False with no handle open.
    bool Open(std::u16string_view url, CWnd* notifyWindow);
    // Closes the running stream, then opens `url` (UTF-8). Null, empty text or an address that is not
    // a session streaming host's stream: false, nothing opened.
    bool OpenAnsi(const char* url);
    // Closes the running stream, if any.
    void Close();

    int PlayHandle() const { return m_playHandle; }

    // Library callbacks.
    static void OnPlayLog(void* user, int level, const char* text);
    static int OnPlayState(int handle, int reason, void* user);

    // Set by the owner before opening: the window drawn into (its client size is the picture size),
    // or null for sound only.
    CWnd* m_renderWindow = nullptr;

private:
    const TPlayLibrary& m_library;
    CConfigDB* m_settings;
    int m_playHandle = 0;
    CWnd* m_notifyWindow = nullptr;
    std::atomic<HWND> m_notifyHwnd{nullptr};
};
