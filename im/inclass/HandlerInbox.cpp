#include "im/inclass/HandlerInbox.h"

#include "ui/core/Kit.h"

namespace inclass {

HandlerInbox::HandlerInbox(HWND window, std::function<void()> wake)
    : m_window(window)
    , m_state(std::make_shared<State>())
{
    m_state->wake = std::move(wake);
}

HandlerInbox::~HandlerInbox()
{
    Close();
}

bool HandlerInbox::Push(std::string text, const ImMessageOrigin& origin)
{
    bool wake = false;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->closed)
            return false;
        m_state->entries.push_back(Entry { std::move(text), origin });
        wake = !m_state->wakePosted;
        m_state->wakePosted = true;
    }
    if (!wake)
        return true;
    // Posted outside the lock. The task holds the state, not the inbox: a wake-up that arrives
    // after Close (or after the inbox is gone) does nothing.
    std::weak_ptr<State> weak = m_state;
    return melno::ui::Kit::PostTask(m_window, [weak] {
        auto state = weak.lock();
        if (!state)
            return;
        {
            std::lock_guard lock(state->mutex);
            if (state->closed)
                return;
        }
        state->wake();
    });
}

int HandlerInbox::Drain(const std::function<void(const Entry&)>& fn)
{
    // Kept alive here: `fn` may destroy the inbox.
    std::shared_ptr<State> keep = m_state;
    State& state = *keep;
    if (state.draining)
        return 0;
    state.draining = true;
    int ran = 0;
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(state.mutex);
            if (state.closed || state.entries.empty()) {
                // The next push posts a new wake-up.
                state.wakePosted = false;
                break;
            }
            entry = std::move(state.entries.front());
            state.entries.pop_front();
        }
        fn(entry);
        ++ran;
    }
    state.draining = false;
    return ran;
}

void HandlerInbox::Close()
{
    std::lock_guard lock(m_state->mutex);
    m_state->closed = true;
    m_state->entries.clear();
}

size_t HandlerInbox::Pending() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->entries.size();
}

} // namespace inclass
