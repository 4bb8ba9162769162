/*
 * Implements the worker-thread base and its routing block. TRoutingBlock keeps a multimap from
 * buffer type to message handles under a recursive lock and delivers popped control buffers to
 * them; CheckQueueLevel compares a data queue's count with its marks. TTaskThread drives a stopped
 * flag and a manual-reset stop event around a platform thread: Start clears both before creating
 * the thread, and Stop sets both and joins with a bound. ThreadProc registers the thread's own
 * handle for two buffer types only while Run executes, so control buffers reach OnMessage only
 * then.
 */
#include "runtime/TTaskThread.h"

#include "runtime/Log.h"

namespace {
constexpr const char* kTag = "TTaskThread";
}

TRoutingBlock::TRoutingBlock()
    : m_lastCheckTick(platform::GetTickCount())
{
}

int TRoutingBlock::AddRoute(std::int32_t type, MessageHandle* handle)
{
    RecursiveLockGuard guard(m_routeLock);
    // An existing pair is erased first, and a multimap inserts an equal key after the others, so
    // re-adding handle A to types holding A then B leaves B then A.
    auto [begin, end] = m_routes.equal_range(type);
    for (auto it = begin; it != end; ++it) {
        if (it->second == handle) {
            m_routes.erase(it);
            break;
        }
    }
    m_routes.emplace(type, handle);
    return 0;
}

void TRoutingBlock::RemoveRoute(std::int32_t type, MessageHandle* handle)
{
    RecursiveLockGuard guard(m_routeLock);
    auto [begin, end] = m_routes.equal_range(type);
    for (auto it = begin; it != end; ++it) {
        if (it->second == handle) {
            m_routes.erase(it);
            return;
        }
    }
}

int TRoutingBlock::DispatchOne()
{
    if (m_controlQueue.Count() == 0)
        return -1;
    TMBuffer buffer;
    m_controlQueue.Pop(&buffer);
    if (buffer.payload.empty())
        return -1;
    // The lock is held through delivery, so a RemoveRoute from another thread waits until the
    // handles of this buffer have been called.
    RecursiveLockGuard guard(m_routeLock);
    auto [begin, end] = m_routes.equal_range(buffer.type);
    for (auto it = begin; it != end; ++it) {
        if (it->second)
            it->second->Deliver(&buffer);
    }
    return 0;
}

int TRoutingBlock::CheckQueueLevel(TMDataQueue* queue, const void* peer, int* level)
{
    if (level)
        *level = 0;
    if (!peer)
        return -1;
    // The tick is updated on every check with a peer, even when no queue is given.
    m_lastCheckTick.store(platform::GetTickCount());
    if (!queue)
        return 0;
    const auto count = static_cast<std::int64_t>(queue->Count());
    // The high mark is tested first, so a count that meets both marks reports 1.
    if (count >= queue->HighMark()) {
        if (level)
            *level = 1;
        return 1;
    }
    if (count <= queue->LowMark()) {
        if (level)
            *level = 2;
        return 2;
    }
    return 0;
}

TTaskThread::TTaskThread()
    : m_handle(this)
{
}

TTaskThread::~TTaskThread()
{
    // When the bounded Stop times out, the destructor keeps joining in StopTimeout steps with no
    // overall limit, logging each step.
    if (!Stop()) {
        // Freeing the object under a running thread would be worse than waiting for it.
        LOG_ERROR(kTag, "thread did not stop in time at destruction; waiting for it");
        while (!m_thread.JoinFor(m_stopTimeout))
            LOG_ERROR(kTag, "thread still running at destruction");
    }
}

int TTaskThread::OnMessage(TMBuffer*) { return 0; }

bool TTaskThread::Start()
{
    if (!IsStopped())
        return false;
    // A thread whose Run returned by itself is still held: collect it first.
    if (m_thread.HasThread() && !m_thread.JoinFor(m_stopTimeout)) {
        LOG_ERROR(kTag, "previous thread has not ended; not started");
        return false;
    }
    m_stopEvent.ResetEvent();
    m_stopped.store(false, std::memory_order_release); // before the thread exists: a Stop is never lost
    if (!m_thread.Start([this] { ThreadProc(); })) {
        // Puts the flag back so IsStopped and a later Start see no running thread.
        m_stopped.store(true, std::memory_order_release);
        LOG_ERROR(kTag, "thread creation failed");
        return false;
    }
    return true;
}

bool TTaskThread::Stop()
{
    // The flag is set before the event, so a Run woken by the event already sees IsStopped true.
    m_stopped.store(true, std::memory_order_release);
    m_stopEvent.Set();
    if (m_thread.IsCurrent())
        return true; // the worker itself: it cannot wait for itself
    if (!m_thread.JoinFor(m_stopTimeout)) {
        LOG_ERROR(kTag, "thread did not stop within %lld ms", static_cast<long long>(m_stopTimeout.count()));
        return false;
    }
    return true;
}

bool TTaskThread::WaitForStop(std::chrono::milliseconds timeout)
{
    if (IsStopped())
        return true;
    // The event is manual-reset, so once Set it stays signalled until the next Start and every
    // later wait returns at once.
    m_stopEvent.WaitFor(timeout);
    return IsStopped();
}

void TTaskThread::ThreadProc()
{
    // The routes are added on the new thread, so a buffer dispatched just after Start may find no
    // route yet.
    AddRoute(kBufferStreamTooFast, &m_handle);
    AddRoute(kBufferResume, &m_handle);
    try {
        Run();
    } catch (const std::exception& error) {
        LOG_ERROR(kTag, "Run ended by an exception: %s", error.what());
    } catch (...) {
        LOG_ERROR(kTag, "Run ended by an unknown exception");
    }
    // Reached even when Run throws, so the object reports stopped and can be started again; the
    // routes are removed only after this.
    m_stopped.store(true, std::memory_order_release);
    RemoveRoute(kBufferStreamTooFast, &m_handle);
    RemoveRoute(kBufferResume, &m_handle);
}
