#pragma once
// INI files, as GetPrivateProfileInt reads them.
#include <string>

namespace platform {

// The integer value of `key` in `[section]` of the INI file at `path` (names compare without regard
// to ASCII case; the value is read as an optionally signed decimal number, leading blanks skipped,
// reading stops at the first non-digit). `fallback` when the file, the section or the key is
// missing; 0 when the value has no digits (as Windows does). The file may be UTF-8 (with or without BOM) or UTF-16LE
// with a BOM.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int fallback,
                         const std::string& path);

// The text of `key` in `[section]` (blanks around it removed, one pair of surrounding double quotes
// too), read as GetPrivateProfileInt finds it; `fallback` when the file, the section or the key is
// missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, const std::string& path);

} // namespace platform
