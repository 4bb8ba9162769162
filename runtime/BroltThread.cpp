/*
 * Runs subclass Run bodies and queued IOperator tasks on platform::Thread threads, with every
 * thread body wrapped by RunGuarded so no exception leaves it. The pool and its workers share one
 * Shared block: AddTask queues a task and starts a worker while fewer than three exist, and
 * workers pop tasks oldest first under the shared mutex. To stop workers, each one's m_running is
 * cleared under that mutex and all are woken. The stopped workers are then joined with a bound
 * (StopAll) or without one (StopAndJoinAll).
 */
#include "runtime/BroltThread.h"

#include "runtime/Log.h"

#include <exception>

namespace {

constexpr const char* kTag = "ThreadPool";

// Returns run's result, or -1 after logging when it throws. For example, Run throwing
// std::runtime_error("x") logs "BroltThread ended by an exception: x".
int RunGuarded(const char* what, const std::function<int()>& run)
{
    try {
        return run();
    } catch (const std::exception& error) {
        LOG_ERROR(kTag, "%s ended by an exception: %s", what, error.what());
    } catch (...) {
        LOG_ERROR(kTag, "%s ended by an unknown exception", what);
    }
    return -1;
}

// A zero-millisecond JoinFor joins a thread that has already ended. A thread still running, or a
// destructor running on that same thread (which cannot join itself), is detached instead, so the
// member can be destroyed.
void DetachIfRunning(platform::Thread& thread, const char* what)
{
    if (!thread.HasThread())
        return;
    if (thread.IsCurrent() || !thread.JoinFor(std::chrono::milliseconds(0))) {
        LOG_ERROR(kTag, "%s destroyed while its thread runs; detached", what);
        thread.Detach();
    }
}

} // namespace

namespace BROLT_COMM {

BroltThread::~BroltThread() { DetachIfRunning(m_thread, "BroltThread"); }

bool BroltThread::StartThread()
{
    if (!m_thread.Start([this] { RunGuarded("BroltThread", [this] { return Run(); }); })) {
        LOG_ERROR(kTag, "thread creation failed");
        return false;
    }
    return true;
}

bool BroltThread::JoinThread(std::chrono::milliseconds timeout) { return m_thread.JoinFor(timeout); }

} // namespace BROLT_COMM

BroltNewThread::~BroltNewThread() { DetachIfRunning(m_thread, "BroltNewThread"); }

bool BroltNewThread::StartThread()
{
    if (!m_thread.Start([this] { RunGuarded("BroltNewThread", [this] { return Run(); }); })) {
        LOG_ERROR(kTag, "thread creation failed");
        return false;
    }
    return true;
}

bool BroltNewThread::JoinThread(std::chrono::milliseconds timeout) { return m_thread.JoinFor(timeout); }

struct BroltNewTrheadToPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<IOperator*> tasks; // oldest first
};

BroltNewTrheadToPool::BroltNewTrheadToPool(std::shared_ptr<Shared> pool)
    : m_pool(std::move(pool))
{
}

// The mutex is held except while a task runs, so Execute and Release never block AddTask or the
// other workers.
int BroltNewTrheadToPool::Run()
{
    Shared& pool = *m_pool;
    std::unique_lock<std::mutex> lock(pool.mutex);
    for (;;) {
        // Only this worker's own flag or a queued task ends the wait: a wake-up meant for another
        // worker, or one whose task was cleared, leads back into the wait.
        pool.wake.wait(lock, [&] { return !m_running || !pool.tasks.empty(); });
        // The flag is checked before the list, so a stopped worker returns even with tasks queued;
        // those stay for other workers or for ClearTasks.
        if (!m_running)
            return 0;
        IOperator* task = pool.tasks.front();
        pool.tasks.pop_front();
        lock.unlock();
        // Execute gets the task's own pointer. The two calls are guarded separately, so Release
        // still runs when Execute throws.
        RunGuarded("task", [task] {
            task->Execute(task);
            return 0;
        });
        RunGuarded("task release", [task] {
            task->Release();
            return 0;
        });
        lock.lock();
    }
}

bool BroltNewTrheadToPool::Stop(std::chrono::milliseconds timeout)
{
    {
        // The flag is written under the mutex so that a waiting worker cannot miss it between
        // testing the predicate and sleeping. notify_all is needed because the condition is
        // shared, and a single wake-up might reach another worker.
        std::lock_guard<std::mutex> lock(m_pool->mutex);
        m_running = false;
        m_pool->wake.notify_all();
    }
    return m_thread.JoinFor(timeout);
}

bool BroltNewTrheadToPool::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_pool->mutex);
    return m_running;
}

BroltNewThreadPool::BroltNewThreadPool()
    : m_shared(std::make_shared<BroltNewTrheadToPool::Shared>())
{
}

BroltNewThreadPool::~BroltNewThreadPool()
{
    StopAll();
    ClearTasks();
}

void BroltNewThreadPool::AddTask(IOperator* task)
{
    if (!task)
        return;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->tasks.push_back(task);
    // The first three AddTask calls each start a worker; a fourth only queues and wakes one. If
    // Start fails, the task stays queued for whichever worker takes it next.
    if (static_cast<int>(m_workers.size()) < kMaximumWorkers) {
        auto worker = std::make_shared<BroltNewTrheadToPool>(m_shared);
        // The thread holds its own reference, so a worker left running by StopAll stays alive.
        if (worker->m_thread.Start([worker] { RunGuarded("pool worker", [&] { return worker->Run(); }); }))
            m_workers.push_back(std::move(worker));
        else
            LOG_ERROR(kTag, "worker thread creation failed");
    }
    m_shared->wake.notify_one();
}

void BroltNewThreadPool::ClearTasks()
{
    std::deque<IOperator*> tasks;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        // Tasks are swapped out under the lock and released outside it, so Release code runs
        // without the pool mutex held.
        tasks.swap(m_shared->tasks);
    }
    for (IOperator* task : tasks) {
        RunGuarded("task release", [task] {
            task->Release();
            return 0;
        });
    }
}

std::vector<std::shared_ptr<BroltNewTrheadToPool>> BroltNewThreadPool::TakeWorkersToStop()
{
    std::vector<std::shared_ptr<BroltNewTrheadToPool>> workers;
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Flags and hand-over happen under one lock, so each worker finishes at most the task it is
    // running now.
    for (auto& worker : m_workers)
        worker->m_running = false;
    workers.swap(m_workers);
    m_shared->wake.notify_all();
    return workers;
}

bool BroltNewThreadPool::StopAll()
{
    std::vector<std::shared_ptr<BroltNewTrheadToPool>> workers = TakeWorkersToStop();
    bool allEnded = true;
    for (auto& worker : workers) {
        // A worker cannot join its own thread. A detached worker stays alive through the
        // shared_ptr its thread lambda captured, until Run returns.
        if (worker->m_thread.IsCurrent() || !worker->m_thread.JoinFor(kStopWait)) {
            // Still inside a long task: it ends by itself afterwards and frees itself then.
            LOG_WARN(kTag, "worker %u still busy after %lld ms; left to finish",
                     static_cast<unsigned>(worker->ThreadId()), static_cast<long long>(kStopWait.count()));
            worker->m_thread.Detach();
            allEnded = false;
        }
    }
    return allEnded;
}

void BroltNewThreadPool::StopAndJoinAll()
{
    std::vector<std::shared_ptr<BroltNewTrheadToPool>> workers = TakeWorkersToStop();
    for (auto& worker : workers) {
        if (worker->m_thread.IsCurrent()) {
            LOG_ERROR(kTag, "a worker stopped its own pool; left to finish");
            worker->m_thread.Detach();
            continue;
        }
        if (worker->m_thread.JoinFor(kStopWait))
            continue;
        LOG_WARN(kTag, "worker %u still busy after %lld ms; waiting for it to end",
                 static_cast<unsigned>(worker->ThreadId()), static_cast<long long>(kStopWait.count()));
        // There is no upper bound: the join is retried every 5 s until the task ends.
        while (!worker->m_thread.JoinFor(std::chrono::seconds(5)))
            LOG_WARN(kTag, "worker %u still busy", static_cast<unsigned>(worker->ThreadId()));
    }
}

int BroltNewThreadPool::WorkerCount() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return static_cast<int>(m_workers.size());
}

int BroltNewThreadPool::QueuedTaskCount() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return static_cast<int>(m_shared->tasks.size());
}
