#include "resources/ProgramResources.h"

#include "resources/ResourceIds.h"

#include "ui/core/Dialog.h"

namespace melno::resources {

void RegisterCoursewareTemplates()
{
    using ui::DialogItemKind;
    // The courseware display: a child filled with the page; its three buttons stay hidden and only
    // carry the places of the drawn arrows and counter.
    ui::DialogTemplates::Register({IDD_COURSEDISPLAY,
                                   {400, 250},
                                   L"",
                                   WS_CHILD,
                                   {
                                       {DialogItemKind::Button, IDC_COURSE_PREVIOUS, L"", {0, 0, 21, 20}, WS_CHILD},
                                       {DialogItemKind::Button, IDC_COURSE_COUNTER, L"0/0", {54, 0, 88, 20}, WS_CHILD},
                                       {DialogItemKind::Button, IDC_COURSE_NEXT, L"", {121, 0, 142, 20}, WS_CHILD},
                                   }});
}

} // namespace melno::resources
