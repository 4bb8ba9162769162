#pragma once
// Where the local databases live: the folder "DB" in the program's folder.
#include <filesystem>
#include <optional>
#include <string>

// <program folder>/DB
std::filesystem::path DatabaseFolder();
// Creates <program folder>/DB with mode 0700, or sets 0700 on the folder already there. False (and
// a log line) when that cannot be done; the folder is then left as it is.
bool MakeDatabaseFolder();
// <program folder>/DB/sysconfig.db
std::filesystem::path SettingsDatabasePath();

// True when the text can be part of a file name in "DB": no "/", "\", "..", nor control character.
bool IsSafeFileNamePart(const std::string& text);

// <program folder>/DB/<user id>upload.db, or nothing (and a log line) for an unsafe, empty or "."
// user id; the same for the chat file and a user name.
std::optional<std::filesystem::path> UploadDatabasePath(const std::string& userId);
// <program folder>/DB/<user name>msg.db
std::optional<std::filesystem::path> ChatDatabasePath(const std::string& userName);
