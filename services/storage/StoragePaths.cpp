#include "services/storage/StoragePaths.h"

#include "services/storage/StorageReport.h"

#include <cstdlib>
#include <system_error>

namespace {

// FIXME: take the program folder from the platform layer once it is available; this reads the same
// sources (MELNO_HOME, else the executable's folder).
std::filesystem::path ProgramFolder()
{
    if (const char* home = std::getenv("MELNO_HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::filesystem::current_path(error);
    return exe.parent_path();
}

std::optional<std::filesystem::path> PerUserPath(const std::string& name, const char* suffix, const char* what)
{
    if (!IsSafeFileNamePart(name)) {
        LogStorageInfo(std::string("refused ") + what + " that cannot be part of a file name");
        return std::nullopt;
    }
    return DatabaseFolder() / (name + suffix);
}

} // namespace

std::filesystem::path DatabaseFolder()
{
    return ProgramFolder() / "DB";
}

std::filesystem::path SettingsDatabasePath()
{
    return DatabaseFolder() / "sysconfig.db";
}

bool IsSafeFileNamePart(const std::string& text)
{
    if (text.find("..") != std::string::npos)
        return false;
    for (unsigned char c : text) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> UploadDatabasePath(const std::string& userId)
{
    return PerUserPath(userId, "upload.db", "a user id");
}

std::optional<std::filesystem::path> ChatDatabasePath(const std::string& userName)
{
    return PerUserPath(userName, "msg.db", "a user name");
}
