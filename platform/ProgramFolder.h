#pragma once
// The program folder (GetModuleFileName's folder): the running executable's folder with a trailing
// "/", or the folder named by the environment variable MELNO_HOME when it is set and not empty
// (made absolute against the working folder of the first call).
#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string GetExecutablePath();

// The program folder with a trailing "/". Computed on the first call (thread-safe) and cached for
// the rest of the process; empty only when neither MELNO_HOME nor the executable path is known.
std::string GetProgramFolder();

} // namespace platform
