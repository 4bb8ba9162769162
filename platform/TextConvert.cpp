/*
 * Converts between UTF-8 and UTF-16, and cleans or escapes UTF-8 text. DecodeOne reads one UTF-8
 * character or U+FFFD. Utf8ToUtf16, SanitizeUtf8 and VisibleText loop over it and write through
 * AppendUtf16 or AppendUtf8, while Utf16ToUtf8 pairs surrogates itself before calling AppendUtf8.
 * The only state is the index that each loop passes by reference.
 */
#include "platform/TextConvert.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c)
{
    // Picks 1 to 4 bytes by the value; for U+00E9 the second branch gives 0xC3 then 0xA9.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD83D then 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    }
}

// Decodes one character at `i` and advances `i`. A malformed sequence yields U+FFFD and advances
// over its maximal valid prefix (at least one byte), as the Unicode standard recommends.
char32_t DecodeOne(std::string_view text, std::size_t& i)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i++);
    if (lead < 0x80)
        return lead;
    int length;
    char32_t c;
    std::uint8_t low = 0x80, high = 0xBF; // the allowed range of the second byte
    // Leads 0xC0 and 0xC1 fall to the else branch because they could only start overlong 2-byte
    // forms; 0x80 to 0xBF and 0xF5 and above are refused there too, consuming one byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return kReplacement;
    }
    for (int k = 1; k < length; ++k) {
        // Returning here or below leaves i on the byte that failed, so the next call decodes it
        // afresh: lead 0xC3 followed by 'A' gives U+FFFD then 'A'.
        if (i >= text.size())
            return kReplacement;
        const std::uint8_t next = byte(i);
        // Only the second byte uses the narrowed range set above; later bytes accept any
        // continuation value.
        const std::uint8_t min = k == 1 ? low : 0x80;
        const std::uint8_t max = k == 1 ? high : 0xBF;
        if (next < min || next > max)
            return kReplacement;
        c = (c << 6) | (next & 0x3F);
        ++i;
    }
    return c;
}

} // namespace

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    // One UTF-16 unit yields at most 3 bytes, and a pair of units yields 4, so this reserve covers
    // the whole output.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                // 0xD83D with 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10)
                    + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
                AppendUtf8(out, c);
                ++i;
            } else {
                AppendUtf8(out, kReplacement);
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        AppendUtf16(out, DecodeOne(text, i));
    return out;
}

std::string SanitizeUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        AppendUtf8(out, DecodeOne(text, i));
    return out;
}

std::string VisibleText(std::string_view text, std::size_t maxCharacters)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    std::size_t characters = 0;
    // The count advances on every pass, including the escapes that continue, so maxCharacters
    // counts input characters: with 1, text that starts with a carriage return keeps only its
    // escape.
    for (std::size_t i = 0; i < text.size() && characters < maxCharacters; ++characters) {
        const char32_t c = DecodeOne(text, i);
        switch (c) {
        case U'\r': out += "\\r"; continue;
        case U'\n': out += "\\n"; continue;
        case U'\t': out += "\\t"; continue;
        default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(kHex[(c >> shift) & 0xF]);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

} // namespace platform
