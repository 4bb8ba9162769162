#pragma once
// printf-style formatting for log lines. The format is the program's own text and keeps its bytes
// (a line may end in its own "\n"); every %s and %c argument may come from outside (a peer's
// stanza, a page, a file name, a server's answer) and is written with its control characters made
// visible (VisibleText), so that a log call never writes more lines than its format has. A %s
// precision counts whole characters, never cutting one.
#include <cstdarg>
#include <string>

namespace platform {

// As vsnprintf, with the arguments made visible as above. Supports the C99 conversions with flags,
// width and precision (also "*"), and the length modifiers hh, h, l, ll, j, z, t and L; %n writes
// nothing and a conversion it does not know ends the text there.
std::string FormatVisibleV(const char* format, va_list args);
std::string FormatVisible(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace platform
