/*
 * Checks both event reset modes with zero time-out polls, a wake across threads, and a semaphore
 * that refuses to pass its maximum.
 */
#include "platform/Sync.h"

#include "platform/Thread.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Event, ManualStaysSetAutoClearsOnWait)
{
    platform::Event manual(platform::Reset::Manual);
    EXPECT_FALSE(manual.WaitFor(0ms));
    manual.Set();
    EXPECT_TRUE(manual.WaitFor(0ms));
    EXPECT_TRUE(manual.WaitFor(0ms));
    manual.ResetEvent();
    EXPECT_FALSE(manual.IsSet());

    platform::Event automatic(platform::Reset::Auto, platform::InitialState::Set);
    EXPECT_TRUE(automatic.WaitFor(0ms));
    EXPECT_FALSE(automatic.WaitFor(0ms));
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    platform::Event event;
    platform::Thread thread;
    bool woke = false;
    // Set may come before the thread starts waiting; the default manual event stays set, so the
    // wait still returns true.
    ASSERT_TRUE(thread.Start([&] { woke = event.WaitFor(10s); }));
    event.Set();
    ASSERT_TRUE(thread.JoinFor(10s));
    EXPECT_TRUE(woke);
}

TEST(Semaphore, CountsAndRespectsItsMaximum)
{
    platform::Semaphore semaphore(0, 2);
    EXPECT_FALSE(semaphore.WaitFor(0ms));
    EXPECT_TRUE(semaphore.Release(2));
    // The count is already 2, the maximum, so one more is refused and the count is left as it was.
    EXPECT_FALSE(semaphore.Release(1));
    EXPECT_TRUE(semaphore.WaitFor(0ms));
    EXPECT_TRUE(semaphore.WaitFor(0ms));
    EXPECT_FALSE(semaphore.WaitFor(0ms));
    EXPECT_EQ(semaphore.Count(), 0);
}
