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
// Text from outside the program made fit for one log line: every control character (C0, DEL, C1,
// and the line and paragraph separators U+2028 and U+2029) is written as a visible escape ("\r",
// "\n", "\t", "\x1B", "\u0085"), malformed sequences become U+FFFD, and every other character
// stays as it is, a backslash too (so the text can pass through this twice unchanged). At most
// `maxCharacters` characters of `text` are kept, whole characters only.
std::string VisibleText(std::string_view text, std::size_t maxCharacters = std::string_view::npos);

} // namespace platform
