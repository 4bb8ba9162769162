/*
 * Manages the per-user autostart entry. ConfigFolder picks the configuration folder from the
 * environment, AutoStartEntryPath builds <folder>/autostart/<name>.desktop from it, and
 * SetAutoStart writes or removes that file, while IsAutoStartSet only tests whether it exists. The
 * Exec value comes from AutoStartExecLine with two layers of escaping. Filesystem calls take an
 * error_code, so their failures come back as values that are logged through LogStorageError and
 * turned into false.
 */
#include "services/storage/AutoStart.h"

#include "services/storage/StoragePaths.h"
#include "services/storage/StorageReport.h"

#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace {

std::filesystem::path ConfigFolder()
{
    // An XDG_CONFIG_HOME that is empty or not absolute is ignored, and HOME/.config is used
    // instead.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
        return config;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home) / ".config";
    // An empty path means no folder is known; AutoStartEntryPath then returns empty, and
    // SetAutoStart logs and fails.
    return {};
}

} // namespace

std::filesystem::path AutoStartEntryPath(const std::string& name)
{
    const std::filesystem::path folder = ConfigFolder();
    if (folder.empty() || name.empty() || !IsSafeFileNamePart(name))
        return {};
    return folder / "autostart" / (name + ".desktop");
}

std::string AutoStartExecLine(const std::string& programPath)
{
    // Inside double quotes the desktop-entry format escapes ", `, $ and \ with a backslash; "%" starts
    // a field code and is doubled. The value itself then escapes each backslash once more.
    std::string quoted = "\"";
    // First layer, the quoting inside the double quotes. For example, /opt/x$y%z becomes
    // "/opt/x\$y%%z".
    for (char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // Second layer, the value escaping, which doubles every backslash including those just added.
    // For example, "/opt/x\$y%%z" becomes "/opt/x\\$y%%z".
    for (char c : quoted) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

bool SetAutoStart(bool enable)
{
    const std::filesystem::path entry = AutoStartEntryPath(kAutoStartName);
    if (entry.empty()) {
        LogStorageError("autostart: no configuration folder (neither XDG_CONFIG_HOME nor HOME)");
        return false;
    }
    std::error_code error;
    if (!enable) {
        std::filesystem::remove(entry, error);
        if (error)
            LogStorageError("autostart: cannot remove " + entry.string() + ": " + error.message());
        return !error;
    }
    const std::string program = platform::GetExecutablePath();
    // A line feed or other control byte in the path would end the Exec line inside the entry, so
    // such a path is refused before anything is written.
    for (unsigned char c : program) {
        if (c < 0x20 || c == 0x7f) {
            LogStorageError("autostart: the program path holds a control character");
            return false;
        }
    }
    if (program.empty()) {
        LogStorageError("autostart: the program file is unknown");
        return false;
    }
    // The autostart folder may not exist yet in a fresh configuration folder.
    std::filesystem::create_directories(entry.parent_path(), error);
    if (error) {
        LogStorageError("autostart: cannot create " + entry.parent_path().string() + ": " + error.message());
        return false;
    }
    // Written beside the entry and renamed over it, so a reader never sees half an entry.
    const std::filesystem::path temporary = entry.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << "[Desktop Entry]\n"
             << "Type=Application\n"
             << "Name=" << kAutoStartName << "\n"
             << "Exec=" << AutoStartExecLine(program) << "\n";
        file.close();
        // close() flushes, so checking the stream after it catches open, write and flush failures
        // alike.
        if (!file) {
            std::filesystem::remove(temporary, error);
            LogStorageError("autostart: cannot write " + temporary.string());
            return false;
        }
    }
    // rename replaces an existing entry, so re-enabling rewrites the Exec line with the current
    // program path.
    std::filesystem::rename(temporary, entry, error);
    if (error) {
        // A separate error_code keeps the rename's error intact for the message.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        LogStorageError("autostart: cannot write " + entry.string() + ": " + error.message());
        return false;
    }
    return true;
}

bool IsAutoStartSet(const std::string& name)
{
    const std::filesystem::path entry = AutoStartEntryPath(name);
    std::error_code error;
    // exists() with an error_code returns false on error, so an unreadable folder reads as off.
    return !entry.empty() && std::filesystem::exists(entry, error);
}
