#include "mlib/MxUtf.h"

#include "platform/TextConvert.h"

#include <algorithm>

namespace mlib::utf {

std::size_t Length(const char16_t* text) {
    if (!text) return 0;
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

std::size_t Length(const char16_t* text, std::size_t max) {
    if (!text) return 0;
    std::size_t n = 0;
    while (n < max && text[n]) ++n;
    return n;
}

// Both bounded conversions use the platform's codec and keep the whole characters that fit.
std::size_t Utf8ToUtf16(std::string_view src, char16_t* dst, std::size_t capacity) {
    const std::u16string converted = platform::Utf8ToUtf16(src);
    std::size_t out = std::min(capacity, converted.size());
    // Never half a surrogate pair.
    if (out > 0 && out < converted.size() && converted[out - 1] >= 0xD800 && converted[out - 1] <= 0xDBFF) --out;
    if (dst) std::copy_n(converted.data(), out, dst);
    return out;
}

std::size_t Utf16ToUtf8(std::u16string_view src, char* dst, std::size_t capacity) {
    const std::string converted = platform::Utf16ToUtf8(src);
    std::size_t out = std::min(capacity, converted.size());
    // Never part of a character: back up to the start of the one that does not fit.
    if (out < converted.size())
        while (out > 0 && (static_cast<unsigned char>(converted[out]) & 0xC0) == 0x80) --out;
    if (dst) std::copy_n(converted.data(), out, dst);
    return out;
}

std::u16string ToUtf16(std::string_view src) { return platform::Utf8ToUtf16(src); }

std::string ToUtf8(std::u16string_view src) { return platform::Utf16ToUtf8(src); }

}  // namespace mlib::utf
