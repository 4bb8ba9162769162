#pragma once
// The routing node of a task thread. Deliver hands a buffer to the owning thread's
// OnMessage hook, then passes it to every child subscribed for the buffer's type, depth-first, on
// the calling thread. Each node's lock is held while it recurses into its children, so locks are
// taken parent before child; children are not owned and must unsubscribe before they die.
#include "runtime/RecursiveLock.h"

#include <cstdint>
#include <map>

class TMBuffer;
class TTaskThread;

class MessageHandle {
public:
    explicit MessageHandle(TTaskThread* handler = nullptr)
        : m_handler(handler)
    {
    }
    virtual ~MessageHandle() = default;
    MessageHandle(const MessageHandle&) = delete;
    MessageHandle& operator=(const MessageHandle&) = delete;

    // Holds `child` once per type: an existing (type, child) pair is removed and the pair appended
    // behind the other children of that type. Returns 0.
    int Subscribe(std::int32_t type, MessageHandle* child);
    void Unsubscribe(std::int32_t type, MessageHandle* child);
    void Deliver(TMBuffer* buffer);

    TTaskThread* Handler() const { return m_handler; }

private:
    std::multimap<std::int32_t, MessageHandle*> m_children;
    RecursiveLock m_lock;
    TTaskThread* m_handler;
};
