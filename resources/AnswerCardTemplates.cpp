#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include "ui/core/Dialog.h"

namespace melno::resources {

// Both are empty pop-ups: the card creates its controls in code and sizes itself to 366 x 147
// pixels; the plate takes the size of its picture.
void RegisterAnswerCardTemplates()
{
    ui::ScopedResourceModule program(ui::kProgramResourceModule);
    ui::DialogTemplates::Register({IDD_ANSWERCARD, {244, 90}, L"", WS_POPUP, {}});
    ui::DialogTemplates::Register({IDD_ANSWERCARD_BACK, {244, 90}, L"", WS_POPUP, {}});
}

} // namespace melno::resources
