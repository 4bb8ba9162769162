/*
 * Tests the pool's worker cap, task clearing and stopping, and BroltThread's Run, with
 * RecordingTask logging each Execute id and counting each Release. Tasks can signal a Semaphore on
 * entry and then block on a shared Event gate. That lets a test know every worker is busy before
 * it queues more tasks, and completion is awaited by polling the released count.
 */
#include "runtime/BroltThread.h"

#include "runtime/TestSupport.h"

#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Records Execute and Release; optionally blocks in Execute until `gate` is set.
struct Counters {
    // executed is appended by several workers at once, so it needs the mutex. released is atomic
    // because WaitUntil reads it without a lock.
    std::mutex mutex;
    std::vector<int> executed;
    std::atomic<int> released { 0 };
};

class RecordingTask : public IOperator {
public:
    RecordingTask(int id, Counters& counters, platform::Event* gate = nullptr, platform::Semaphore* started = nullptr)
        : m_id(id)
        , m_counters(counters)
        , m_gate(gate)
        , m_started(started)
    {
    }
    void Execute(void* argument) override
    {
        EXPECT_EQ(argument, this);
        if (m_started)
            m_started->Release();
        if (m_gate) {
            EXPECT_TRUE(m_gate->WaitFor(10s));
        }
        std::lock_guard<std::mutex> lock(m_counters.mutex);
        m_counters.executed.push_back(m_id);
    }
    void Release() override
    {
        ++m_counters.released;
        // Deleting itself here follows IOperator's rule, so released counts the tasks disposed of.
        delete this;
    }

private:
    int m_id;
    Counters& m_counters;
    platform::Event* m_gate;
    platform::Semaphore* m_started;
};

} // namespace

TEST(BroltNewThreadPool, ThreeWorkersRunFourTasksAndStopAllJoinsThem)
{
    Counters counters;
    BroltNewThreadPool pool;
    pool.AddTask(nullptr);
    EXPECT_EQ(pool.WorkerCount(), 0);
    for (int i = 1; i <= 4; ++i)
        pool.AddTask(new RecordingTask(i, counters));
    // Four tasks, but the cap is three workers.
    EXPECT_EQ(pool.WorkerCount(), 3);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return counters.released == 4; }));
    {
        std::lock_guard<std::mutex> lock(counters.mutex);
        std::vector<int> executed = counters.executed;
        // Sorted because concurrent workers finish in no fixed order.
        std::sort(executed.begin(), executed.end());
        EXPECT_EQ(executed, (std::vector<int> { 1, 2, 3, 4 })) << "each task runs once";
    }
    EXPECT_TRUE(pool.StopAll()) << "every idle worker ends within its bound";
    EXPECT_EQ(pool.WorkerCount(), 0);
}

TEST(BroltNewThreadPool, ClearTasksReleasesQueuedTasksAndWorkersWaitAgain)
{
    Counters counters;
    platform::Event gate;
    platform::Semaphore started;
    BroltNewThreadPool pool;
    for (int i = 1; i <= 3; ++i)
        pool.AddTask(new RecordingTask(i, counters, &gate, &started));
    // Three started signals mean every worker is blocked in Execute, so tasks 4 and 5 must stay
    // queued and the count of 2 is exact.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(started.WaitFor(10s)) << "all three workers busy";
    pool.AddTask(new RecordingTask(4, counters));
    pool.AddTask(new RecordingTask(5, counters));
    EXPECT_EQ(pool.QueuedTaskCount(), 2);
    pool.ClearTasks();
    // ClearTasks releases synchronously, before any gated task can finish.
    EXPECT_EQ(counters.released, 2);
    gate.Set();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return counters.released == 5; }));
    // Workers woken for the cleared tasks find an empty list and wait again; a new task still runs.
    pool.AddTask(new RecordingTask(6, counters));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return counters.released == 6; }));
    std::lock_guard<std::mutex> lock(counters.mutex);
    std::vector<int> executed = counters.executed;
    std::sort(executed.begin(), executed.end());
    EXPECT_EQ(executed, (std::vector<int> { 1, 2, 3, 6 }));
}

TEST(BroltNewThreadPool, ABusyWorkerIsLeftToFinishAndTheDestructorJoinsTheRest)
{
    Counters counters;
    platform::Event gate;
    platform::Semaphore started;
    {
        BroltNewThreadPool pool;
        pool.AddTask(new RecordingTask(1, counters, &gate, &started));
        ASSERT_TRUE(started.WaitFor(10s));
        // Task 1 waits up to 10 s on the gate, well past the 500 ms bound, so StopAll detaches its
        // worker and reports false.
        EXPECT_FALSE(pool.StopAll()) << "the busy worker outlives the 500 ms bound";
        EXPECT_EQ(pool.WorkerCount(), 0);
        pool.AddTask(new RecordingTask(2, counters));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return counters.released == 1; }));
    } // the destructor stops and joins the new worker
    // The gate is set only after the pool is gone; the detached worker then finishes task 1 by
    // itself, raising released to 2.
    gate.Set();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return counters.released == 2; }));
}

TEST(BroltNewThreadPool, DestructorReleasesTasksStillQueued)
{
    Counters counters;
    platform::Event gate;
    platform::Semaphore started;
    {
        BroltNewThreadPool pool;
        for (int i = 1; i <= 3; ++i)
            pool.AddTask(new RecordingTask(i, counters, &gate, &started));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(started.WaitFor(10s));
        pool.AddTask(new RecordingTask(4, counters));
        // Task 4 is either run by a worker or released by the destructor's ClearTasks; both paths
        // count one release.
        gate.Set();
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return counters.released == 4; }));
}

namespace {

class Downloader : public BROLT_COMM::BroltThread {
public:
    // Joins in its own destructor, as the base class requires.
    ~Downloader() override { JoinThread(10s); }
    int Run() override
    {
        ran = true;
        return 0;
    }
    std::atomic<bool> ran { false };
};

} // namespace

TEST(BroltThread, RunsRunOnItsOwnThread)
{
    Downloader downloader;
    ASSERT_TRUE(downloader.StartThread());
    ASSERT_TRUE(downloader.JoinThread(10s));
    EXPECT_TRUE(downloader.ran);
}
