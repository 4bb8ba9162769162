#include "playerengine/ProgramFolder.h"

#include <cstdlib>

namespace melno::player {

std::filesystem::path ProgramFolder() {
  if (const char* home = std::getenv("MELNO_HOME"); home && *home) return home;
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path(error) : executable.parent_path();
}

}  // namespace melno::player
