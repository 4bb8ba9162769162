#pragma once
// Hands in-class messages from the XMPP receive thread to a window's UI thread.
//
// A handler runs on the receive thread under the client's handler lock and must never wait for the
// UI thread. It calls Push, which takes only the inbox's own lock, queues the message and posts at
// most one pending wake-up to the window's thread (Kit::PostTask). The wake-up calls the owner's
// `wake` function there, which calls Drain(fn): the messages run through `fn` in the order they were
// pushed. A Drain called from inside a running drain (fn pumping messages, a modal box) returns at
// once; the running one takes the rest. Close (UI thread; the destructor calls it) drops what is
// left and stops every later wake-up.
//
// Threads: Push from any thread, the rest on the window's thread. Unregister the handler before
// destroying the inbox, so that no Push runs into a destroyed one.
#include "im/xmpp/IMMessageEventHandler.h"
#include "platform/WinTypes.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace inclass {

class HandlerInbox {
public:
    struct Entry {
        std::string text;
        ImMessageOrigin origin;
    };

    HandlerInbox(HWND window, std::function<void()> wake);
    ~HandlerInbox();
    HandlerInbox(const HandlerInbox&) = delete;
    HandlerInbox& operator=(const HandlerInbox&) = delete;

    // Queues a message; false once closed (dropped) or when the window is gone (nothing will
    // drain it).
    bool Push(std::string text, const ImMessageOrigin& origin);
    // Runs the queued messages, oldest first, until none is left; returns how many ran. Returns 0 at
    // once when called inside a running drain or after Close.
    int Drain(const std::function<void(const Entry&)>& fn);
    // Drops what is queued; no wake-up reaches the owner afterwards.
    void Close();

    // Messages waiting (for tests and logs).
    size_t Pending() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::deque<Entry> entries;
        bool wakePosted = false;
        bool closed = false;
        // UI thread only.
        bool draining = false;
        std::function<void()> wake;
    };

    HWND m_window;
    std::shared_ptr<State> m_state;
};

} // namespace inclass
