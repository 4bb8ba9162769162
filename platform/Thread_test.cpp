/*
 * Checks thread ids, a bounded join while a body still runs, the creation-failure test hook, and
 * that the tick count moves forward.
 */
#include "platform/Thread.h"

#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

TEST(Thread, IdsDifferAcrossThreadsAndAreNeverZero)
{
    const auto mine = platform::GetCurrentThreadId();
    std::atomic<std::uint32_t> theirs { 0 };
    platform::Thread thread;
    // The body writes an atomic that the test reads after the join.
    ASSERT_TRUE(thread.Start([&] { theirs = platform::GetCurrentThreadId(); }));
    ASSERT_TRUE(thread.JoinFor(5s));
    EXPECT_NE(mine, 0u);
    EXPECT_NE(theirs.load(), 0u);
    EXPECT_NE(mine, theirs.load());
    EXPECT_FALSE(thread.HasThread());
}

TEST(Thread, JoinForTimesOutWhileTheBodyRuns)
{
    platform::Event release;
    platform::Thread thread;
    ASSERT_TRUE(thread.Start([&] { release.WaitFor(10s); }));
    EXPECT_FALSE(thread.Start([] {})) << "a held thread must be joined first";
    // The body is still waiting on release, so a 20 ms join times out and the thread stays held.
    EXPECT_FALSE(thread.JoinFor(20ms));
    EXPECT_TRUE(thread.HasThread());
    release.Set();
    EXPECT_TRUE(thread.JoinFor(5s));
}

TEST(Thread, FailedCreationRunsNothing)
{
    // The hook fails only the next creation, so the second Start below succeeds.
    platform::Thread::FailNextStartsForTest(1);
    platform::Thread thread;
    bool ran = false;
    EXPECT_FALSE(thread.Start([&] { ran = true; }));
    EXPECT_FALSE(thread.HasThread());
    EXPECT_TRUE(thread.Start([&] { ran = true; }));
    EXPECT_TRUE(thread.JoinFor(5s));
    EXPECT_TRUE(ran);
}

TEST(Thread, TickCountAdvances)
{
    const auto start = platform::GetTickCount();
    platform::Sleep(5);
    // The unsigned difference stays right even if the count wraps between the two readings.
    EXPECT_GE(static_cast<std::uint32_t>(platform::GetTickCount() - start), 4u);
}
