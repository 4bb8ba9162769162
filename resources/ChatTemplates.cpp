// The templates of the live room's chat panel (140) and exchange page (141) and of their header
// bars (143, 144). The panels lay out their controls in code; the template rectangles are only
// where the controls start.
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include "ui/core/Dialog.h"
#include "ui/core/Resources.h"

namespace melno::resources {

void RegisterChatTemplates()
{
    using ui::DialogItemKind;
    ui::ScopedResourceModule program(ui::kProgramResourceModule);
    // A panel: a pop-up without caption, the browser below its 40-pixel header.
    for (UINT panel : {IDD_CHAT_PANEL, IDD_EXCHANGE_PAGE})
        ui::DialogTemplates::Register({panel,
                                       {200, 369},
                                       L"",
                                       WS_POPUP,
                                       {{DialogItemKind::Window, IDC_PANEL_BROWSER, L"", {0, 25, 200, 369}}}});
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
    ui::DialogTemplates::Register({IDD_CHAT_HEADER,
                                   {200, 25},
                                   L"",
                                   WS_CHILD,
                                   {
                                       {DialogItemKind::Button, IDC_CHAT_HIDE, L"", {173, 0, 200, 25}, button},
                                       {DialogItemKind::Button, IDC_CHAT_DISCUSSION, L"", {27, 0, 80, 25}, button},
                                       {DialogItemKind::Button, IDC_CHAT_ONLINE_LIST, L"", {93, 0, 147, 25}, button},
                                   }});
    ui::DialogTemplates::Register({IDD_EXCHANGE_HEADER,
                                   {200, 25},
                                   L"",
                                   WS_CHILD,
                                   {{DialogItemKind::Button, IDC_EXCHANGE_HIDE, L"", {173, 0, 200, 25}, button}}});
}

} // namespace melno::resources
