// The Secret Service calls on their worker thread: a call held by the service's prompt holds up
// neither the store's caller nor anything but the calls queued behind it.
#include "services/storage/SecretStore.h"
#include "services/storage/testing/FakeSecretStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An in-memory service whose calls wait while its prompt is held open; a cancelled prompt fails
// the store and changes nothing, as the service does.
class PromptingSecretStore : public ISecretStore {
public:
    bool StorePassword(const std::string& userName, const std::string& password) override
    {
        if (!AwaitPrompt())
            return false;
        std::lock_guard guard(m_lock);
        m_writes.push_back(userName + "=" + password);
        return m_inner.StorePassword(userName, password);
    }
    std::optional<std::string> LookupPassword(const std::string& userName) override
    {
        if (!AwaitPrompt())
            return std::nullopt;
        std::lock_guard guard(m_lock);
        ++m_lookups;
        return m_inner.LookupPassword(userName);
    }
    void ClearPassword(const std::string& userName) override
    {
        if (!AwaitPrompt())
            return;
        std::lock_guard guard(m_lock);
        m_writes.push_back(userName + " cleared");
        m_inner.ClearPassword(userName);
    }

    void Hold()
    {
        std::lock_guard guard(m_lock);
        m_held = true;
    }
    // Ends the held prompt: accepted, or cancelled.
    void Answer(bool accept)
    {
        std::lock_guard guard(m_lock);
        m_held = false;
        m_accept = accept;
        m_changed.notify_all();
    }
    bool Prompting()
    {
        std::lock_guard guard(m_lock);
        return m_waiting;
    }
    std::map<std::string, std::string> Passwords()
    {
        std::lock_guard guard(m_lock);
        return m_inner.passwords;
    }
    // The writes that reached the service, in order, and how many lookups did.
    std::vector<std::string> Writes()
    {
        std::lock_guard guard(m_lock);
        return m_writes;
    }
    int Lookups()
    {
        std::lock_guard guard(m_lock);
        return m_lookups;
    }

private:
    bool AwaitPrompt()
    {
        std::unique_lock guard(m_lock);
        if (!m_held)
            return true;
        m_waiting = true;
        const bool answered = m_changed.wait_for(guard, 20s, [&] { return !m_held; });
        m_waiting = false;
        const bool accepted = answered && m_accept;
        m_accept = true;
        return accepted;
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_held = false;
    bool m_waiting = false;
    bool m_accept = true;
    std::vector<std::string> m_writes;
    int m_lookups = 0;
    storage_testing::FakeSecretStore m_inner;
};

bool Until(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(QueuedSecretStore, AStoreReturnsWhileThePromptIsHeldAndACancelKeepsTheOldPassword)
{
    PromptingSecretStore service;
    QueuedSecretStore store(service);
    ASSERT_TRUE(store.StorePassword("li.wei", "first"));
    ASSERT_TRUE(store.Drain(10s));

    service.Hold();
    EXPECT_TRUE(store.StorePassword("li.wei", "second")); // returns at once
    ASSERT_TRUE(Until([&] { return service.Prompting(); })) << "the store waits in the prompt";
    EXPECT_FALSE(store.Drain(0ms));
    service.Answer(false); // Cancel
    ASSERT_TRUE(store.Drain(10s));
    EXPECT_EQ(service.Passwords().at("li.wei"), "first");
    EXPECT_EQ(store.LookupPassword("li.wei"), "first");

    // Accepted: the lookup queued behind the store sees the new password.
    service.Hold();
    store.StorePassword("li.wei", "second");
    ASSERT_TRUE(Until([&] { return service.Prompting(); }));
    service.Answer(true);
    EXPECT_EQ(store.LookupPassword("li.wei"), "second");

    // Refused at once, never queued.
    EXPECT_FALSE(store.StorePassword(std::string("li.wei\0x", 8), "x"));
}

// Stores made while the service prompts (the user does not answer) do not pile up behind the
// prompt, and a lookup of their user answers from the newest at once instead of waiting behind it.
TEST(QueuedSecretStore, WritesHeldUpByAPromptGiveWayToTheNewestWhichLookupsAnswerFrom)
{
    PromptingSecretStore service;
    QueuedSecretStore store(service);
    service.Hold();
    store.StorePassword("li.wei", "1");
    ASSERT_TRUE(Until([&] { return service.Prompting(); })) << "the first store waits in the prompt";
    for (const char* password : {"2", "3", "4"})
        store.StorePassword("li.wei", password);
    store.StorePassword("zhang_san-2", "z");
    store.ClearPassword("wang.fang");
    store.StorePassword("wang.fang", "w");
    store.ClearPassword("zhao@school+1");

    // Answered while the prompt is still open: no caller's wait is installed, so a lookup that
    // went to the service would block here.
    EXPECT_EQ(store.LookupPassword("li.wei"), "4");
    EXPECT_EQ(store.LookupPassword("zhang_san-2"), "z");
    EXPECT_EQ(store.LookupPassword("wang.fang"), "w");
    EXPECT_EQ(store.LookupPassword("zhao@school+1"), std::nullopt);
    EXPECT_TRUE(service.Prompting());
    EXPECT_EQ(service.Lookups(), 0);

    service.Answer(true);
    ASSERT_TRUE(store.Drain(10s));
    EXPECT_EQ(service.Writes(), (std::vector<std::string> {"li.wei=1", "li.wei=4", "zhang_san-2=z", "wang.fang=w",
                                                          "zhao@school+1 cleared"}));
    // Nothing queued now: the service answers.
    EXPECT_EQ(store.LookupPassword("li.wei"), "4");
    EXPECT_EQ(service.Lookups(), 1);
}

TEST(QueuedSecretStore, ALookupWaitsThroughTheCallersWaitWhichKeepsServing)
{
    PromptingSecretStore service;
    QueuedSecretStore store(service);
    store.StorePassword("zhang_san-2", "pw");
    ASSERT_TRUE(store.Drain(10s));

    // The caller's wait runs while the prompt is held: here it answers the prompt, as the user
    // would while the UI keeps serving.
    int served = 0;
    SetSecretWait([&](const std::function<bool()>& ready, std::chrono::milliseconds) -> std::optional<bool> {
        while (!ready()) {
            ++served;
            if (service.Prompting())
                service.Answer(true);
            std::this_thread::yield();
        }
        return true;
    });
    service.Hold();
    EXPECT_EQ(store.LookupPassword("zhang_san-2"), "pw");
    EXPECT_GT(served, 0);
    SetSecretWait(nullptr);
}

// A lookup right behind a store of its user that the service holds (its prompt open) waits for the
// store to settle only through the caller's wait, so the caller's windows keep painting, and then
// answers from the store.
TEST(QueuedSecretStore, ALookupBehindAHeldStoreWaitsThroughTheCallersWait)
{
    PromptingSecretStore service;
    QueuedSecretStore store(service);
    service.Hold();
    store.StorePassword("li.wei", "held");
    ASSERT_TRUE(Until([&] { return service.Prompting(); })) << "the store waits in the prompt";

    // The caller's wait serves until `ready` holds or its bound passes; the longest time the caller
    // went without being served is its longest gap.
    using Clock = std::chrono::steady_clock;
    int waits = 0;
    Clock::time_point last = Clock::now();
    Clock::duration longest {};
    const auto serve = [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    };
    SetSecretWait([&](const std::function<bool()>& ready, std::chrono::milliseconds bound) -> std::optional<bool> {
        ++waits;
        const Clock::time_point deadline = Clock::now() + bound;
        while (!ready() && Clock::now() < deadline) {
            serve();
            std::this_thread::yield();
        }
        serve();
        return ready();
    });
    last = Clock::now();
    EXPECT_EQ(store.LookupPassword("li.wei"), "held");
    serve();
    SetSecretWait(nullptr);
    std::printf("a lookup behind a held store: %d waits, the caller's longest gap %lld ms\n", waits,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
    EXPECT_GE(waits, 1) << "the lookup waited outside the caller's wait";
    EXPECT_LT(longest, kHeldWriteGrace) << "the caller was held for the store's grace";
    EXPECT_TRUE(service.Prompting()) << "answered while the prompt was still open";
    EXPECT_EQ(service.Lookups(), 0);

    service.Answer(true);
    ASSERT_TRUE(store.Drain(10s));
}

} // namespace
