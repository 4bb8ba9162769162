#pragma once
// The program module's resource tables (dialog templates, strings, menus, icons, bytes), held as
// code. RegisterProgramResources adds them all under the program's module
// (melno::ui::kProgramResourceModule), whatever module is current; call it once at start-up,
// before the first window. A library with resources of its own registers them under its own
// module instead.
namespace melno::resources {

void RegisterProgramResources();

// The courseware display's template (resources/CoursewareTemplates.cpp), under the current module.
void RegisterCoursewareTemplates();

} // namespace melno::resources
