/*
 * Finds the running executable through /proc/self/exe and derives the program folder from its
 * directory, or from an environment override. The folder is computed once under std::call_once,
 * and callers get copies of the cached string.
 */
#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <filesystem>

namespace platform {

std::string GetExecutablePath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // A failed link read, for example with /proc not mounted, yields an empty string.
    return error ? std::string() : path.string();
}

std::string GetProgramFolder()
{
    static std::once_flag s_once;
    static std::string* s_folder = nullptr; // never destroyed: used by exit-time code too
    std::call_once(s_once, [] {
        std::string folder;
        // A set but empty value is treated as unset.
        if (const char* home = std::getenv("MELNO_HOME"); home && *home) {
            std::error_code error;
            auto absolute = std::filesystem::absolute(home, error); // a later chdir changes nothing
            folder = error ? std::string(home) : absolute.string();
        } else {
            folder = GetExecutablePath();
            auto slash = folder.rfind('/');
            // Erasing after the slash keeps it: "/opt/app/bin/prog" becomes "/opt/app/bin/".
            if (slash != std::string::npos)
                folder.erase(slash + 1);
        }
        // An override without a trailing slash gets one: "/srv/data" becomes "/srv/data/"; an
        // empty result stays empty.
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
        s_folder = new std::string(std::move(folder));
    });
    return *s_folder;
}

} // namespace platform
