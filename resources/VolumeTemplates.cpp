// The live room's volume panels (a normal and a muted button over the whole panel) and the two
// windows of each pop-up (the picture back and the slider window above it, 51 x 134 pixels).
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include "ui/core/Dialog.h"
#include "ui/core/Resources.h"

namespace melno::resources {

namespace {

ui::DialogTemplate Panel(UINT id, UINT normal, UINT muted)
{
    using ui::DialogItemKind;
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
    return {id,
            {309, 177},
            L"",
            WS_CHILD,
            {
                {DialogItemKind::Button, normal, L"", {0, 0, 309, 177}, button},
                {DialogItemKind::Button, muted, L"", {0, 0, 309, 177}, button},
            }};
}

// 34 x 83 dialog units: 51 x 134 pixels.
ui::DialogTemplate Popup(UINT id) { return {id, {34, 83}, L"", WS_POPUP, {}}; }

} // namespace

void RegisterVolumeTemplates()
{
    ui::ScopedResourceModule program(ui::kProgramResourceModule);
    for (UINT id : {IDD_VOLUME_SPEAKER_BACK, IDD_VOLUME_SPEAKER_SLIDER, IDD_VOLUME_MIC_BACK, IDD_VOLUME_MIC_SLIDER})
        ui::DialogTemplates::Register(Popup(id));
    ui::DialogTemplates::Register(Panel(IDD_VOLUME_MIC_PANEL, IDC_MIC_NORMAL, IDC_MIC_MUTED));
    ui::DialogTemplates::Register(Panel(IDD_VOLUME_SPEAKER_PANEL, IDC_SPEAKER_NORMAL, IDC_SPEAKER_MUTED));
}

} // namespace melno::resources
