/*
 * Stores registered resources in one process-wide table per kind, behind a single mutex, each
 * keyed by (module, type, id) with the module taken from the current module at call time.
 * Registering and finding build the same key, so a lookup only sees entries made while the same
 * module was current. Strings, menus and byte pointers come back as copies made under the lock,
 * while icons come back as pointers into their map nodes.
 */
#include "ui/core/Resources.h"

#include "platform/ProgramFolder.h"

#include <map>
#include <mutex>
#include <tuple>

namespace melno::ui {

namespace {

using Key = std::tuple<std::string, std::string, UINT>; // module, type, id

struct Store {
    std::mutex lock;
    std::string current = kProgramResourceModule;
    std::map<Key, std::wstring> strings;
    std::map<Key, MenuTemplate> menus;
    std::map<Key, IconResource> icons; // nodes stay put: HICON points into them
    std::map<Key, ResourceBytes> bytes;
};

Store& TheStore()
{
    static Store store;
    return store;
}

// The current module's key; the caller holds the lock.
Key KeyOf(const Store& store, const std::string& type, UINT id) { return Key { store.current, type, id }; }

// Copies the value out while the lock is held, so re-registering the key later does not change
// what the caller already got.
template <typename Map>
auto FindIn(Map& map, const std::string& type, UINT id) -> std::optional<typename Map::mapped_type>
{
    Store& store = TheStore();
    std::lock_guard lock(store.lock);
    auto it = map.find(KeyOf(store, type, id));
    if (it == map.end())
        return std::nullopt;
    return it->second;
}

} // namespace

std::string ResourceModule::Current()
{
    Store& store = TheStore();
    std::lock_guard lock(store.lock);
    return store.current;
}

std::string ResourceModule::SetCurrent(std::string module)
{
    Store& store = TheStore();
    std::lock_guard lock(store.lock);
    // The old name ends up in the parameter, which is returned to the caller.
    std::swap(store.current, module);
    return module;
}

void RegisterStringResources(const std::vector<StringResource>& strings)
{
    Store& store = TheStore();
    std::lock_guard lock(store.lock);
    for (const StringResource& s : strings)
        store.strings[KeyOf(store, "STRING", s.id)] = s.text;
}

std::optional<std::wstring> LoadStringResource(UINT id) { return FindIn(TheStore().strings, "STRING", id); }

void RegisterMenuResource(MenuTemplate menu)
{
    Store& store = TheStore();
    std::lock_guard lock(store.lock);
    UINT id = menu.id;
    store.menus[KeyOf(store, "MENU", id)] = std::move(menu);
}

std::optional<MenuTemplate> FindMenuResource(UINT id) { return FindIn(TheStore().menus, "MENU", id); }

void RegisterIconResource(UINT id, std::string path)
{
    Store& store = TheStore();
    std::lock_guard lock(store.lock);
    // A second registration of the same key rewrites this same node, so HICONs handed out earlier
    // keep pointing at it and see the new path.
    IconResource& icon = store.icons[KeyOf(store, "ICON", id)];
    icon.module = store.current;
    icon.id = id;
    icon.path = std::move(path);
}

HICON LoadIcon(UINT id)
{
    Store& store = TheStore();
    std::lock_guard lock(store.lock);
    auto it = store.icons.find(KeyOf(store, "ICON", id));
    return it == store.icons.end() ? nullptr : &it->second;
}

std::string IconPath(HICON icon)
{
    if (!icon)
        return {};
    std::string path;
    {
        std::lock_guard lock(TheStore().lock);
        path = icon->path;
    }
    // A leading '/' counts as absolute; anything else is appended to the program folder directly,
    // with no separator added.
    if (path.empty() || path.front() == '/')
        return path;
    return platform::GetProgramFolder() + path;
}

void RegisterResource(const std::string& type, UINT id, std::vector<std::uint8_t> bytes)
{
    auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    Store& store = TheStore();
    std::lock_guard lock(store.lock);
    store.bytes[KeyOf(store, type, id)] = std::move(shared);
}

ResourceBytes FindResource(const std::string& type, UINT id)
{
    return FindIn(TheStore().bytes, type, id).value_or(nullptr);
}

} // namespace melno::ui
