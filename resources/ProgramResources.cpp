#include "resources/ProgramResources.h"

#include "resources/ResourceIds.h"

#include "ui/core/Dialog.h"
#include "ui/core/Resources.h"

namespace melno::resources {

namespace {

// Each window adds its rows to these tables.
std::vector<ui::DialogTemplate> DialogTable()
{
    using ui::DialogItem;
    using ui::DialogItemKind;
    return {
        // The URL dialog: a label, the address edit and the default OK button.
        {IDD_OPENURL,
         {301, 78},
         L"打开URL",
         WS_POPUP | WS_CAPTION | WS_SYSMENU,
         {
             {DialogItemKind::Static, 0xFFFF, L"URL", {7, 11, 27, 21}},
             {DialogItemKind::Edit, IDC_URL_EDIT, L"", {30, 9, 294, 23},
              WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL},
             {DialogItemKind::Button, IDOK, L"确定", {237, 54, 294, 70},
              WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
         }},
        // The camera preview: the camera's picture fills the client area.
        {IDD_VIDEOPREVIEW, {403, 229}, L"预览", WS_POPUP | WS_CAPTION | WS_SYSMENU, {}},
        // The close-behaviour dialog: drawn entirely from pictures, sized by the dialog itself.
        {IDD_CLOSECONFIG, {227, 121}, L"", WS_POPUP | WS_SYSMENU, {}},
    };
}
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
    RegisterAnswerCardTemplates();
    ui::RegisterStringResources(StringTable());
    for (ui::MenuTemplate& menu : MenuTable())
        ui::RegisterMenuResource(std::move(menu));
    for (auto& [id, path] : IconTable())
        ui::RegisterIconResource(id, path);
    RegisterChatTemplates();
    RegisterVolumeTemplates();
    RegisterScoreTemplates();
    RegisterHallResources();
    RegisterCoursewareTemplates();
    RegisterLiveRoomTemplates();
}

} // namespace melno::resources
