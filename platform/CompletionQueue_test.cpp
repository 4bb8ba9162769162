/*
 * Tests for the completion queue, all run on the test thread, whose own queue each test leaves
 * empty. Routines posted from another thread wait for the owner's alertable wait, nested posts run
 * in the same wait, a Wake with a true condition gives Signalled, and a queue whose thread has
 * ended never runs its routines.
 */
#include "platform/CompletionQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using platform::AlertableResult;
using platform::CompletionQueue;
using namespace std::chrono_literals;

TEST(CompletionQueue, RoutinesRunOnlyInsideTheOwnersAlertableWait) {
    const auto queue = CompletionQueue::Current();
    std::vector<std::thread::id> ranOn;
    auto poster = std::async(std::launch::async, [&] { queue->Post([&] { ranOn.push_back(std::this_thread::get_id()); }); });
    // Waiting on the future makes sure the Post has finished before the queue is inspected.
    ASSERT_EQ(poster.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(ranOn.empty());  // posted, but the owner has not waited yet
    EXPECT_EQ(queue->PendingCount(), 1u);

    EXPECT_EQ(CompletionQueue::SleepAlertable(10s), AlertableResult::Completion);
    ASSERT_EQ(ranOn.size(), 1u);
    EXPECT_EQ(ranOn[0], std::this_thread::get_id());
    EXPECT_EQ(queue->PendingCount(), 0u);
}

TEST(CompletionQueue, AWaitRunsEveryQueuedRoutineAndThoseTheyQueue) {
    const auto queue = CompletionQueue::Current();
    int runs = 0;
    queue->Post([&] {
        ++runs;
        queue->Post([&] { ++runs; });
    });
    queue->Post([&] { ++runs; });
    EXPECT_EQ(CompletionQueue::WaitAlertable(nullptr, 10s), AlertableResult::Completion);
    // Two posted routines plus the one the first posts: RunPending drains until the queue is
    // empty, so all three run in one wait.
    EXPECT_EQ(runs, 3);
}

TEST(CompletionQueue, SignalledAndTimedOut) {
    const auto queue = CompletionQueue::Current();
    EXPECT_EQ(CompletionQueue::SleepAlertable(1ms), AlertableResult::TimedOut);

    std::atomic<bool> flag{false};
    auto setter = std::async(std::launch::async, [&] {
        flag = true;
        queue->Wake();
    });
    EXPECT_EQ(CompletionQueue::WaitAlertable([&] { return flag.load(); }, 10s), AlertableResult::Signalled);
    ASSERT_EQ(setter.wait_for(10s), std::future_status::ready);
}

TEST(CompletionQueue, EachThreadHasItsOwnQueue) {
    const auto mine = CompletionQueue::Current();
    std::shared_ptr<CompletionQueue> theirs;
    auto other = std::async(std::launch::async, [&] { theirs = CompletionQueue::Current(); });
    ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
    other.get();
    EXPECT_NE(mine, theirs);
    bool ran = false;
    theirs->Post([&] { ran = true; });  // its thread has ended: the routine never runs
    // The routine went to the other thread's queue, so this thread's queue stays empty and the
    // sleep times out.
    EXPECT_EQ(CompletionQueue::SleepAlertable(1ms), AlertableResult::TimedOut);
    EXPECT_FALSE(ran);
}

}  // namespace
