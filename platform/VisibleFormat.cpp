#include "platform/VisibleFormat.h"

#include "platform/TextConvert.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <type_traits>

namespace platform {
namespace {

// One conversion as read from the format, with any "*" already taken from the arguments.
struct Conversion {
    std::string flags;
    int width = -1;     // none
    int precision = -1; // none
    std::string length; // "", "hh", "h", "l", "ll", "j", "z", "t", "L"
    char type = 0;
};

// The conversion as a format of its own, for snprintf.
std::string Spec(const Conversion& c)
{
    std::string spec = "%" + c.flags;
    if (c.width >= 0)
        spec += std::to_string(c.width);
    if (c.precision >= 0)
        spec += "." + std::to_string(c.precision);
    return spec + c.length + c.type;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <class T>
void AppendFormatted(std::string& out, const Conversion& conversion, T value)
{
    const std::string spec = Spec(conversion);
    char small[128];
    const int length = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (length < 0)
        return;
    if (static_cast<std::size_t>(length) < sizeof small) {
        out.append(small, static_cast<std::size_t>(length));
        return;
    }
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(large.data(), large.size(), spec.c_str(), value);
    out.append(large.data(), static_cast<std::size_t>(length));
}
#pragma GCC diagnostic pop

// Text padded to the width in characters, on the right with "-".
void AppendPadded(std::string& out, const Conversion& conversion, const std::string& text)
{
    std::size_t characters = 0;
    for (unsigned char byte : text)
        characters += (byte & 0xC0) != 0x80;
    const std::size_t width = conversion.width > 0 ? static_cast<std::size_t>(conversion.width) : 0;
    const std::string padding(width > characters ? width - characters : 0, ' ');
    const bool left = conversion.flags.find('-') != std::string::npos;
    out += left ? text + padding : padding + text;
}

// The bytes that hold the first `characters` characters of `text`, read no further than they go:
// with a precision the argument need not end within reach. A character is its lead byte and the
// continuation bytes that follow it, at most as many as the lead announces.
std::size_t BytesOfCharacters(const char* text, std::size_t characters)
{
    std::size_t at = 0;
    for (std::size_t count = 0; count < characters && text[at] != 0; ++count) {
        const auto lead = static_cast<unsigned char>(text[at++]);
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        while (more-- > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return at;
}

void AppendText(std::string& out, const Conversion& conversion, const char* text)
{
    if (!text) {
        AppendPadded(out, conversion, "(null)");
        return;
    }
    const std::size_t precision = static_cast<std::size_t>(conversion.precision);
    const std::size_t bytes = conversion.precision >= 0 ? BytesOfCharacters(text, precision) : std::strlen(text);
    AppendPadded(out, conversion,
                 VisibleText(std::string_view(text, bytes), conversion.precision >= 0 ? precision : std::string_view::npos));
}

template <class Signed, class Unsigned>
void AppendInteger(std::string& out, const Conversion& conversion, va_list& args)
{
    if (conversion.type == 'd' || conversion.type == 'i')
        AppendFormatted(out, conversion, va_arg(args, Signed));
    else
        AppendFormatted(out, conversion, va_arg(args, Unsigned));
}

// Takes the conversion's argument and appends it. False for a conversion it does not know.
bool AppendArgument(std::string& out, const Conversion& conversion, va_list& args)
{
    const std::string& length = conversion.length;
    switch (conversion.type) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
        if (length == "l")
            AppendInteger<long, unsigned long>(out, conversion, args);
        else if (length == "ll")
            AppendInteger<long long, unsigned long long>(out, conversion, args);
        else if (length == "j")
            AppendInteger<std::intmax_t, std::uintmax_t>(out, conversion, args);
        else if (length == "z")
            AppendInteger<std::make_signed_t<std::size_t>, std::size_t>(out, conversion, args);
        else if (length == "t")
            AppendInteger<std::ptrdiff_t, std::make_unsigned_t<std::ptrdiff_t>>(out, conversion, args);
        else
            AppendInteger<int, unsigned int>(out, conversion, args); // hh and h are promoted
        return true;
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (length == "L")
            AppendFormatted(out, conversion, va_arg(args, long double));
        else
            AppendFormatted(out, conversion, va_arg(args, double));
        return true;
    case 'c':
        if (length == "l") {
            AppendFormatted(out, conversion, va_arg(args, std::wint_t));
        } else {
            const char text[2] = {static_cast<char>(va_arg(args, int)), 0};
            AppendPadded(out, conversion, VisibleText(std::string_view(text, 1)));
        }
        return true;
    case 's':
        if (length == "l")
            AppendFormatted(out, conversion, va_arg(args, const wchar_t*));
        else
            AppendText(out, conversion, va_arg(args, const char*));
        return true;
    case 'p':
        AppendFormatted(out, conversion, va_arg(args, void*));
        return true;
    case 'n':
        (void)va_arg(args, void*); // writes nothing anywhere
        return true;
    case '%':
        out += '%';
        return true;
    default:
        return false;
    }
}

// Reads the conversion after a "%" at `p`, taking "*" widths and precisions from the arguments.
// Returns where the format goes on, or null when the conversion is cut off by the end.
const char* ReadConversion(const char* p, Conversion& conversion, va_list& args)
{
    while (*p && std::strchr("-+ #0'", *p))
        conversion.flags += *p++;
    if (*p == '*') {
        ++p;
        const int width = va_arg(args, int);
        if (width < 0)
            conversion.flags += '-';
        conversion.width = width < 0 ? -width : width;
    } else if (*p >= '0' && *p <= '9') {
        conversion.width = 0;
        while (*p >= '0' && *p <= '9')
            conversion.width = conversion.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
        ++p;
        conversion.precision = 0;
        if (*p == '*') {
            ++p;
            conversion.precision = va_arg(args, int); // negative: as if none was given
            if (conversion.precision < 0)
                conversion.precision = -1;
        } else {
            while (*p >= '0' && *p <= '9')
                conversion.precision = conversion.precision * 10 + (*p++ - '0');
        }
    }
    for (const char* modifier : {"hh", "ll", "h", "l", "j", "z", "t", "L"}) {
        const std::size_t size = std::strlen(modifier);
        if (std::strncmp(p, modifier, size) == 0) {
            conversion.length = modifier;
            p += size;
            break;
        }
    }
    if (!*p)
        return nullptr;
    conversion.type = *p++;
    return p;
}

} // namespace

std::string FormatVisibleV(const char* format, va_list args)
{
    std::string out;
    if (!format)
        return out;
    va_list copy;
    va_copy(copy, args);
    for (const char* p = format; *p;) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            const std::size_t size = next ? static_cast<std::size_t>(next - p) : std::strlen(p);
            out.append(p, size);
            p += size;
            continue;
        }
        Conversion conversion;
        p = ReadConversion(p + 1, conversion, copy);
        if (!p || !AppendArgument(out, conversion, copy))
            break;
    }
    va_end(copy);
    return out;
}

std::string FormatVisible(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatVisibleV(format, args);
    va_end(args);
    return text;
}

} // namespace platform
