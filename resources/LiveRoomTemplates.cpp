#include "resources/ProgramResources.h"

#include "resources/ResourceIds.h"

#include "ui/core/Dialog.h"
#include "ui/core/Resources.h"

namespace melno::resources {

namespace {

std::vector<ui::DialogTemplate> LiveRoomTable()
{
    using ui::DialogItem;
    using ui::DialogItemKind;
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    const DWORD child = WS_CHILD | WS_CLIPCHILDREN;
    return {
        // The frame: a pop-up without caption; it sizes itself.
        {IDD_LIVEROOM, {393, 233}, L"", WS_POPUP, {}},
        // The tool bar: a pop-up strip along the display area's bottom edge.
        {IDD_LIVEROOM_TOOL,
         {604, 70},
         L"",
         WS_POPUP,
         {
             {DialogItemKind::Button, IDC_TOOL_START_CLASS, L"OPEN_COURSE", {466, 28, 543, 56}, button},
             {DialogItemKind::Button, IDC_TOOL_END_CLASS, L"CLOSE_COURSE", {466, 28, 543, 56}, button},
         }},
        // The display area below the title bar.
        {IDD_PLAY_DISPLAY, {451, 261}, L"", child, {}},
        // The title bar.
        {IDD_LIVEROOM_HEADER,
         {631, 42},
         L"",
         WS_CHILD,
         {
             {DialogItemKind::Button, IDC_HEADER_INFORMATION, L"INFORMATION", {540, 4, 567, 38}, button},
             {DialogItemKind::Button, IDC_HEADER_MIN, L"MIN", {568, 4, 590, 38}, button},
             {DialogItemKind::Button, IDC_HEADER_MAX, L"MAX", {580, 4, 602, 38}, button},
             {DialogItemKind::Button, IDC_HEADER_CLOSE, L"CLOSE", {604, 4, 630, 38}, button},
             {DialogItemKind::Button, IDC_HEADER_SET, L"SET", {512, 4, 538, 38}, button},
         }},
        // The title strip of a box.
        {IDD_BOX_HEADER,
         {297, 41},
         L"",
         WS_CHILD,
         {
             {DialogItemKind::Button, IDC_BOX_MAX, L"MAX", {270, 4, 296, 38}, button},
             {DialogItemKind::Button, IDC_BOX_MIN, L"MIN", {270, 4, 296, 38}, button},
         }},
        // The video box, and the media pane inside it.
        {IDD_VIDEO_BOX, {313, 270}, L"", child, {}},
        // The courseware box.
        {IDD_COURSE_BOX, {313, 270}, L"", child, {}},
        // The teacher's leave box: drawn from pictures, sized by the box itself.
        {IDD_TEACHER_LEAVE,
         {309, 177},
         L"",
         WS_POPUP,
         {
             {DialogItemKind::Button, IDC_LEAVE_END_CLASS, L"确认下课", {127, 111, 170, 131}, button},
             {DialogItemKind::Button, IDC_LEAVE_AWAY, L"暂时离开", {177, 111, 220, 131}, button},
             {DialogItemKind::Button, IDC_LEAVE_CLOSE, L"关闭", {208, 1, 226, 21}, button},
         }},
    };
}

} // namespace

void RegisterLiveRoomTemplates()
{
    ui::ScopedResourceModule program(ui::kProgramResourceModule);
    for (ui::DialogTemplate& dialog : LiveRoomTable())
        ui::DialogTemplates::Register(std::move(dialog));
}

} // namespace melno::resources
