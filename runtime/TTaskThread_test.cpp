/*
 * Tests TTaskThread through a Worker whose Run counts its calls and then returns at once, stops
 * itself, or waits on the stop event in 50 ms steps, and whose OnMessage counts delivered control
 * buffers. The tests cover a thousand fast start/stop cycles, a second Start while running, failed
 * thread creation, a restart after Run returned by itself, Stop called on the worker thread,
 * routing of control buffers only while Run executes, and the mapping of queue counts to levels.
 */
#include "runtime/TTaskThread.h"

#include "runtime/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

class Worker : public TTaskThread {
public:
    // Stops here, while the object is still a Worker, because by the time the base destructor runs
    // this Run can no longer be called.
    ~Worker() override { Stop(); }
    int OnMessage(TMBuffer*) override
    {
        ++messages;
        return 0;
    }
    std::atomic<int> runs { 0 };
    std::atomic<int> messages { 0 };
    std::atomic<bool> returnAtOnce { false };
    std::atomic<bool> stopFromInside { false };

protected:
    bool Run() override
    {
        ++runs;
        if (stopFromInside)
            return Stop();
        // Ends when returnAtOnce is set or a stop is requested; once the event is set WaitForStop
        // returns true at once.
        while (!returnAtOnce && !WaitForStop(50ms)) {
        }
        return true;
    }
};

} // namespace

TEST(TTaskThread, ThousandStartStopCyclesNeverHang)
{
    Worker worker;
    worker.SetStopTimeout(10s);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(worker.Start()) << "cycle " << i;
        ASSERT_TRUE(worker.Stop()) << "a Stop issued before the thread ran was lost, cycle " << i;
    }
    // Each cycle's thread calls Run at most once and Stop joined it, so the count cannot exceed
    // the number of cycles.
    EXPECT_LE(worker.runs.load(), 1000);
}

TEST(TTaskThread, SecondStartFailsWhileRunning)
{
    Worker worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    EXPECT_TRUE(worker.Stop());
    // The thread was already joined by the first Stop, so the join returns at once.
    EXPECT_TRUE(worker.Stop()) << "a second Stop has nothing to wait for";
}

TEST(TTaskThread, FailedThreadCreationReturnsFalse)
{
    Worker worker;
    platform::Thread::FailNextStartsForTest(1);
    EXPECT_FALSE(worker.Start());
    // A failed creation puts the flag back to stopped, so Stop has nothing to wait for and a new
    // Start succeeds.
    EXPECT_TRUE(worker.IsStopped());
    EXPECT_TRUE(worker.Stop());
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Stop());
}

TEST(TTaskThread, RunThatReturnsByItselfCanBeStartedAgain)
{
    Worker worker;
    worker.returnAtOnce = true;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return worker.runs == 1 && worker.IsStopped(); }));
    // Run has returned, so this Stop only joins the finished thread.
    EXPECT_TRUE(worker.Stop());
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return worker.runs == 2; }));
    EXPECT_TRUE(worker.Stop());
}

TEST(TTaskThread, StopOnTheWorkerItselfDoesNotWait)
{
    Worker worker;
    worker.stopFromInside = true;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return worker.runs == 1 && worker.IsStopped(); }));
    // Run's own Stop returned true without waiting; this call from the test thread joins the ended
    // thread.
    EXPECT_TRUE(worker.Stop());
}

TEST(TTaskThread, DispatchOneRoutesControlBuffersOnlyWhileRunning)
{
    Worker worker;
    // Before Start the control queue is empty, so DispatchOne returns -1.
    EXPECT_EQ(worker.DispatchOne(), -1);
    ASSERT_TRUE(worker.Start());
    // ThreadProc adds the routes on the new thread; dispatch until the hook has seen one buffer.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        // A buffer pushed before ThreadProc adds the routes is popped and reaches no handle, so
        // each try pushes another one until the hook has counted one.
        worker.ControlQueue().Push(TMBuffer("0", 1, kBufferStreamTooFast, 0, 0));
        worker.DispatchOne();
        return worker.messages > 0;
    }));
    const int before = worker.messages;
    worker.ControlQueue().Push(TMBuffer("0", 1, kBufferStreamTooFast, 0, 0));
    // A delivered buffer makes DispatchOne return 0.
    EXPECT_EQ(worker.DispatchOne(), 0);
    EXPECT_EQ(worker.messages, before + 1);
    // A null payload of length 0 is popped and dropped before the routes are looked at.
    worker.ControlQueue().Push(TMBuffer(nullptr, 0, kBufferStreamTooFast, 0, 0));
    EXPECT_EQ(worker.DispatchOne(), -1) << "an empty payload is dropped";
    ASSERT_TRUE(worker.Stop());
    worker.ControlQueue().Push(TMBuffer("0", 1, kBufferStreamTooFast, 0, 0));
    // After Stop the routes are gone, yet a non-empty buffer still makes DispatchOne return 0;
    // only the message count stays unchanged.
    EXPECT_EQ(worker.DispatchOne(), 0);
    EXPECT_EQ(worker.messages, before + 1) << "routes are removed when Run returns";
}

TEST(TTaskThread, CheckQueueLevelReadsTheMarks)
{
    Worker worker;
    Worker peer;
    TMDataQueue queue;
    queue.SetLimits(200, 50, 1);
    struct Case {
        int count;
        int result;
    };
    // With these limits, by the expected results a count of 50 reaches the high mark, 1 and 0 are
    // at or below the low mark, and 20 lies between them.
    for (Case c : { Case { 50, 1 }, Case { 1, 2 }, Case { 0, 2 }, Case { 20, 0 } }) {
        queue.Clear();
        for (int i = 0; i < c.count; ++i)
            queue.Push(TMBuffer("x", 1, 0, 0, 0));
        int level = -9;
        EXPECT_EQ(worker.CheckQueueLevel(&queue, &peer, &level), c.result) << "count " << c.count;
        EXPECT_EQ(level, c.result);
    }
    int level = -9;
    // A null peer returns -1, and the level is still reset to 0 first.
    EXPECT_EQ(worker.CheckQueueLevel(&queue, nullptr, &level), -1);
    EXPECT_EQ(level, 0);
}
