/*
 * Edits and walks each node's type-to-child multimap under the node's lock; Subscribe and
 * Unsubscribe share RemoveFirst, so a (type, child) pair is held at most once.
 */
#include "runtime/MessageHandle.h"

#include "runtime/TMBuffer.h"
#include "runtime/TTaskThread.h"

namespace {

void RemoveFirst(std::multimap<std::int32_t, MessageHandle*>& map, std::int32_t type, MessageHandle* handle)
{
    // Erases only the first pair whose child matches; pairs of other children or other types stay.
    auto [begin, end] = map.equal_range(type);
    for (auto it = begin; it != end; ++it) {
        if (it->second == handle) {
            map.erase(it);
            return;
        }
    }
}

} // namespace

int MessageHandle::Subscribe(std::int32_t type, MessageHandle* child)
{
    RecursiveLockGuard guard(m_lock);
    RemoveFirst(m_children, type, child);
    m_children.emplace(type, child); // a multimap inserts behind equal keys
    return 0;
}

void MessageHandle::Unsubscribe(std::int32_t type, MessageHandle* child)
{
    RecursiveLockGuard guard(m_lock);
    RemoveFirst(m_children, type, child);
}

void MessageHandle::Deliver(TMBuffer* buffer)
{
    if (!buffer)
        return;
    if (m_handler)
        m_handler->OnMessage(buffer);
    // The hook runs before the lock is taken, so the lock only covers the walk over the children.
    RecursiveLockGuard guard(m_lock);
    auto [begin, end] = m_children.equal_range(buffer->type);
    for (auto it = begin; it != end; ++it) {
        if (it->second)
            it->second->Deliver(buffer);
    }
}
