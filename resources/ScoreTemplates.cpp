// The score viewer's two dialog templates: the host (no controls) and the viewer with its push
// buttons, the six last drawn as image buttons. The collection and praise buttons start hidden: the
// score's flags show them.
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include "ui/core/Dialog.h"
#include "ui/core/Resources.h"

namespace melno::resources {

void RegisterScoreTemplates()
{
    using ui::DialogItem;
    using ui::DialogItemKind;
    ui::ScopedResourceModule program(ui::kProgramResourceModule);
    constexpr DWORD hidden = WS_CHILD | WS_TABSTOP;
    constexpr DWORD shown = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    ui::DialogTemplates::Register({IDD_OPERN_HOST, {309, 177}, L"", WS_POPUP, {}});
    ui::DialogTemplates::Register({IDD_OPERN_SHOW,
                                   {309, 177},
                                   L"",
                                   WS_POPUP,
                                   {
                                       {DialogItemKind::Button, IDC_OPERN_CLOSE, L"Close", {252, 156, 302, 170}, hidden},
                                       {DialogItemKind::Button, IDC_OPERN_LAST, L"Last", {7, 156, 57, 170}, hidden},
                                       {DialogItemKind::Button, IDC_OPERN_NEXT, L"Next", {62, 156, 112, 170}, hidden},
                                       {DialogItemKind::Button, IDC_OPERN_COLLECT, L"收藏", {150, 150, 198, 167}, hidden},
                                       {DialogItemKind::Button, IDC_OPERN_PRAISE, L"点赞", {208, 150, 246, 167}, hidden},
                                       {DialogItemKind::Button, IDC_OPERN_COLLECTED, L"已收藏", {150, 150, 198, 167}, hidden},
                                       {DialogItemKind::Button, IDC_OPERN_PRAISED, L"已点赞", {208, 150, 246, 167}, hidden},
                                       {DialogItemKind::Button, IDC_OPERN_RESTORE, L"最小化", {262, 6, 280, 22}, hidden},
                                       {DialogItemKind::Button, IDC_OPERN_MAXIMISE, L"最大化", {262, 6, 280, 22}, shown},
                                   }});
}

} // namespace melno::resources
