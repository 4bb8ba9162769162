#include "im/xmpp/ImPoster.h"

#include "runtime/Log.h"

#include <mutex>

namespace {

constexpr const char* kTag = "xmpp";

class LoggingPoster : public IImPoster {
public:
    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (!window)
            return false;
        LOG_INFO(kTag, "no window kit: message %u (%lu, %ld) dropped", message, static_cast<unsigned long>(wParam),
                 static_cast<long>(lParam));
        return false;
    }
    void ShowNotice(const std::string& text) override { LOG_WARN(kTag, "notice: %s", text.c_str()); }
};

std::mutex s_mutex;
std::shared_ptr<IImPoster> s_poster;

std::shared_ptr<IImPoster> Current()
{
    std::lock_guard lock(s_mutex);
    if (!s_poster)
        s_poster = std::make_shared<LoggingPoster>();
    return s_poster;
}

} // namespace

std::shared_ptr<IImPoster> SetImPoster(std::shared_ptr<IImPoster> poster)
{
    std::lock_guard lock(s_mutex);
    std::shared_ptr<IImPoster> previous = std::move(s_poster);
    s_poster = std::move(poster);
    return previous;
}

bool ImPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Current()->Post(window, message, wParam, lParam);
}

void ImShowNotice(const std::string& text) { Current()->ShowNotice(text); }
