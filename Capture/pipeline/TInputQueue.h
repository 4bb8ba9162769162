#pragma once
// The input of a media worker thread: a bounded TMDataQueue and the event that wakes its consumer.
// Producers push from any thread (a full queue drops the buffer) and wake the consumer; the consumer
// waits for data with a bound, so buffers pushed straight into the queue are seen at the next time-out.
#include "runtime/TMDataQueue.h"
#include "platform/Sync.h"

#include <atomic>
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

// How long a recording's stop lets the encoders finish what was captured before it.
inline constexpr std::chrono::milliseconds kRecordingTailBound{3000};

// A stop that first finishes the input queued before it: the owner asks for it before Stop, and the
// consumer, once its loop has ended, takes at most the buffers that were queued then (so at most the
// queue's limit) and stops taking when `bound` has passed since. A recording ends with what was
// captured before its stop; a plain Stop still drops the queue.
class TQueuedTail {
public:
    // Owner thread, before Stop.
    void Request(std::chrono::milliseconds bound)
    {
        m_bound.store(bound.count());
        m_requested.store(true);
    }
    // Consumer thread, after its loop: hands `take` the queued buffers, oldest first, when a finish
    // was requested (the request is then used up). True when it was.
    template <class Take> bool Finish(TMDataQueue& queue, Take&& take)
    {
        if (!m_requested.exchange(false))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_bound.load());
        for (std::uint32_t left = queue.Count(); left > 0 && std::chrono::steady_clock::now() < deadline; --left) {
            TMBuffer buffer;
            if (!queue.Pop(&buffer))
                break;
            if (!buffer.payload.empty())
                take(buffer);
        }
        return true;
    }

private:
    std::atomic<bool> m_requested{false};
    std::atomic<std::int64_t> m_bound{0};
};
