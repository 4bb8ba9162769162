/*
 * Holds one process-wide IImPoster behind a mutex and sends every window post and notice through
 * it. Current creates the window-kit poster on first use, or after SetImPoster(null). Both entry
 * points work on a shared_ptr copy, so a poster swapped out during a call lives until that call
 * returns.
 */
#include "im/xmpp/ImPoster.h"

#include "runtime/Log.h"
#include "ui/core/Gdi.h"
#include "ui/core/Kit.h"

#include <mutex>

namespace {

constexpr const char* kTag = "xmpp";

// The window kit: posts go to live windows only; a notice is a message box run by the UI thread.
class KitPoster : public IImPoster {
public:
    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // A null window is refused without calling PostMessage.
        if (!window)
            return false;
        // A failed post, such as to a destroyed window, is logged once and not retried.
        if (!::PostMessage(window, message, wParam, lParam)) {
            LOG_INFO(kTag, "message %u (%lu) not posted: the window is gone", message, static_cast<unsigned long>(wParam));
            return false;
        }
        return true;
    }
    void ShowNotice(const std::string& text) override
    {
        LOG_WARN(kTag, "notice: %s", text.c_str());
        // The text is captured by value, so the task owns its own copy after the caller has
        // returned. The box is shown later by the UI thread.
        const bool posted = melno::ui::Kit::PostTask(nullptr, [text] {
            MessageBox(melno::ui::Kit::MainWindow(), melno::ui::FromUtf8(text), L"", MB_OK);
        });
        if (!posted)
            LOG_WARN(kTag, "no UI thread: the notice is only logged");
    }
};

std::mutex s_mutex;
std::shared_ptr<IImPoster> s_poster;

std::shared_ptr<IImPoster> Current()
{
    std::lock_guard lock(s_mutex);
    // Built lazily under the lock, so concurrent first calls share one KitPoster.
    if (!s_poster)
        s_poster = std::make_shared<KitPoster>();
    return s_poster;
}

} // namespace

std::shared_ptr<IImPoster> SetImPoster(std::shared_ptr<IImPoster> poster)
{
    std::lock_guard lock(s_mutex);
    // The previous poster is handed back so a test can put it back in place.
    std::shared_ptr<IImPoster> previous = std::move(s_poster);
    s_poster = std::move(poster);
    return previous;
}

bool ImPostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Current()->Post(window, message, wParam, lParam);
}

void ImShowNotice(const std::string& text) { Current()->ShowNotice(text); }
