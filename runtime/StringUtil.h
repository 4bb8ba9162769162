#pragma once
// Program folder, path, conversion and fixed-buffer formatting helpers.
// Narrow text is UTF-8 (the "ANSI code page" of the callers is UTF-8 on Linux); UTF-16 strings
// (std::u16string) appear only where a contract is in UTF-16 units. Paths use "/"; helpers
// that take a file name from a path accept "\" too.
//
// Standard UTF-8 (4-byte sequences above U+FFFF, malformed input becomes
// U+FFFD, no read past the end); the fixed-size formatters report overflow (-1, empty buffer,
// logged) instead of writing past or silently cutting; DeleteDirectoryTree never follows links.
// DrawTextWithFont belongs to the window kit (ui/), not here.
#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The program folder with a trailing "/" (MELNO_HOME when set); cached after the first call.
std::string GetAppDirectory();

// 0 for a null or empty path. Else, on a copy of at most 260 characters with every "\" turned into
// "/", creates the folder before every "/" at a position above 0 (results ignored); returns 1. The
// last component is created only when the path ends with a separator.
int CreateDirectoriesForPath(const char* path);
// 1 when `path` is a folder already; else the result (1 or 0) of creating it (parents are not).
int CreateDirectoryIfMissing(const std::string& path);
// False for an empty path; true for an existing folder (a link to a folder counts).
bool IsDirectory(const std::string& path);
// 1 when the path (which may hold the wildcards * and ?) names an entry and the first such entry is
// not a folder; else 0.
int FileExists(const std::string& pathOrPattern);
// Appends the names (without the folder) of the folder's entries, sorted, skipping "." and "..",
// hidden entries (names beginning with "."), and folders when `filesOnly`; no recursion. Returns the
// array's new size.
int ListFolderFiles(const std::string& folder, std::vector<std::string>& names, bool filesOnly);
// Deletes the folder and everything in it, making read-only entries deletable first. Symbolic links
// are removed as links, never followed (a link given as `folder` is removed, its target kept).
void DeleteDirectoryTree(const std::string& folder);
// The text after the last "\" or "/"; a path without either is returned whole.
std::string GetFileNameFromPath(const std::string& path);

// UTF-16 -> UTF-8 (the "ANSI" form), up to the first zero unit.
std::string WideToString(std::u16string_view text);
// UTF-8 -> UTF-16, up to the first zero byte.
std::u16string StringToWide(const std::string& text);
// UTF-16 -> UTF-8, up to the first zero unit.
std::string CStringToUtf8(std::u16string_view text);
// UTF-8 -> UTF-16, up to the first zero byte.
std::u16string Utf8StringToCString(const std::string& text);
// UTF-8 -> UTF-16 of a zero-terminated text; null gives an empty result.
std::u16string Utf8ToCString(const char* text);
// The "ANSI" text is already UTF-8: returns it with malformed sequences replaced by U+FFFD.
std::string AnsiStringToUtf8(const std::string& text);

// printf-style formatting into a caller's buffer of the size in the name (terminator included).
// Returns the characters written, or -1 when the text does not fit: the buffer then holds an empty
// text (never a cut statement or header) and the overflow is logged.
int FormatStringA128(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int FormatStringA256(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int FormatStringA1024(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
int FormatStringA2048(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same into 128 UTF-16 units: the format and its arguments are UTF-8; the result is converted.
int FormatStringW128(char16_t* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats into `size` bytes; output that does not fit is cut at the last whole UTF-8 character that
// fits, the buffer stays terminated, and -1 is returned. Else the length.
int FormatStringTruncated(char* buffer, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// printf-style formatting into a string of any length.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Local time as "%m/%d %H:%M" (7 March, 9:05 gives "03/07 09:05").
std::string FormatTimeMonthDay(std::time_t time);
