#pragma once
// The XMPP layer's only ways to reach windows: posting a message and showing a notice. By default
// they go to the window kit (PostMessage; a message box run on the UI thread); tests install a
// recording poster with SetImPoster.
//
// Threads: called on the receive thread and the UI thread; the poster must not block (post, never
// send; a notice box is shown by the UI thread later, not by the caller).
#include "platform/WinTypes.h"

#include <memory>
#include <string>

class IImPoster {
public:
    virtual ~IImPoster() = default;
    // PostMessage: false when the window is not (or no longer) a window; nothing is retried.
    virtual bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // A modal notice with an OK button, shown on the UI thread; returns at once.
    virtual void ShowNotice(const std::string& text) = 0;
};

// Replaces the process-wide poster (null restores the window kit). Returns the previous one.
std::shared_ptr<IImPoster> SetImPoster(std::shared_ptr<IImPoster> poster);

bool ImPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ImShowNotice(const std::string& text);
