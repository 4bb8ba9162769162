/*
 * Builds the paths of the local database files under the "DB" subfolder of the program folder and
 * makes that folder private. Per-user file names are the user id or name joined directly to a
 * fixed suffix, with no separator. PerUserPath therefore checks the name with IsSafeFileNamePart
 * and also refuses empty and "." names. For a refused name it logs a line and returns nothing,
 * never a path that could lead out of the folder.
 */
#include "services/storage/StoragePaths.h"

#include "services/storage/StorageReport.h"

#include "platform/PrivateFile.h"
#include "platform/ProgramFolder.h"

namespace {

std::optional<std::filesystem::path> PerUserPath(const std::string& name, const char* suffix, const char* what)
{
    // "" and "." name no user: "msg.db" and ".msg.db" would be files of nobody in particular.
    if (name.empty() || name == "." || !IsSafeFileNamePart(name)) {
        LogStorageInfo(std::string("refused ") + what + " that cannot be part of a file name");
        return std::nullopt;
    }
    // For example, "amy" with "msg.db" gives DB/amymsg.db.
    return DatabaseFolder() / (name + suffix);
}

} // namespace

std::filesystem::path DatabaseFolder()
{
    return std::filesystem::path(platform::GetProgramFolder()) / "DB";
}

bool MakeDatabaseFolder()
{
    if (platform::MakePrivateFolder(DatabaseFolder().string()))
        return true;
    LogStorageError("the database folder " + DatabaseFolder().string() + " cannot be made private to the user");
    return false;
}

std::filesystem::path SettingsDatabasePath()
{
    return DatabaseFolder() / "sysconfig.db";
}

bool IsSafeFileNamePart(const std::string& text)
{
    // Any "..", even inside a name such as "a..b", is refused. A lone "." passes this check and is
    // refused by PerUserPath.
    if (text.find("..") != std::string::npos)
        return false;
    for (unsigned char c : text) {
        // Bytes from 0x80 upward pass, so UTF-8 names stay allowed. NUL is below 0x20 and is
        // refused.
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
