// The inbox between the receive thread and a window's UI thread, headless.
#include "im/inclass/HandlerInbox.h"

#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/MessageBody.h"
#include "ui/core/Kit.h"
#include "ui/core/Wnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using inclass::HandlerInbox;
using melno::ui::Kit;

// A real popup window gives the inbox a thread to post its wake-up to. The wake function counts
// wake-ups and drains into OnEntry, as an owning window would.
class Owner {
public:
    Owner()
    {
        EXPECT_TRUE(window.Create(L"owner", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
        // The lambda captures this, so an Owner must stay in place while its inbox lives.
        inbox = std::make_unique<HandlerInbox>(window.m_hWnd, [this] {
            ++wakeUps;
            inbox->Drain([this](const HandlerInbox::Entry& entry) { OnEntry(entry); });
        });
    }
    // Records the text and the origin jid joined by "@", so the order checks cover both fields.
    // onEntry lets a test act in the middle of a drain.
    void OnEntry(const HandlerInbox::Entry& entry)
    {
        texts.push_back(entry.text + "@" + entry.origin.jid);
        if (onEntry)
            onEntry(entry);
    }

    CWnd window;
    std::unique_ptr<HandlerInbox> inbox;
    int wakeUps = 0;
    std::vector<std::string> texts;
    std::function<void(const HandlerInbox::Entry&)> onEntry;
};

ImMessageOrigin From(const std::string& jid)
{
    ImMessageOrigin origin;
    origin.jid = jid;
    return origin;
}

// Five pushes happen before the UI thread runs, and only the first finds wakePosted false, so
// there is one wake-up. The drain runs all five in order and clears the flag, so push "5" wakes
// again and wakeUps becomes 2.
TEST(HandlerInboxTest, EntriesRunInOrderAfterOneWakeUp)
{
    Owner owner;
    std::thread receiver([&] {
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(owner.inbox->Push(std::to_string(i), From("t1")));
    });
    receiver.join();
    EXPECT_EQ(owner.inbox->Pending(), 5u);
    ASSERT_TRUE(Kit::RunUntil([&] { return owner.texts.size() == 5; }, 5s));
    // Flushes anything still posted, so a stray second wake-up would show in the count.
    Kit::ProcessPendingMessages();
    EXPECT_EQ(owner.wakeUps, 1);
    EXPECT_EQ(owner.texts, (std::vector<std::string> { "0@t1", "1@t1", "2@t1", "3@t1", "4@t1" }));

    // A later push posts a new wake-up.
    owner.inbox->Push("5", From("t1"));
    ASSERT_TRUE(Kit::RunUntil([&] { return owner.texts.size() == 6; }, 5s));
    EXPECT_EQ(owner.wakeUps, 2);
}

// While "a" runs, "c" is pushed and a nested Drain is called. The nested one returns 0 because
// draining is set, and the outer loop goes on with "b" and then "c".
TEST(HandlerInboxTest, DrainInsideADrainReturnsAtOnceAndTheOuterOneTakesTheRest)
{
    Owner owner;
    int nestedRan = -1;
    owner.onEntry = [&](const HandlerInbox::Entry& entry) {
        if (entry.text != "a")
            return;
        // What a handler that pumps messages (a modal box) brings about.
        owner.inbox->Push("c", From("t1"));
        nestedRan = owner.inbox->Drain([&](const HandlerInbox::Entry& e) { owner.OnEntry(e); });
        Kit::ProcessPendingMessages();
    };
    owner.inbox->Push("a", From("t1"));
    owner.inbox->Push("b", From("t1"));
    ASSERT_TRUE(Kit::RunUntil([&] { return owner.texts.size() == 3; }, 5s));
    EXPECT_EQ(nestedRan, 0);
    EXPECT_EQ(owner.texts, (std::vector<std::string> { "a@t1", "b@t1", "c@t1" }));
}

TEST(HandlerInboxTest, CloseDropsTheRestAndLaterPushes)
{
    Owner owner;
    // Closing from inside fn stops the running drain at its next check under the lock, so "2" is
    // dropped and later pushes return false.
    owner.onEntry = [&](const HandlerInbox::Entry&) { owner.inbox->Close(); };
    owner.inbox->Push("1", From("t1"));
    owner.inbox->Push("2", From("t1"));
    ASSERT_TRUE(Kit::RunUntil([&] { return !owner.texts.empty(); }, 5s));
    Kit::ProcessPendingMessages();
    EXPECT_EQ(owner.texts, (std::vector<std::string> { "1@t1" }));
    EXPECT_FALSE(owner.inbox->Push("3", From("t1")));
    EXPECT_EQ(owner.inbox->Pending(), 0u);

    // A wake-up already posted when the inbox goes away does nothing.
    Owner gone;
    gone.inbox->Push("x", From("t1"));
    // Destroying the inbox runs Close while its wake-up is still queued. The task's weak pointer
    // then finds the state gone or closed, so wake is never called.
    gone.inbox.reset();
    Kit::ProcessPendingMessages();
    EXPECT_EQ(gone.wakeUps, 0);

    // No window, no wake-up: the push reports it.
    HandlerInbox orphan(nullptr, [] {});
    // The window is destroyed at the end of the block, leaving a handle to no window. PostTask
    // fails on it, and Push reports false.
    HWND stale;
    {
        CWnd w;
        ASSERT_TRUE(w.Create(L"w", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
        stale = w.m_hWnd;
    }
    HandlerInbox late(stale, [] {});
    EXPECT_FALSE(late.Push("y", From("t1")));
}

// The handler as the client calls it: on the receive thread, under the registry lock.
class InboxHandler : public IMMessageEventHandler {
public:
    explicit InboxHandler(HandlerInbox& inbox)
        : m_inbox(inbox)
    {
    }
    void OnMessage(std::string msg, const ImMessageOrigin& origin) override { m_inbox.Push(std::move(msg), origin); }

private:
    HandlerInbox& m_inbox;
};

// The handler is registered for type 34 and fed by a thread that calls DispatchBody in a loop.
// After the handler is unregistered and the inbox is closed and destroyed, at least ten more
// dispatches run, and texts must not grow.
TEST(HandlerInboxTest, PushRacingAnUnregister)
{
    CXMPPClient client;
    Owner owner;
    InboxHandler handler(*owner.inbox);
    client.RegisterHandler(&handler, 34, 0);
    std::atomic<bool> stop { false };
    std::atomic<int> dispatched { 0 };
    std::thread receiver([&] {
        for (int i = 0; !stop.load(); ++i) {
            client.DispatchBody(WriteMessageBody(std::to_string(i), 34));
            ++dispatched;
        }
    });
    ASSERT_TRUE(Kit::RunUntil([&] { return owner.texts.size() >= 20; }, 10s));
    // The window goes away while messages keep arriving.
    client.UnregisterHandler(&handler, 34);
    owner.inbox->Close();
    const size_t seen = owner.texts.size();
    owner.inbox.reset();
    const int before = dispatched.load();
    ASSERT_TRUE(Kit::RunUntil([&] { return dispatched.load() > before + 10; }, 10s));
    stop = true;
    receiver.join();
    Kit::ProcessPendingMessages();
    EXPECT_EQ(owner.texts.size(), seen);
    // Message i arrives as text i with an empty jid, so the recorded texts must be the gapless run
    // "0@", "1@", and so on.
    for (size_t i = 0; i < owner.texts.size(); ++i)
        EXPECT_EQ(owner.texts[i], std::to_string(i) + "@");
}

} // namespace
