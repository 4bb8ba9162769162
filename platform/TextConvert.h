#pragma once
// Standard UTF-8 <-> UTF-16 conversion: characters above U+FFFF are 4-byte sequences and surrogate
// pairs; malformed input (bad lead or continuation bytes, overlong forms, encoded surrogates, values
// above U+10FFFF, unpaired surrogates, sequences cut by the end) becomes U+FFFD; nothing is read past
// the end of the input.
#include <string>
#include <string_view>

namespace platform {

std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// Replaces every malformed sequence of `text` by U+FFFD (the result is valid UTF-8).
std::string SanitizeUtf8(std::string_view text);

} // namespace platform
