#pragma once
// The bounded FIFO of TMBuffer values through which media threads hand frames to each
// other. Producers never wait: a push into a full queue drops the new buffer, or, for a queue set
// to keep the newest, the oldest one.
#include "runtime/RecursiveLock.h"
#include "runtime/TMBuffer.h"

#include <atomic>
#include <cstdint>
#include <deque>

class TMDataQueue {
public:
    TMDataQueue() = default;
    virtual ~TMDataQueue();
    TMDataQueue(const TMDataQueue&) = delete;
    TMDataQueue& operator=(const TMDataQueue&) = delete;

    // Appends a copy unless the count has reached the maximum; then the buffer is dropped silently.
    void Push(const TMBuffer& buffer);
    void Push(TMBuffer&& buffer);
    // Makes *target a default TMBuffer, then moves the oldest item into it when there is one.
    // An empty queue yields an empty payload ("nothing"). Returns target.
    TMBuffer* Pop(TMBuffer* target);
    // Removes and destroys every item.
    void Clear();
    // Timestamp of the item pushed last that is still queued; 0 when empty.
    std::int32_t GetNewestTimestamp();

    // Safe to read from any thread without the lock.
    std::uint32_t Count() const { return m_count.load(std::memory_order_acquire); }

    // The limits are plain settings: owners set them right after construction.
    void SetLimits(std::int32_t maximum, std::int32_t highMark, std::int32_t lowMark)
    {
        m_maximum = maximum;
        m_highMark = highMark;
        m_lowMark = lowMark;
    }
    void SetMaximum(std::int32_t maximum) { m_maximum = maximum; }
    // When set, a push into a full queue drops the oldest buffer instead of the new one. Owners set
    // it right after construction.
    void SetKeepNewest(bool on) { m_keepNewest = on; }
    std::int32_t Maximum() const { return m_maximum; }
    std::int32_t HighMark() const { return m_highMark; }
    std::int32_t LowMark() const { return m_lowMark; }

private:
    template <class Buffer>
    void PushImpl(Buffer&& buffer);

    std::deque<TMBuffer> m_items; // oldest at the front
    std::atomic<std::uint32_t> m_count { 0 };
    std::int32_t m_maximum = 200;
    std::int32_t m_highMark = 100; // count at or above reads as too full
    std::int32_t m_lowMark = 1;    // count at or below reads as drained
    bool m_keepNewest = false;
    RecursiveLock m_lock;
};
