/*
 * Implements the bounded FIFO: pushes build their copy first and append it under the recursive
 * lock, Pop moves the oldest out and Clear swaps everything away. m_count is set to m_items.size()
 * under the lock after every change, so Count() can answer without locking; each unlocked test on
 * it is repeated under the lock before the deque is touched.
 */
#include "runtime/TMDataQueue.h"

TMDataQueue::~TMDataQueue() { Clear(); }

template <class Buffer>
void TMDataQueue::PushImpl(Buffer&& buffer)
{
    // A negative maximum counts as 0, so such a queue stores nothing.
    const std::size_t maximum = static_cast<std::size_t>(m_maximum > 0 ? m_maximum : 0);
    if (Count() >= maximum && (!m_keepNewest || maximum == 0))
        return; // full: dropped (a cheap test before the copy)
    TMBuffer copy(std::forward<Buffer>(buffer)); // built before the lock is taken
    RecursiveLockGuard guard(m_lock);
    // Tested again under the lock, so racing pushes never pass the maximum.
    if (m_items.size() >= maximum) {
        if (!m_keepNewest || maximum == 0)
            return;
        // Drops oldest items until one slot is free: with maximum 3 holding 1, 2, 3, pushing 4
        // drops 1 and leaves 2, 3, 4.
        while (m_items.size() >= maximum)
            m_items.pop_front();
    }
    m_items.push_back(std::move(copy));
    m_count.store(static_cast<std::uint32_t>(m_items.size()), std::memory_order_release);
}

void TMDataQueue::Push(const TMBuffer& buffer) { PushImpl(buffer); }
void TMDataQueue::Push(TMBuffer&& buffer) { PushImpl(std::move(buffer)); }

TMBuffer* TMDataQueue::Pop(TMBuffer* target)
{
    if (!target)
        return nullptr;
    *target = TMBuffer();
    if (Count() == 0)
        return target;
    TMBuffer front;
    {
        RecursiveLockGuard guard(m_lock);
        if (m_items.empty())
            return target;
        // Moved out under the lock; the move into target happens after the lock is released.
        front = std::move(m_items.front());
        m_items.pop_front();
        m_count.store(static_cast<std::uint32_t>(m_items.size()), std::memory_order_release);
    }
    *target = std::move(front);
    return target;
}

void TMDataQueue::Clear()
{
    std::deque<TMBuffer> items;
    {
        RecursiveLockGuard guard(m_lock);
        items.swap(m_items);
        m_count.store(0, std::memory_order_release);
    }
    // The buffers are destroyed here, outside the lock.
}

std::int32_t TMDataQueue::GetNewestTimestamp()
{
    if (Count() == 0)
        return 0;
    RecursiveLockGuard guard(m_lock);
    // The back holds the buffer pushed last, so popping older items leaves this value unchanged.
    return m_items.empty() ? 0 : m_items.back().timestamp;
}
