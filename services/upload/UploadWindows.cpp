#include "services/upload/UploadWindows.h"

#include "runtime/Log.h"
#include "runtime/Registry.h"

#include <mutex>

namespace {

constexpr const char* kTag = "upload";

std::mutex s_mutex;
UploadMessagePoster s_poster;
std::function<void(const std::string&)> s_reporter;
HWND s_hall = nullptr;

void Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    UploadMessagePoster poster;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        poster = s_poster;
    }
    if (window == nullptr)
        return;
    if (poster)
        poster(window, message, wParam, lParam);
    else
        LOG_INFO(kTag, "no window kit: message %u (%lu, %ld) not posted", message,
                 static_cast<unsigned long>(wParam), static_cast<long>(lParam));
}

class ProcessWindows : public IUploadWindows {
public:
    void PostToMainWindow(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        Post(WindowRegistry::Instance().Find(kMainWindowName), message, wParam, lParam);
    }
    void PostToHall(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        HWND hall;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            hall = s_hall;
        }
        Post(hall, message, wParam, lParam);
    }
    void Report(const std::string& text) override
    {
        std::function<void(const std::string&)> reporter;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            reporter = s_reporter;
        }
        LOG_WARN(kTag, "%s", text.c_str());
        if (reporter)
            reporter(text);
    }
};

} // namespace

IUploadWindows& ProcessUploadWindows()
{
    static ProcessWindows s_windows;
    return s_windows;
}

void SetUploadMessagePoster(UploadMessagePoster poster)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_poster = std::move(poster);
}

void SetUploadReporter(std::function<void(const std::string& text)> reporter)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_reporter = std::move(reporter);
}

void SetHallWindowHandle(HWND hall)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_hall = hall;
}
