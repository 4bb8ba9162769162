#pragma once
// UTF-8 / UTF-16 transcoding used inside mlib (not exported; the exported conversions are in
// MxFunctions.h). Decoding follows the standard: malformed input becomes U+FFFD (one per maximal
// ill-formed subpart), characters above U+FFFF take four UTF-8 bytes or a surrogate pair, and no
// function reads past the length it is given.
#include <cstddef>
#include <string>
#include <string_view>

namespace mlib::utf {

constexpr char32_t kReplacement = 0xFFFD;

// Length of a NUL-terminated UTF-16 text; 0 for NULL.
std::size_t Length(const char16_t* text);
// The same, looking at no more than max units.
std::size_t Length(const char16_t* text, std::size_t max);

// Converts as many whole characters as fit into capacity units (no terminator written).
// Returns the number of units written. dst may be NULL to count only.
std::size_t Utf8ToUtf16(std::string_view src, char16_t* dst, std::size_t capacity);
// Converts as many whole characters as fit into capacity bytes (no terminator written).
std::size_t Utf16ToUtf8(std::u16string_view src, char* dst, std::size_t capacity);

std::u16string ToUtf16(std::string_view src);
std::string ToUtf8(std::u16string_view src);

}  // namespace mlib::utf
