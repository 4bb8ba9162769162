#pragma once
// The base of every worker thread of the media pipeline and of the task dispatcher.
// The owner (normally the UI thread) calls Start and Stop; Run executes on the new thread and must
// return once IsStopped() is true. Control buffers reach OnMessage through the routing block.
//
// Start marks the thread running before it creates it, so a Stop issued
// before the new thread runs is never lost; a failed thread creation makes Start log and return
// false instead of ending the process; Stop's wait is bounded (StopTimeout) and a Run loop can wait
// on the stop event (WaitForStop) instead of sleeping. Subclasses call Stop() in their own
// destructor: by the time the base destructor runs, their Run can no longer be called.
#include "runtime/MessageHandle.h"
#include "runtime/RecursiveLock.h"
#include "runtime/TMDataQueue.h"

#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>

class TTaskThread;

// Control queue plus the table that routes a buffer type to message handles. TTaskThread embeds
// one; the RTMP sender embeds a second one of its own.
class TRoutingBlock {
public:
    TRoutingBlock();
    TRoutingBlock(const TRoutingBlock&) = delete;
    TRoutingBlock& operator=(const TRoutingBlock&) = delete;

    // Holds `handle` once per type (a repeated add moves it to the back). Returns 0.
    int AddRoute(std::int32_t type, MessageHandle* handle);
    void RemoveRoute(std::int32_t type, MessageHandle* handle);
    // -1 when the control queue is empty or the popped buffer has no payload; else delivers the
    // oldest buffer to every handle routed for its type, in table order, and returns 0.
    int DispatchOne();
    // Level of `queue` against its marks: 1 (level 1) at or above the high mark, else 2 (level 2)
    // at or below the low mark, else 0 (level 0). -1 and level 0 when peer is null.
    int CheckQueueLevel(TMDataQueue* queue, const void* peer, int* level);

    TMDataQueue& ControlQueue() { return m_controlQueue; }
    std::uint32_t LastCheckTick() const { return m_lastCheckTick.load(); }

private:
    TMDataQueue m_controlQueue;
    RecursiveLock m_routeLock;
    std::multimap<std::int32_t, MessageHandle*> m_routes;
    std::atomic<std::uint32_t> m_lastCheckTick;
};

class TTaskThread {
public:
    TTaskThread();
    virtual ~TTaskThread();
    TTaskThread(const TTaskThread&) = delete;
    TTaskThread& operator=(const TTaskThread&) = delete;

    // Control hook; runs on whichever thread delivers the buffer. The base does nothing.
    virtual int OnMessage(TMBuffer* buffer);
    // False when the thread is already running or cannot be created (logged); true when started.
    virtual bool Start();
    // Requests the stop and waits (bounded by StopTimeout) for Run to return. True when no thread
    // is left running; false after a time-out (logged; a later Stop waits again). Called on the
    // worker thread itself it only requests the stop.
    virtual bool Stop();

    bool IsStopped() const { return m_stopped.load(std::memory_order_acquire); }
    // Waits up to `timeout` for a stop request; true when stopping. Use it instead of Sleep in Run.
    bool WaitForStop(std::chrono::milliseconds timeout);

    void SetStopTimeout(std::chrono::milliseconds timeout) { m_stopTimeout = timeout; }
    std::chrono::milliseconds StopTimeout() const { return m_stopTimeout; }

    // Routing block (see TRoutingBlock).
    int AddRoute(std::int32_t type, MessageHandle* handle) { return m_routing.AddRoute(type, handle); }
    void RemoveRoute(std::int32_t type, MessageHandle* handle) { m_routing.RemoveRoute(type, handle); }
    int DispatchOne() { return m_routing.DispatchOne(); }
    int CheckQueueLevel(TMDataQueue* queue, TTaskThread* peer, int* level)
    {
        return m_routing.CheckQueueLevel(queue, peer, level);
    }
    TMDataQueue& ControlQueue() { return m_routing.ControlQueue(); }
    TRoutingBlock& Routing() { return m_routing; }
    MessageHandle& Handle() { return m_handle; }

    // The worker thread's id while it runs, else 0.
    std::uint32_t ThreadId() const { return m_thread.Id(); }

protected:
    // The subclass's loop; it must return once IsStopped() is true.
    virtual bool Run() = 0;

private:
    void ThreadProc();

    TRoutingBlock m_routing;
    MessageHandle m_handle;
    platform::Thread m_thread;
    platform::Event m_stopEvent { platform::Reset::Manual };
    std::atomic<bool> m_stopped { true };
    std::chrono::milliseconds m_stopTimeout { 10000 };
};
