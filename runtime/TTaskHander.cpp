/*
 * A task dispatcher thread: AddTask queues string triples under m_taskLock, and Run takes one per
 * poll and hands it to each handler whose Name() equals the task's target, under m_handlerLock.
 * The task being dispatched stays in m_current until the next one replaces it, and each handler
 * gets this dispatcher in OnTask. StartTaskDispatcher creates one process-wide instance on demand;
 * StopTaskDispatcher deletes it and is also registered with atexit.
 */
#include "runtime/TTaskHander.h"

#include "runtime/Log.h"

#include <cstdlib>
#include <mutex>

namespace {
constexpr const char* kTag = "TTaskHander";
constexpr std::chrono::milliseconds kPollPeriod { 10 };
}

TTaskHander::~TTaskHander()
{
    // The thread is stopped first, so no dispatch runs while the handlers and tasks are cleared.
    Stop();
    {
        TAutoLock guard(m_handlerLock);
        m_handlers.clear();
    }
    {
        TAutoLock guard(m_taskLock);
        m_tasks.clear();
    }
    m_current.reset();
}

void TTaskHander::AddHandler(std::unique_ptr<ITaskHandler> handler)
{
    if (!handler)
        return;
    TAutoLock guard(m_handlerLock);
    m_handlers.push_back(std::move(handler));
}

void TTaskHander::AddTask(StringTriple task)
{
    TAutoLock guard(m_taskLock);
    m_tasks.push_back(std::make_unique<StringTriple>(std::move(task)));
}

std::size_t TTaskHander::QueuedTaskCount()
{
    TAutoLock guard(m_taskLock);
    return m_tasks.size();
}

bool TTaskHander::DispatchNextTask()
{
    std::unique_ptr<StringTriple> next;
    {
        TAutoLock guard(m_taskLock);
        if (m_tasks.empty())
            return false;
        next = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    // The task lock is already released, so AddTask from a handler or another thread does not wait
    // for the handlers.
    m_current = std::move(next); // the previous task is destroyed here
    TAutoLock guard(m_handlerLock);
    for (auto& handler : m_handlers) {
        if (handler && handler->Name() == m_current->target) {
            try {
                handler->OnTask(this);
            } catch (const std::exception& error) {
                LOG_ERROR(kTag, "handler %s threw: %s", handler->Name().c_str(), error.what());
            }
        }
    }
    return true;
}

bool TTaskHander::Run()
{
    while (!WaitForStop(kPollPeriod)) {
        // A dispatched task is followed by an extra wait, so tasks go out at least two poll
        // periods (20 ms) apart; a stop during either wait ends the loop.
        if (DispatchNextTask() && WaitForStop(kPollPeriod))
            break;
    }
    return true;
}

namespace {

std::mutex s_dispatcherMutex;
TTaskHander* s_dispatcher = nullptr;

} // namespace

bool StartTaskDispatcher()
{
    std::lock_guard<std::mutex> lock(s_dispatcherMutex);
    // An already running dispatcher counts as success.
    if (s_dispatcher)
        return true;
    auto dispatcher = std::make_unique<TTaskHander>();
    if (!dispatcher->Start())
        return false; // logged by Start
    // Ownership leaves the unique_ptr only after Start succeeds; a dispatcher that failed to start
    // is deleted on return.
    s_dispatcher = dispatcher.release();
    static std::once_flag s_atExit;
    // Registered once per process, even if the dispatcher is stopped and started again.
    std::call_once(s_atExit, [] { std::atexit(StopTaskDispatcher); });
    return true;
}

void StopTaskDispatcher()
{
    TTaskHander* dispatcher = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_dispatcherMutex);
        // Taken out under the mutex and deleted after it is released, so the destructor's Stop
        // runs without holding s_dispatcherMutex and TaskDispatcher already returns null.
        dispatcher = s_dispatcher;
        s_dispatcher = nullptr;
    }
    delete dispatcher;
}

TTaskHander* TaskDispatcher()
{
    std::lock_guard<std::mutex> lock(s_dispatcherMutex);
    return s_dispatcher;
}
