/*
 * Path, directory, text-conversion and formatting helpers over POSIX calls and the platform layer.
 * The fixed-size formatters empty the buffer on overflow, FormatStringTruncated keeps what fits,
 * and FormatString sizes its string exactly. Conversions cut their input at the first NUL.
 */
#include "runtime/StringUtil.h"

#include "runtime/Log.h"

#include "platform/ProgramFolder.h"
#include "platform/TextConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kTag = "StringUtil";
constexpr std::size_t kMaxPath = 260;

std::string_view UpToZero(std::string_view text)
{
    // For example "ab\0cd" gives "ab", so text after an embedded NUL never reaches the conversion.
    const auto zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

std::u16string_view UpToZero(std::u16string_view text)
{
    const auto zero = text.find(u'\0');
    return zero == std::u16string_view::npos ? text : text.substr(0, zero);
}

int FormatFixed(char* buffer, std::size_t size, const char* format, va_list args)
{
    if (!buffer || size == 0)
        return -1;
    const int length = std::vsnprintf(buffer, size, format, args);
    // vsnprintf returns the length the full text needs, so 130 for a 128-byte buffer means a cut,
    // and the partial text is discarded.
    if (length < 0 || static_cast<std::size_t>(length) >= size) {
        buffer[0] = '\0';
        LOG_ERROR(kTag, "formatted text does not fit %zu bytes (format \"%.60s\")", size, format);
        return -1;
    }
    return length;
}

// Every failing call is ignored; whatever cannot be removed stays.
void RemoveTree(const std::string& path)
{
    struct stat info {};
    // lstat describes a link itself rather than its target, which keeps the walk inside the tree.
    if (::lstat(path.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(path.c_str()); // files and links alike: a link is never followed
        return;
    }
    // Adding owner read, write and search lets the directory be listed and its entries removed.
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path.c_str(), info.st_mode | S_IRWXU); // the "read-only attribute"
    if (DIR* dir = ::opendir(path.c_str())) {
        std::vector<std::string> names;
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
        // The names are gathered and the directory closed before recursing, so only one directory
        // stream is open at a time.
        for (const auto& name : names)
            RemoveTree(path + "/" + name);
    }
    ::rmdir(path.c_str());
}

} // namespace

std::string GetAppDirectory() { return platform::GetProgramFolder(); }

int CreateDirectoriesForPath(const char* path)
{
    if (!path || !*path)
        return 0;
    std::string copy(path, ::strnlen(path, kMaxPath));
    std::replace(copy.begin(), copy.end(), '\\', '/');
    // Each prefix ending before a slash is created, so "data/logs/a.txt" makes "data" then
    // "data/logs"; the part after the last slash is left alone, and starting at 1 skips an empty
    // prefix for a leading slash. The result is 1 whatever mkdir reported.
    for (std::size_t i = 1; i < copy.size(); ++i) {
        if (copy[i] == '/')
            ::mkdir(copy.substr(0, i).c_str(), 0755);
    }
    return 1;
}

int CreateDirectoryIfMissing(const std::string& path)
{
    if (IsDirectory(path))
        return 1;
    // Creates only the last level; a missing parent makes mkdir fail and gives 0.
    return !path.empty() && ::mkdir(path.c_str(), 0755) == 0 ? 1 : 0;
}

bool IsDirectory(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int FileExists(const std::string& pathOrPattern)
{
    if (pathOrPattern.empty())
        return 0;
    std::string first = pathOrPattern;
    if (pathOrPattern.find_first_of("*?") != std::string::npos) {
        glob_t matches {};
        // With GLOB_NOSORT the first match is whichever glob produced first, and GLOB_NOESCAPE
        // keeps backslashes literal.
        const int result = ::glob(pathOrPattern.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &matches);
        first = result == 0 && matches.gl_pathc > 0 ? matches.gl_pathv[0] : std::string();
        ::globfree(&matches);
        if (first.empty())
            return 0;
    }
    struct stat info {};
    return ::stat(first.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) ? 1 : 0;
}

int ListFolderFiles(const std::string& folder, std::vector<std::string>& names, bool filesOnly)
{
    std::vector<std::string> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.empty() || name[0] == '.')
                continue; // ".", ".." and hidden entries
            if (filesOnly && IsDirectory(folder + "/" + name))
                continue;
            found.push_back(name);
        }
        ::closedir(dir);
    }
    // Only the new names are sorted before they are appended; the return is the total size of
    // names, so with 2 names already held and 3 found it returns 5.
    std::sort(found.begin(), found.end());
    names.insert(names.end(), found.begin(), found.end());
    return static_cast<int>(names.size());
}

void DeleteDirectoryTree(const std::string& folder)
{
    if (folder.empty())
        return;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Trailing slashes are stripped first, so "///" also ends here.
    if (path == "/")
        return; // never the whole file system
    RemoveTree(path);
}

std::string GetFileNameFromPath(const std::string& path)
{
    const auto separator = path.find_last_of("\\/");
    // Both separators count, so "a\\b/c.txt" gives "c.txt" and a trailing separator gives an empty
    // name.
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string WideToString(std::u16string_view text) { return platform::Utf16ToUtf8(UpToZero(text)); }

std::u16string StringToWide(const std::string& text) { return platform::Utf8ToUtf16(UpToZero(text)); }

std::string CStringToUtf8(std::u16string_view text) { return platform::Utf16ToUtf8(UpToZero(text)); }

std::u16string Utf8StringToCString(const std::string& text) { return platform::Utf8ToUtf16(UpToZero(text)); }

std::u16string Utf8ToCString(const char* text)
{
    return text ? platform::Utf8ToUtf16(std::string_view(text)) : std::u16string();
}

std::string AnsiStringToUtf8(const std::string& text) { return platform::SanitizeUtf8(UpToZero(text)); }

#define MELNO_FIXED_FORMAT(name, size)                                                                   \
    int name(char* buffer, const char* format, ...)                                                      \
    {                                                                                                    \
        va_list args;                                                                                    \
        va_start(args, format);                                                                          \
        const int result = FormatFixed(buffer, size, format, args);                                      \
        va_end(args);                                                                                    \
        return result;                                                                                   \
    }

MELNO_FIXED_FORMAT(FormatStringA128, 128)
MELNO_FIXED_FORMAT(FormatStringA256, 256)
MELNO_FIXED_FORMAT(FormatStringA1024, 1024)
MELNO_FIXED_FORMAT(FormatStringA2048, 2048)

#undef MELNO_FIXED_FORMAT

int FormatStringW128(char16_t* buffer, const char* format, ...)
{
    if (!buffer)
        return -1;
    va_list args;
    va_start(args, format);
    // Text that fits 127 UTF-16 units needs at most 381 UTF-8 bytes, since one unit comes from at
    // most three bytes, so 512 bytes never cut a text that would fit.
    char narrow[128 * 4];
    const int length = FormatFixed(narrow, sizeof narrow, format, args);
    va_end(args);
    // The output is emptied before any failure return, so callers see an empty string on -1.
    buffer[0] = u'\0';
    if (length < 0)
        return -1;
    const std::u16string wide = platform::Utf8ToUtf16(std::string_view(narrow, static_cast<std::size_t>(length)));
    if (wide.size() >= 128) {
        LOG_ERROR(kTag, "formatted text does not fit 128 UTF-16 units");
        return -1;
    }
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = u'\0';
    return static_cast<int>(wide.size());
}

int FormatStringTruncated(char* buffer, std::size_t size, const char* format, ...)
{
    if (!buffer || size == 0)
        return -1;
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (length >= 0 && static_cast<std::size_t>(length) < size)
        return length;
    if (length < 0) {
        buffer[0] = '\0';
        return -1;
    }
    // Cut: drop a partial UTF-8 character at the end.
    std::size_t end = size - 1;
    std::size_t start = end;
    // Steps back over continuation bytes to just after the last lead byte; for size 6 and "abc"
    // followed by a three-byte character, the buffer holds two of its bytes and start stops at 4.
    while (start > 0 && (static_cast<unsigned char>(buffer[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start > 0) {
        const auto lead = static_cast<unsigned char>(buffer[start - 1]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // There need is 3 but only 2 bytes remain from the lead, so end moves to 3 and "abc" is
        // kept; the call still returns -1.
        if (lead >= 0xC0 && end - (start - 1) < need)
            end = start - 1;
    }
    buffer[end] = '\0';
    return -1;
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf consumes args, so the second pass needs its own copy.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        // One extra byte holds the terminator vsnprintf writes and is trimmed afterwards; a length
        // of 0 or an error leaves the string empty.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, copy);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(copy);
    return text;
}

std::string FormatTimeMonthDay(std::time_t time)
{
    std::tm local {};
    ::localtime_r(&time, &local);
    char text[32];
    // strftime returns 0 when it fails, which yields an empty string.
    const std::size_t length = std::strftime(text, sizeof text, "%m/%d %H:%M", &local);
    return std::string(text, length);
}
