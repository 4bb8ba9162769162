#pragma once
// What the upload manager tells the windows, from any thread: posted messages (never sent) and the
// texts shown in message boxes for upload workers. A worker never waits for a box: the text is
// handed to the UI thread, which shows it, and the worker goes on.
//
// The process's windows go through the window kit (PostMessage, and MessageBox run by a task on the
// main UI thread); tests pass their own IUploadWindows.
#include "platform/WinTypes.h"
#include "runtime/Registry.h"

#include <string>

inline constexpr UINT kUploadListMessage = 4001;  // wParam 1: a task was added; 0: the list emptied
inline constexpr UINT kUploadCountMessage = 1125; // lParam: entries in the list when a task starts

class IUploadWindows {
public:
    virtual ~IUploadWindows() = default;
    // To the window registered as "IM主要对话框", when it exists.
    virtual void PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // To the stored hall window handle.
    virtual void PostToHall(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // A text for the user (a failed start "err:%d", a missing slice folder). Returns at once.
    virtual void Report(const std::string& text) = 0;
};

// The process's windows: the window registry, the stored hall handle and the window kit.
IUploadWindows& ProcessUploadWindows();

// The hall window's handle, stored at start-up (HallWindowHandle).
void SetHallWindowHandle(HWND hall);
