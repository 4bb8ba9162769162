#pragma once
// Starting the program with the user's session: a per-user XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<name>.desktop (~/.config when XDG_CONFIG_HOME is unset), whose Exec
// is the quoted program path. The entry's presence means on.
#include <filesystem>
#include <string>

// The name of the program's entry.
inline constexpr const char* kAutoStartName = "Kelvaro";

// Writes (enable) or removes the entry; false when that failed.
bool SetAutoStart(bool enable);
// True when the entry of that name exists, whatever it holds.
bool IsAutoStartSet(const std::string& name);

// The entry's file for a name; empty for a name that cannot be a file name.
std::filesystem::path AutoStartEntryPath(const std::string& name);
// The Exec value that runs the program file: the path quoted as the desktop-entry format asks.
std::string AutoStartExecLine(const std::string& programPath);
