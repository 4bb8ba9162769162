#pragma once
// What the upload manager tells the windows, from any thread: posted messages (never sent) and the
// texts that the design shows in message boxes on upload workers, which here go to a reporter
// instead (a worker is never held by a modal box).
//
// Until the window kit installs its PostMessage (SetUploadMessagePoster) and a reporter
// (SetUploadReporter), posts and reports are only logged. Tests pass their own IUploadWindows.
#include "platform/WinTypes.h"

#include <functional>
#include <string>

inline constexpr const char* kMainWindowName = "IM主要对话框";
inline constexpr UINT kUploadListMessage = 4001;  // wParam 1: a task was added; 0: the list emptied
inline constexpr UINT kUploadCountMessage = 1125; // lParam: entries in the list when a task starts

class IUploadWindows {
public:
    virtual ~IUploadWindows() = default;
    // To the window registered as "IM主要对话框", when it exists.
    virtual void PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // To the stored hall window handle.
    virtual void PostToHall(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // A text for the user (a failed start "err:%d", a missing slice folder).
    virtual void Report(const std::string& text) = 0;
};

// The process's windows: the window registry, the stored hall handle and the installed functions.
IUploadWindows& ProcessUploadWindows();

using UploadMessagePoster = std::function<void(HWND window, UINT message, WPARAM wParam, LPARAM lParam)>;
void SetUploadMessagePoster(UploadMessagePoster poster);
// The reporter is called on the reporting worker: it must hand the text to the UI thread and return
// without waiting for it.
void SetUploadReporter(std::function<void(const std::string& text)> reporter);
// The hall window's handle, stored at start-up (HallWindowHandle).
void SetHallWindowHandle(HWND hall);
