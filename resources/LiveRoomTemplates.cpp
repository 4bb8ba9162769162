/*
 * Builds the live room's dialog templates as a table and registers each one while the program
 * resource module is selected. Each template gives an identifier, a size, an empty caption, a
 * window style and its items; each item gives a kind, an identifier, a caption, a rectangle and a
 * style. The table is built afresh on each call and moved into the registry.
 */
#include "resources/ProgramResources.h"

#include "resources/ResourceIds.h"

#include "ui/core/Dialog.h"
#include "ui/core/Resources.h"

namespace melno::resources {

namespace {

// The tool bar: a pop-up strip along the display area's bottom edge. Its layout places every
// control; the rectangles here are where they start.
ui::DialogTemplate LiveRoomToolTemplate()
{
    using ui::DialogItem;
    using ui::DialogItemKind;
    // Items styled button are created visible with a tab stop; hidden drops WS_VISIBLE, so those
    // controls start invisible.
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    const DWORD hidden = WS_CHILD | WS_TABSTOP;
    // The metronome stop button shares the start button's rectangle and starts hidden; the
    // start-class and end-class buttons share one rectangle too.
    return {IDD_LIVEROOM_TOOL,
            {604, 70},
            L"",
            WS_POPUP,
            {
                {DialogItemKind::Button, IDC_TOOL_TEMPO_DOWN, L"Level-Min", {10, 5, 27, 19}, button},
                {DialogItemKind::Slider, IDC_TOOL_TEMPO_SLIDER, L"", {38, 8, 218, 18}, button},
                {DialogItemKind::Button, IDC_TOOL_TEMPO_UP, L"Level-Max", {228, 5, 245, 19}, button},
                {DialogItemKind::Button, IDC_TOOL_CURRENT_BEAT, L"CURR_CHOOSE", {44, 40, 74, 54}, button},
                {DialogItemKind::Button, IDC_TOOL_BEAT_24, L"BEATS_24", {76, 38, 117, 57}, button},
                {DialogItemKind::Button, IDC_TOOL_BEAT_34, L"BEATS_34", {120, 38, 161, 57}, button},
                {DialogItemKind::Button, IDC_TOOL_BEAT_44, L"BEATS_44", {163, 38, 204, 57}, button},
                {DialogItemKind::Button, IDC_TOOL_BEAT_68, L"BEATS_68", {206, 38, 247, 57}, button},
                {DialogItemKind::Button, IDC_TOOL_METRONOME_START, L"START", {253, 8, 314, 53}, button},
                {DialogItemKind::Button, IDC_TOOL_METRONOME_STOP, L"CLOSE", {253, 8, 314, 53}, hidden},
                {DialogItemKind::Button, IDC_TOOL_FULL_METRONOME, L"METRONOME", {397, 37, 453, 56}, button},
                {DialogItemKind::Button, IDC_TOOL_ANSWER_CARD, L"FAQ", {333, 5, 389, 24}, button},
                {DialogItemKind::Button, IDC_TOOL_SCORE_CENTRE, L"STAFF", {397, 5, 453, 24}, button},
                {DialogItemKind::Button, IDC_TOOL_SWITCH_COURSEWARE, L"PPT", {333, 37, 389, 56}, button},
                {DialogItemKind::Button, IDC_TOOL_START_CLASS, L"OPEN_COURSE", {466, 28, 543, 56}, button},
                {DialogItemKind::Button, IDC_TOOL_END_CLASS, L"CLOSE_COURSE", {466, 28, 543, 56}, button},
                {DialogItemKind::Button, IDC_TOOL_RECORD_PAUSE, L"RecordPuase", {554, 26, 604, 40}, hidden},
                {DialogItemKind::Button, IDC_TOOL_LEVEL_METER, L"speaker_program", {517, 5, 552, 27}, button},
            }};
}

// Returns a fresh vector on each call, with the tool bar from LiveRoomToolTemplate in second
// place.
std::vector<ui::DialogTemplate> LiveRoomTable()
{
    using ui::DialogItem;
    using ui::DialogItemKind;
    const DWORD button = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    // child adds WS_CLIPCHILDREN, so the parent's painting leaves its child windows' areas alone;
    // the display area and both boxes use it with no items.
    const DWORD child = WS_CHILD | WS_CLIPCHILDREN;
    // Rectangles read left, top, right, bottom: each switcher button's {0, 0, 83, 44} covers the
    // whole 83 by 44 pop-up, so the two buttons overlap exactly.
    return {
        // The frame: a pop-up without caption; it sizes itself.
        {IDD_LIVEROOM, {393, 233}, L"", WS_POPUP, {}},
        LiveRoomToolTemplate(),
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
        // The display area's layout switcher and swap button: pop-ups whose buttons fill them.
        {IDD_MODE_SWITCHER,
         {83, 44},
         L"",
         WS_POPUP,
         {
             {DialogItemKind::Button, IDC_SWITCH_SIDE_BY_SIDE, L"EXCHANGE_LEFT_RIGHT", {0, 0, 83, 44}, button},
             {DialogItemKind::Button, IDC_SWITCH_BIG_SMALL, L"EXCHANGE_IN_OUT", {0, 0, 83, 44}, button},
         }},
        {IDD_SWAP_BUTTON,
         {183, 39},
         L"",
         WS_POPUP,
         {
             {DialogItemKind::Button, IDC_SWAP_BOXES, L"EXCHANAGE", {0, 0, 183, 39}, button},
         }},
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

// The ScopedResourceModule lives to the end of the function, so every registration happens with
// the program module selected.
void RegisterLiveRoomTemplates()
{
    ui::ScopedResourceModule program(ui::kProgramResourceModule);
    // The temporary vector lives until the loop ends, so each element can be moved into the
    // registry without copying.
    for (ui::DialogTemplate& dialog : LiveRoomTable())
        ui::DialogTemplates::Register(std::move(dialog));
}

} // namespace melno::resources
