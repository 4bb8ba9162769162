#pragma once
// The program's resources: dialog templates, strings, menus, icons and raw bytes, each found by
// (module, type, id). A module stands in for a module instance: it is a name. Lookups use the
// current module, which is the program's ("melno") unless switched (ResourceModule::SetCurrent,
// ScopedResourceModule), so a library that carries its own resources switches to its module while
// it loads them, and the same id may mean different things in two modules.
//
// Tables are registered as code at start-up (the program's by RegisterProgramResources in
// resources/, a library's by the library). Any thread; the current module is one for the process.
#include "ui/core/WinDefs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace melno::ui {
struct IconResource;
}
// An icon handle, as window code passes it around (CWnd::SetIcon, WM_SETICON, TrayIcon).
using HICON = const melno::ui::IconResource*;
// WM_SETICON: wParam ICON_BIG or ICON_SMALL, lParam the HICON; returns the icon before.
constexpr UINT WM_SETICON = 0x0080;
constexpr WPARAM ICON_SMALL = 0, ICON_BIG = 1;

namespace melno::ui {

inline constexpr const char* kProgramResourceModule = "melno";

class ResourceModule {
public:
    static std::string Current();
    // Makes `module` the current module; returns the one before.
    static std::string SetCurrent(std::string module);
};

// Switches the current module for its lifetime.
class ScopedResourceModule {
public:
    explicit ScopedResourceModule(std::string module)
        : m_previous(ResourceModule::SetCurrent(std::move(module)))
    {
    }
    ~ScopedResourceModule() { ResourceModule::SetCurrent(std::move(m_previous)); }
    ScopedResourceModule(const ScopedResourceModule&) = delete;
    ScopedResourceModule& operator=(const ScopedResourceModule&) = delete;

private:
    std::string m_previous;
};

// ---- Strings ----

struct StringResource {
    UINT id;
    std::wstring text;
};
// Adds (or replaces) strings in the current module.
void RegisterStringResources(const std::vector<StringResource>& strings);
// The string `id` of the current module; empty when it has none.
std::optional<std::wstring> LoadStringResource(UINT id);

// ---- Menus ----

// A menu: its items in order; an item with sub-items is a sub-menu (CMenu::GetSubMenu).
struct MenuTemplateItem {
    UINT flags = 0; // MF_STRING, MF_GRAYED, MF_SEPARATOR
    UINT id = 0;
    std::wstring text;
    std::vector<MenuTemplateItem> items;
};
struct MenuTemplate {
    UINT id = 0;
    std::vector<MenuTemplateItem> items;
};
void RegisterMenuResource(MenuTemplate menu);
std::optional<MenuTemplate> FindMenuResource(UINT id);

// ---- Icons ----

// An icon is a picture file: `path` is absolute or relative to the program folder
// (platform::GetProgramFolder). Loaded icons live as long as the process; HICON points at one.
struct IconResource {
    std::string module;
    UINT id = 0;
    std::string path;
};
// Adds (or replaces) the icon `id` of the current module.
void RegisterIconResource(UINT id, std::string path);
// The icon `id` of the current module; null when it has none.
HICON LoadIcon(UINT id);
// The icon's file as an absolute path ("" for null).
std::string IconPath(HICON icon);

// ---- Bytes ----

using ResourceBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
// Adds (or replaces) the resource (type, id) of the current module, e.g. ("PNG", 1001).
void RegisterResource(const std::string& type, UINT id, std::vector<std::uint8_t> bytes);
// The bytes of (type, id) in the current module; null when it has none.
ResourceBytes FindResource(const std::string& type, UINT id);

} // namespace melno::ui
