#pragma once
// Texts crossing the bridge must be valid UTF-8 (D-Bus and GVariant refuse anything else): broken
// sequences become U+FFFD. Header-only: the web-process extension uses it too.
#include <glib.h>

#include <string>
#include <string_view>

namespace melno::web {

inline std::string ValidUtf8(std::string_view text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return std::string(text);
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result = valid;
    g_free(valid);
    return result;
}

} // namespace melno::web
