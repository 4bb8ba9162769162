#pragma once
#include <filesystem>

namespace melno::player {

// The program's folder (MELNO_HOME when set, else the executable's folder), fixed on first use.
std::filesystem::path ProgramFolder();

}  // namespace melno::player
