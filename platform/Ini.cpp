/*
 * Reads single values from INI files. The file is loaded whole and turned into UTF-8, then scanned
 * line by line for the section header and the key, both compared without case. The raw value found
 * is either parsed as a clamped decimal integer or returned as text with one pair of quotes
 * removed. The file is read again on every call; nothing is cached.
 */
#include "platform/Ini.h"

#include "platform/TextConvert.h"

#include <cctype>
#include <climits>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace platform {
namespace {

std::string ReadAsUtf8(const std::string& path, bool& ok)
{
    std::ifstream file(path, std::ios::binary);
    // ok reflects only whether the file opened; an empty file that opens still counts as found.
    ok = static_cast<bool>(file);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF
        && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        // Bytes are paired little-endian after the BOM; a trailing odd byte is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i])
                                                  | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return Utf16ToUtf8(units);
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        bytes.erase(0, 3);
    return bytes;
}

std::string Trim(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool ParseInt(const std::string& text, int& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    long long number = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The number is held at INT_MAX + 1 on each step, so long inputs never overflow long long;
        // "-99999999999" ends as INT_MIN, "99999999999" as INT_MAX.
        number = number * 10 + (text[i] - '0');
        if (number > static_cast<long long>(INT_MAX) + 1)
            number = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        number = -number;
    if (number > INT_MAX)
        number = INT_MAX;
    value = static_cast<int>(number);
    return true;
}

// The raw text after "=" of the first `key` in `[section]`, nothing when the file, the section or
// the key is missing.
std::optional<std::string> FindValue(const std::string& section, const std::string& key, const std::string& path)
{
    bool ok = false;
    std::istringstream lines(ReadAsUtf8(path, ok));
    if (!ok)
        return std::nullopt;
    std::string line;
    bool inSection = false;
    // getline splits on newline only; Trim removes the carriage return that CRLF files leave at
    // line ends.
    while (std::getline(lines, line)) {
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';')
            continue;
        if (trimmed.front() == '[') {
            auto close = trimmed.find(']');
            // Every header with this name turns matching on, so keys in a repeated section are
            // found too; a header without a closing bracket turns it off.
            inSection = close != std::string::npos && EqualsNoCase(Trim(trimmed.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        auto equals = trimmed.find('=');
        if (equals == std::string::npos || !EqualsNoCase(Trim(trimmed.substr(0, equals)), key))
            continue;
        return Trim(trimmed.substr(equals + 1));
    }
    return std::nullopt;
}

} // namespace

int GetPrivateProfileInt(const std::string& section, const std::string& key, int fallback,
                         const std::string& path)
{
    std::optional<std::string> text = FindValue(section, key, path);
    if (!text)
        return fallback;
    int value = 0;
    // A value with no digits, such as "abc" or a bare "-", gives 0, not the fallback.
    return ParseInt(*text, value) ? value : 0;
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, const std::string& path)
{
    std::optional<std::string> text = FindValue(section, key, path);
    if (!text)
        return fallback;
    // Only an outer pair of double quotes is removed, and the blanks inside it stay; a lone quote
    // character is left as it is.
    if (text->size() >= 2 && text->front() == '"' && text->back() == '"')
        return text->substr(1, text->size() - 2);
    return *text;
}

} // namespace platform
