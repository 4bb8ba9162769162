#include "resources/ProgramResources.h"

#include "ui/core/Dialog.h"
#include "ui/core/Resources.h"

namespace melno::resources {

namespace {

// Each window adds its rows to these tables.
std::vector<ui::DialogTemplate> DialogTable() { return {}; }
std::vector<ui::StringResource> StringTable() { return {}; }
std::vector<ui::MenuTemplate> MenuTable() { return {}; }
// Icons: (id, picture file relative to the program folder).
std::vector<std::pair<UINT, std::string>> IconTable() { return {}; }

} // namespace

void RegisterProgramResources()
{
    ui::ScopedResourceModule program(ui::kProgramResourceModule);
    for (ui::DialogTemplate& dialog : DialogTable())
        ui::DialogTemplates::Register(std::move(dialog));
    ui::RegisterStringResources(StringTable());
    for (ui::MenuTemplate& menu : MenuTable())
        ui::RegisterMenuResource(std::move(menu));
    for (auto& [id, path] : IconTable())
        ui::RegisterIconResource(id, path);
}

} // namespace melno::resources
