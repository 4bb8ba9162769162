/*
 * Records every Post and ShowNotice call under one mutex instead of delivering it, so a test can
 * read back copies of what was sent or filter posts by window and wParam code.
 * ScopedRecordingPoster installs a fresh recorder through SetImPoster when it is built and puts
 * back the poster it replaced when it is destroyed. FakeWindow turns integers into distinct
 * handles that are only ever compared.
 */
#pragma once
// A poster for tests: records every post and notice instead of reaching a window.
#include "im/xmpp/ImPoster.h"

#include <mutex>
#include <string>
#include <vector>

struct PostedMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class RecordingPoster : public IImPoster {
public:
    // Always returns true, so the code under test sees every post as delivered.
    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard lock(m_mutex);
        m_posts.push_back({ window, message, wParam, lParam });
        return true;
    }
    void ShowNotice(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_notices.push_back(text);
    }

    // Returns a copy taken under the lock, so the caller can iterate while other threads keep
    // posting.
    std::vector<PostedMessage> Posts() const
    {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    std::vector<std::string> Notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    // Posts to `window` with wParam == code.
    int Count(HWND window, int code) const
    {
        std::lock_guard lock(m_mutex);
        int count = 0;
        for (const PostedMessage& post : m_posts)
            if (post.window == window && post.wParam == static_cast<WPARAM>(code))
                ++count;
        return count;
    }
    // Collects the lParams of matching posts in the order they were posted.
    std::vector<LPARAM> LParams(HWND window, int code) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<LPARAM> out;
        for (const PostedMessage& post : m_posts)
            if (post.window == window && post.wParam == static_cast<WPARAM>(code))
                out.push_back(post.lParam);
        return out;
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<PostedMessage> m_posts;
    std::vector<std::string> m_notices;
};

// Installs a recording poster for the scope.
class ScopedRecordingPoster {
public:
    ScopedRecordingPoster()
        : m_poster(std::make_shared<RecordingPoster>())
        , m_previous(SetImPoster(m_poster))
    {
    }
    // Restores whatever poster was installed when this scope began.
    ~ScopedRecordingPoster() { SetImPoster(m_previous); }
    RecordingPoster& operator*() { return *m_poster; }
    RecordingPoster* operator->() { return m_poster.get(); }

private:
    std::shared_ptr<RecordingPoster> m_poster;
    std::shared_ptr<IImPoster> m_previous;
};

// A window handle for tests: only compared, never dereferenced.
inline HWND FakeWindow(std::uintptr_t id) { return reinterpret_cast<HWND>(id); }
