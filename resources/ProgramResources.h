#pragma once
// The program module's resource tables (dialog templates, strings, menus, icons, bytes), held as
// code. RegisterProgramResources adds them all under the program's module
// (melno::ui::kProgramResourceModule), whatever module is current; call it once at start-up,
// before the first window. A library with resources of its own registers them under its own
// module instead.
namespace melno::resources {

void RegisterProgramResources();
// The score viewer's templates (154, 155); RegisterProgramResources calls it.
void RegisterScoreTemplates();

// The templates of the live room's chat panel and exchange page (part of the above).
void RegisterChatTemplates();
// The volume panels' and pop-ups' templates (called by RegisterProgramResources).
void RegisterVolumeTemplates();

// The answer cards' templates (151 the card, 159 its back plate).
void RegisterAnswerCardTemplates();

// The main dialog's and the hall's templates, strings, tray menu and icon.
void RegisterHallResources();

// The courseware display's template (resources/CoursewareTemplates.cpp), under the current module.
void RegisterCoursewareTemplates();
// The live room's templates (frame, title bar, display area, boxes, tool bar, leave box).
void RegisterLiveRoomTemplates();

} // namespace melno::resources
