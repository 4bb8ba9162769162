#pragma once
// Percent-encoding of query values: every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~) becomes
// "%XX", so a value can neither add parameters ("&", "=") nor break the request line (space, CR, LF).
// Text is UTF-8 and is encoded byte by byte.
#include <string>
#include <string_view>

std::string PercentEncode(std::string_view value);
