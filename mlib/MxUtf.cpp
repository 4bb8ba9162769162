#include "mlib/MxUtf.h"

namespace mlib::utf {
namespace {

// Decodes one character starting at s[0] (n > 0 bytes available); sets used to the bytes consumed.
char32_t DecodeOne(const unsigned char* s, std::size_t n, std::size_t& used) {
    const unsigned char lead = s[0];
    used = 1;
    if (lead < 0x80) return lead;
    int need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return kReplacement;
    }
    for (int i = 1; i <= need; ++i) {
        if (static_cast<std::size_t>(i) >= n) return kReplacement;  // truncated at the end
        const unsigned char c = s[i];
        const unsigned char min = i == 1 ? lo : 0x80;
        const unsigned char max = i == 1 ? hi : 0xBF;
        if (c < min || c > max) return kReplacement;  // the bytes so far form one bad subpart
        cp = (cp << 6) | (c & 0x3F);
        used = static_cast<std::size_t>(i) + 1;
    }
    return cp;
}

// Decodes one character of UTF-16; unpaired surrogates become U+FFFD.
char32_t DecodeOne(const char16_t* s, std::size_t n, std::size_t& used) {
    used = 1;
    const char16_t u = s[0];
    if (u >= 0xD800 && u <= 0xDBFF) {
        if (n > 1 && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            used = 2;
            return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[1] - 0xDC00);
        }
        return kReplacement;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return kReplacement;
    return u;
}

}  // namespace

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

std::size_t Utf8ToUtf16(std::string_view src, char16_t* dst, std::size_t capacity) {
    const auto* s = reinterpret_cast<const unsigned char*>(src.data());
    std::size_t i = 0, out = 0;
    while (i < src.size()) {
        std::size_t used = 0;
        const char32_t cp = DecodeOne(s + i, src.size() - i, used);
        const std::size_t units = cp > 0xFFFF ? 2 : 1;
        if (out + units > capacity) break;
        if (dst) {
            if (units == 2) {
                dst[out] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                dst[out + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                dst[out] = static_cast<char16_t>(cp);
            }
        }
        out += units;
        i += used;
    }
    return out;
}

std::size_t Utf16ToUtf8(std::u16string_view src, char* dst, std::size_t capacity) {
    std::size_t i = 0, out = 0;
    while (i < src.size()) {
        std::size_t used = 0;
        const char32_t cp = DecodeOne(src.data() + i, src.size() - i, used);
        unsigned char bytes[4];
        std::size_t n;
        if (cp < 0x80) {
            bytes[0] = static_cast<unsigned char>(cp);
            n = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        if (out + n > capacity) break;
        if (dst)
            for (std::size_t k = 0; k < n; ++k) dst[out + k] = static_cast<char>(bytes[k]);
        out += n;
        i += used;
    }
    return out;
}

std::u16string ToUtf16(std::string_view src) {
    std::u16string out(src.size(), u'\0');  // never more units than bytes
    out.resize(Utf8ToUtf16(src, out.data(), out.size()));
    return out;
}

std::string ToUtf8(std::u16string_view src) {
    std::string out(src.size() * 3, '\0');  // never more than three bytes per unit
    out.resize(Utf16ToUtf8(src, out.data(), out.size()));
    return out;
}

}  // namespace mlib::utf
