/*
 * WindowRegistry guards its map with a plain mutex and returns entries by value.
 * NamedObjectRegistry guards its map with a RecursiveLock, so UseRaw runs the caller's function
 * with the lock held and Unregister waits for it.
 */
#include "runtime/Registry.h"

#include "runtime/TLock.h"

WindowRegistry& WindowRegistry::Instance()
{
    // The language runs the first initialisation of a local static once, even when threads race
    // here.
    static WindowRegistry* s_registry = new WindowRegistry(); // never destroyed
    return *s_registry;
}

void WindowRegistry::Register(HWND window, const std::string& name)
{
    if (name.empty())
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // emplace leaves an existing entry untouched, so a second Register of a name keeps the first
    // window.
    m_entries.emplace(name, NamedWindowEntry { window, name });
}

void WindowRegistry::Unregister(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(name);
}

NamedWindowEntry WindowRegistry::Lookup(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(name);
    return it == m_entries.end() ? NamedWindowEntry {} : it->second;
}

NamedObjectRegistry& NamedObjectRegistry::Instance()
{
    // Built once under the process-wide singleton lock; never destroyed.
    static NamedObjectRegistry* s_registry = nullptr;
    TAutoLock guard(ProcessSingletonLock());
    if (!s_registry)
        s_registry = new NamedObjectRegistry();
    return *s_registry;
}

int NamedObjectRegistry::RegisterRaw(void* object, const std::type_info& type, const std::string& name)
{
    RecursiveLockGuard guard(m_lock);
    return m_entries.emplace(name, Entry { object, &type }).second ? 0 : -1;
}

int NamedObjectRegistry::Unregister(const std::string& name)
{
    RecursiveLockGuard guard(m_lock);
    m_entries.erase(name);
    return 1;
}

bool NamedObjectRegistry::Contains(const std::string& name)
{
    RecursiveLockGuard guard(m_lock);
    return m_entries.count(name) != 0;
}

void* NamedObjectRegistry::Find(const std::string& name)
{
    RecursiveLockGuard guard(m_lock);
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : it->second.object;
}

bool NamedObjectRegistry::UseRaw(const std::string& name, const std::type_info& type,
                                 const std::function<void(void*)>& use)
{
    RecursiveLockGuard guard(m_lock);
    auto it = m_entries.find(name);
    // The check compares type_info objects, so the T given to Use must be exactly the registered
    // T, not a base or derived class.
    if (it == m_entries.end() || *it->second.type != type || !it->second.object)
        return false;
    // The lock is recursive, so use may call back into this registry on the same thread without
    // deadlock.
    use(it->second.object);
    return true;
}
