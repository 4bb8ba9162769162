#pragma once
// The input of a media worker thread: a bounded TMDataQueue and the event that wakes its consumer.
// Producers push from any thread (a full queue drops the buffer) and wake the consumer; the consumer
// waits for data with a bound, so buffers pushed straight into the queue are seen at the next time-out.
#include "runtime/TMDataQueue.h"
#include "platform/Sync.h"

#include <chrono>
#include <utility>

class TInputQueue {
public:
    TMDataQueue& Queue() { return m_queue; }

    void Push(const TMBuffer& buffer)
    {
        m_queue.Push(buffer);
        m_ready.Set();
    }
    void Push(TMBuffer&& buffer)
    {
        m_queue.Push(std::move(buffer));
        m_ready.Set();
    }

    // Wakes the consumer without data, e.g. to see a stop request at once.
    void Wake() { m_ready.Set(); }
    void WaitFor(std::chrono::milliseconds timeout) { m_ready.WaitFor(timeout); }

private:
    TMDataQueue m_queue;
    platform::Event m_ready{platform::Reset::Auto};
};
