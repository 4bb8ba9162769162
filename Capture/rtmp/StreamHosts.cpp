/*
 * Checks stream ids, stream names and RTMP URLs against one rule and a process-wide host list.
 * MakeStreamName checks each id with StreamIdFault and writes it with EncodeStreamId. It then
 * joins the three with '_' and rechecks the whole with StreamNameFault, which decodes '~XX' back
 * to bytes and applies the same IdTextFault rule to them. IsAllowedStreamUrl splits a URL into
 * scheme, host, port and path, checks the port and the stream name, then looks the host up in
 * s_hosts. SetAllowedStreamHosts replaces s_hosts under s_lock, and the overload without a list
 * copies it under that lock.
 */
#include "Capture/rtmp/StreamHosts.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace {

std::mutex s_lock;
std::vector<std::string> s_hosts;

constexpr std::string_view kScheme = "rtmp://";
constexpr std::string_view kApp = "/lc/";
// Starts a byte outside ASCII written as two upper-case hex digits. No id character, and no RTMP
// client decodes it (librtmp and GStreamer's URI parsing decode "%XX", FFmpeg does not).
constexpr char kByteMark = '~';

// Only ASCII letters are folded; bytes of UTF-8 sequences pass through unchanged, so comparisons
// ignore ASCII case only.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    // Only the tail is lowered, so a name ending in ".MP4" matches the suffix ".mp4".
    return text.size() >= suffix.size() && Lower(text.substr(text.size() - suffix.size())) == suffix;
}

bool IsAsciiIdChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '@' || c == '+';
}

// Letters, marks (which letters of many scripts need) and decimal digits.
bool IsWordCharacter(gunichar c)
{
    switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
        return true;
    default:
        return false;
    }
}

std::string Describe(unsigned char c)
{
    if (c < 0x20 || c == 0x7F)
        return "a control character";
    if (c == ' ')
        return "a space";
    return std::string("'") + char(c) + "'";
}

// The reason the text is not made of id characters; nothing when it is (the empty text included).
std::optional<std::string> IdTextFault(std::string_view text)
{
    // Validating first means the stepping below lands only on character starts, and
    // g_utf8_get_char always gets a whole character.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string("broken UTF-8");
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        const auto byte = static_cast<unsigned char>(*p);
        // ASCII bytes must belong to the fixed id set, while a byte from 0x80 up starts a
        // multi-byte character that is judged by its Unicode category.
        if (byte < 0x80) {
            if (!IsAsciiIdChar(byte))
                return Describe(byte);
            continue;
        }
        const gunichar c = g_utf8_get_char(p);
        if (!IsWordCharacter(c)) {
            char name[16];
            // The fault names the code point, for example U+00A0 for a no-break space, and never
            // quotes the id.
            g_snprintf(name, sizeof name, "U+%04X", c);
            return std::string(name);
        }
    }
    return std::nullopt;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower-case hex is not the form we write: one name, one spelling
}

bool PortIsValid(std::string_view port)
{
    // At most five characters, all digits, so std::stoi can neither throw nor overflow; "00000"
    // still parses and is refused as 0.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int number = std::stoi(std::string(port));
    return number >= 1 && number <= 65535;
}

} // namespace

void SetAllowedStreamHosts(std::vector<std::string> hosts)
{
    for (std::string& host : hosts)
        host = Lower(host);
    std::lock_guard guard(s_lock);
    s_hosts = std::move(hosts);
}

std::optional<std::string> StreamIdFault(std::string_view id)
{
    if (id.empty())
        return std::string("is empty");
    if (auto fault = IdTextFault(id))
        return "holds " + *fault;
    return std::nullopt;
}

std::string EncodeStreamId(std::string_view id)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(id.size());
    for (unsigned char c : id) {
        // Each byte from 0x80 up becomes three characters: 0xE6 gives '~', kHex[14] 'E' and
        // kHex[6] '6'.
        if (c < 0x80) {
            out += char(c);
        } else {
            out += kByteMark;
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> StreamNameFault(std::string_view name)
{
    if (name.empty())
        return std::string("the stream name is empty");
    // The limit counts written characters, so each byte outside ASCII uses three of the 128.
    if (name.size() > kMaxStreamName)
        return "the stream name is longer than " + std::to_string(kMaxStreamName) + " characters";
    if (name == "." || name == "..")
        return std::string("the stream name is a folder name");
    for (std::string_view extension : {".flv", ".f4v", ".mp4", ".mp3"}) {
        if (EndsWithNoCase(name, extension))
            return "the stream name ends in " + std::string(extension);
    }
    std::string decoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c != kByteMark) {
            if (c >= 0x80)
                return std::string("the stream name holds a byte outside ASCII that is not written as ~XX");
            decoded += char(c);
            continue;
        }
        // Both digits must lie inside the name: for "r1~E", with '~' at index 2 and size 4, 2 + 2
        // < 4 fails and both become -1.
        const int high = i + 2 < name.size() ? HexValue(name[i + 1]) : -1;
        const int low = i + 2 < name.size() ? HexValue(name[i + 2]) : -1;
        // A high digit below 8 decodes to a byte under 0x80, so "~2F" or "~7E" is refused, and
        // each byte has exactly one spelling.
        if (high < 0 || low < 0 || high < 8)
            return std::string("the stream name holds '~' other than an encoded byte outside ASCII");
        decoded += char(high * 16 + low);
        i += 2;
    }
    // The decoded bytes must pass the id rule, so a lone "~E6~9D" fails as broken UTF-8.
    if (auto fault = IdTextFault(decoded))
        return "the stream name holds " + *fault;
    return std::nullopt;
}

StreamName MakeStreamName(std::string_view roomId, std::string_view userId, std::string_view courseId)
{
    const std::array<std::pair<const char*, std::string_view>, 3> parts {
        {{"room id", roomId}, {"user id", userId}, {"course id", courseId}}};
    StreamName result;
    for (const auto& [field, id] : parts) {
        // Ids are checked in the order room, user, course, and each is checked before the joined
        // name, so the first bad field is the one the fault names.
        if (auto fault = StreamIdFault(id)) {
            result.fault = std::string("the ") + field + " " + *fault;
            return result;
        }
    }
    std::string name = EncodeStreamId(roomId) + "_" + EncodeStreamId(userId) + "_" + EncodeStreamId(courseId);
    // Only the joined name can break the length limit or end in a media extension.
    if (auto fault = StreamNameFault(name)) {
        result.fault = *fault;
        return result;
    }
    result.name = std::move(name);
    return result;
}

bool IsAllowedStreamUrl(std::string_view url, const std::vector<std::string>& hosts)
{
    if (url.size() <= kScheme.size() || Lower(url.substr(0, kScheme.size())) != kScheme)
        return false;
    const std::string_view rest = url.substr(kScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view authority = rest.substr(0, slash);
    // The path keeps its leading '/', so it must start with "/lc/" exactly, with case counted.
    const std::string_view path = rest.substr(slash);
    std::string_view host = authority;
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        if (!PortIsValid(authority.substr(colon + 1)))
            return false;
    }
    // A user part ("user@host") or anything else unusual in the host fails the comparison below.
    if (host.empty() || path.substr(0, kApp.size()) != kApp || StreamNameFault(path.substr(kApp.size())))
        return false;
    const std::string wanted = Lower(host);
    // Empty entries never match; lowering an entry again matters only for lists passed straight to
    // this overload.
    return std::any_of(hosts.begin(), hosts.end(), [&](const std::string& allowed) {
        return !allowed.empty() && Lower(allowed) == wanted;
    });
}

bool IsAllowedStreamUrl(std::string_view url)
{
    std::vector<std::string> hosts;
    {
        std::lock_guard guard(s_lock);
        hosts = s_hosts;
    }
    return IsAllowedStreamUrl(url, hosts);
}
