#pragma once
// A program folder of its own for an upload test binary: MELNO_HOME points at a fresh temporary
// folder before anything asks for the program folder (which is cached for the process), and the
// folder is removed at exit. Include in exactly one source file of the test binary.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace upload_testing {

inline std::filesystem::path MakeHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "melno-upload-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    std::filesystem::path home = made != nullptr ? made : pattern;
    ::setenv("MELNO_HOME", (home.string() + "/").c_str(), 1);
    return home;
}

struct HomeFolder {
    std::filesystem::path path = MakeHome();
    ~HomeFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

inline HomeFolder s_home;

inline const std::filesystem::path& Home() { return s_home.path; }

} // namespace upload_testing
