/*
 * Delivers upload notices to windows. ProcessWindows posts messages to the main window, looked up
 * by name in the window registry, or to the hall handle that SetHallWindowHandle keeps in an
 * atomic for cross-thread use. Report logs a text and queues a message box onto the UI thread.
 * ProcessUploadWindows hands out one process-wide instance.
 */
#include "services/upload/UploadWindows.h"

#include "ui/core/Gdi.h"
#include "ui/core/Kit.h"

#include "runtime/Log.h"
#include "runtime/Registry.h"

#include <atomic>

namespace {

constexpr const char* kTag = "upload";

std::atomic<HWND> s_hall{nullptr};

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null handle is skipped silently; a failed post is only logged.
    if (window != nullptr && !PostMessage(window, message, wParam, lParam))
        LOG_INFO(kTag, "message %u not posted: the window is gone", message);
}

class ProcessWindows : public IUploadWindows {
public:
    void PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        Post(WindowRegistry::Instance().Find(kHallWindowName), message, wParam, lParam);
    }
    void PostToHall(UINT message, WPARAM wParam, LPARAM lParam) override { Post(s_hall.load(), message, wParam, lParam); }
    void Report(const std::string& text) override
    {
        LOG_WARN(kTag, "%s", text.c_str());
        // The text is captured by value because the task runs later, on the UI thread.
        const bool posted = melno::ui::Kit::PostTask(nullptr, [text] {
            MessageBox(melno::ui::Kit::MainWindow(), melno::ui::FromUtf8(text), L"", MB_OK);
        });
        if (!posted)
            LOG_WARN(kTag, "no UI thread: the text is only logged");
    }
};

} // namespace

IUploadWindows& ProcessUploadWindows()
{
    static ProcessWindows s_windows;
    return s_windows;
}

void SetHallWindowHandle(HWND hall) { s_hall = hall; }
