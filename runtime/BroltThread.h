#pragma once
// The thread bases of the in-house kit and the thread pool that runs queued IOperator
// tasks on at most three workers.
//
// Workers wait on a condition over their own stop flag and the task list,
// so no worker can take another's wake-up, and a worker woken with an empty list (after ClearTasks)
// goes back to waiting; StopAll wakes every worker and joins each with a 500 ms bound; a worker
// still busy after that (a long upload) is left to finish on its own, keeping itself alive, and
// never freed under its thread; StopAndJoinAll waits for every worker instead; the pool's
// destructor stops its workers and releases queued tasks.
#include "runtime/KBroltEvent.h"

#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace BROLT_COMM {

// Base of the HTTP request object and the upload manager, which start their threads themselves.
// Subclasses join their thread (JoinThread) in their own destructor: once the base destructor runs,
// Run can no longer be called; a thread still running then is detached and reported.
class BroltThread {
public:
    BroltThread() = default;
    virtual ~BroltThread();
    BroltThread(const BroltThread&) = delete;
    BroltThread& operator=(const BroltThread&) = delete;

    virtual int Run() = 0;

    // Starts Run on a new thread; false when one is held or creation fails.
    bool StartThread();
    // Bounded wait for the thread to end; true when none is left.
    bool JoinThread(std::chrono::milliseconds timeout);
    std::uint32_t ThreadId() const { return m_thread.Id(); }

protected:
    platform::Thread m_thread;
};

} // namespace BROLT_COMM

// Base of the pool's workers and of the XMPP client's receive loop; same contract as BroltThread.
class BroltNewThread {
public:
    BroltNewThread() = default;
    virtual ~BroltNewThread();
    BroltNewThread(const BroltNewThread&) = delete;
    BroltNewThread& operator=(const BroltNewThread&) = delete;

    virtual int Run() = 0;

    bool StartThread();
    bool JoinThread(std::chrono::milliseconds timeout);
    std::uint32_t ThreadId() const { return m_thread.Id(); }

protected:
    friend class BroltNewThreadPool;
    platform::Thread m_thread;
};

class BroltNewThreadPool;

// One worker of a pool. Created and owned by the pool.
class BroltNewTrheadToPool : public BroltNewThread {
public:
    struct Shared; // the pool's task list and wake-up condition, shared with its workers

    explicit BroltNewTrheadToPool(std::shared_ptr<Shared> pool);
    ~BroltNewTrheadToPool() override = default;

    // Takes tasks, oldest first, until stopped: Execute(task), then Release().
    int Run() override;
    // Clears the running flag, wakes the worker and waits (bounded) for its thread to end.
    bool Stop(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));
    bool IsRunning() const;

private:
    friend class BroltNewThreadPool;
    std::shared_ptr<Shared> m_pool;
    bool m_running = true; // guarded by the pool's mutex
};

class BroltNewThreadPool {
public:
    static constexpr int kMaximumWorkers = 3;
    static constexpr std::chrono::milliseconds kStopWait { 500 };

    BroltNewThreadPool();
    // Stops and joins the workers (bounded, as StopAll), then releases tasks still queued.
    virtual ~BroltNewThreadPool();
    BroltNewThreadPool(const BroltNewThreadPool&) = delete;
    BroltNewThreadPool& operator=(const BroltNewThreadPool&) = delete;

    // Queues the task (the pool owns it until a worker takes it) and wakes a worker; each of the
    // first three calls also starts a worker. A null task changes nothing.
    void AddTask(IOperator* task);
    // Releases every queued task without running it.
    void ClearTasks();
    // Stops every worker: each is woken and joined with a 500 ms bound. Afterwards the pool has no
    // workers; a later AddTask starts new ones. True when every worker's thread ended in time.
    bool StopAll();
    // Stops every worker and waits for each thread to end, however long its task takes (logged
    // while it waits). For owners whose running tasks have been told to end and use the owner: the
    // owner outlives them.
    void StopAndJoinAll();

    int WorkerCount() const;
    int QueuedTaskCount() const;

private:
    // Clears every worker's running flag, wakes them and hands them over; the pool has none after.
    std::vector<std::shared_ptr<BroltNewTrheadToPool>> TakeWorkersToStop();

    std::shared_ptr<BroltNewTrheadToPool::Shared> m_shared;
    std::vector<std::shared_ptr<BroltNewTrheadToPool>> m_workers; // guarded by the shared mutex
};
