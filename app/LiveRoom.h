#pragma once
// The hall's lesson room in the program: the live-room frame.
#include "shell/hall/HallSeams.h"

#include <memory>

namespace melno::app {

// A live-room frame for the room the room session describes (a live lesson or a recording), to be
// run modally by the hall and destroyed when its modal loop ends. UI thread.
std::unique_ptr<shell::IHallRoom> MakeLiveRoom();

// Closes the room whose frame runs now as its frame's close does; false when none is open. UI
// thread.
bool CloseOpenRoom();

} // namespace melno::app
