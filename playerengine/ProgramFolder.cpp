/*
 * Forwards the player's program-folder query to the platform layer.
 */
#include "playerengine/ProgramFolder.h"

#include "platform/ProgramFolder.h"

namespace melno::player {

std::filesystem::path ProgramFolder() { return platform::GetProgramFolder(); }

}  // namespace melno::player
