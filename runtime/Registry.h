#pragma once
// The two process-wide name registries. Neither owns what it points to.
//
// Both are locked, and callers get a safe way to use what they find.
// - WindowRegistry hands out copies of handles; a handle is only an id, and the window kit drops
//   posts to a window that no longer exists, so a copy is always safe to post to.
// - NamedObjectRegistry::Use runs the caller's function on the object under the registry's lock,
//   and Unregister takes the same lock: once an object's Unregister has returned (objects
//   unregister first thing in their destructor), no finder is inside it and none can reach it.
//   The function must be short and must not wait on the thread that unregisters (no SendMessage,
//   no wait on the UI thread); posting is fine.
// Both registries are built on first use and never destroyed, so exit-time code may still look up.
#include "runtime/RecursiveLock.h"

#include "platform/WinTypes.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <typeinfo>

struct NamedWindowEntry {
    HWND window = nullptr;
    std::string name;
};

// The hall's name in the window registry (the device check and the chat panels find it by it).
inline constexpr const char* kHallWindowName = "IM主要对话框";

class WindowRegistry {
public:
    static WindowRegistry& Instance();

    // An empty name is ignored; a name already registered keeps its old entry.
    void Register(HWND window, const std::string& name);
    void Unregister(const std::string& name);
    // A copy of the entry registered under exactly `name`; a default entry (null window) when none.
    NamedWindowEntry Lookup(const std::string& name) const;
    HWND Find(const std::string& name) const { return Lookup(name).window; }

private:
    WindowRegistry() = default;
    mutable std::mutex m_mutex;
    std::map<std::string, NamedWindowEntry> m_entries;
};

class NamedObjectRegistry {
public:
    static NamedObjectRegistry& Instance();

    // 0 when inserted; -1 when the name is taken (the old entry stays). Names are exact
    // (case-sensitive). The object is registered with its type: Use<T> must name the same T.
    template <class T>
    int Register(T* object, const std::string& name)
    {
        return RegisterRaw(static_cast<void*>(object), typeid(T), name);
    }
    // Removes the entry when there is one; waits for a Use of it running on another thread to
    // finish. Returns 1.
    int Unregister(const std::string& name);

    // Runs `use(T&)` on the object registered under `name` while holding the registry lock.
    // False (nothing run) when the name is not registered or was registered with another type.
    template <class T, class Function>
    bool Use(const std::string& name, Function&& use)
    {
        return UseRaw(name, typeid(T), [&](void* object) { use(*static_cast<T*>(object)); });
    }

    bool Contains(const std::string& name);
    // The raw pointer. Unsafe on any thread but the object's owner: the object may be
    // freed as soon as this returns. Prefer Use.
    void* Find(const std::string& name);

private:
    NamedObjectRegistry() = default;
    struct Entry {
        void* object;
        const std::type_info* type;
    };
    int RegisterRaw(void* object, const std::type_info& type, const std::string& name);
    bool UseRaw(const std::string& name, const std::type_info& type, const std::function<void(void*)>& use);

    RecursiveLock m_lock;
    std::map<std::string, Entry> m_entries;
};
