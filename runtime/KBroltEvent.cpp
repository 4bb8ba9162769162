/*
 * Looks up, adds, removes and fires an event's delegates, and implements the task that fires its
 * event with its payload.
 */
#include "runtime/KBroltEvent.h"

int KBroltEvent::Find(const KDelegateBase* probe) const
{
    if (!probe)
        return -1;
    for (std::size_t i = 0; i < m_delegates.size(); ++i) {
        if (m_delegates[i] && m_delegates[i]->IsSameBinding(*probe))
            return static_cast<int>(i);
    }
    return -1;
}

bool KBroltEvent::Add(const KDelegateBase& probe)
{
    // A duplicate binding, or a Clone that returns null, leaves the list unchanged and returns
    // false.
    if (Find(&probe) != -1)
        return false;
    std::unique_ptr<KDelegateBase> clone(probe.Clone());
    if (!clone)
        return false;
    m_delegates.push_back(std::move(clone));
    return true;
}

bool KBroltEvent::Remove(const KDelegateBase& probe)
{
    const int index = Find(&probe);
    if (index < 0)
        return false;
    m_delegates.erase(m_delegates.begin() + index);
    return true;
}

void KBroltEvent::Append(std::unique_ptr<KDelegateBase> delegate) { m_delegates.push_back(std::move(delegate)); }

void KBroltEvent::Fire(void* argument)
{
    // size() is re-read on each step, so a delegate appended during Fire is also invoked; null
    // entries from Append are skipped.
    for (std::size_t i = 0; i < m_delegates.size(); ++i) {
        if (m_delegates[i])
            m_delegates[i]->Invoke(argument);
    }
}

void TSimpleOperatorIml::Execute(void*) { m_event.Fire(m_payload.get()); }

void TSimpleOperatorIml::Release()
{
    m_payload.reset();
    delete this;
}
