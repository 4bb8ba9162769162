#pragma once
// The program module's resource tables (dialog templates, strings, menus, icons, bytes), held as
// code. RegisterProgramResources adds them all under the program's module
// (melno::ui::kProgramResourceModule), whatever module is current; call it once at start-up,
// before the first window. A library with resources of its own registers them under its own
// module instead.
namespace melno::resources {

void RegisterProgramResources();
// The live room's templates (frame, title bar, display area, boxes, tool bar, leave box).
void RegisterLiveRoomTemplates();

} // namespace melno::resources
