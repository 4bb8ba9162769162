#pragma once
#include <filesystem>

namespace melno::player {

// The program's folder: MELNO_HOME when set, else the folder of the running executable.
// FIXME: use the runtime's program-folder helper once the foundation library provides it.
std::filesystem::path ProgramFolder();

}  // namespace melno::player
