/*
 * Provides C-style helpers: bounded copies between UTF-16 and UTF-8 buffers, number parsing and
 * printing, hex conversion, several string hashes, buffer regrowth, the program folder, memory use
 * and an in-place integer sort. The conversions share PutWide and PutNarrow, which cut text to the
 * destination's size minus one and terminate it, and many helpers clear the destination first.
 * Sizes count characters for char16_t buffers and bytes for char buffers. Many of the names are
 * aliases that forward to one implementation.
 */
#include "mlib/MxFunctions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "mlib/MxUtf.h"
#include "platform/ProgramFolder.h"

namespace mlib {
namespace {

// Writes text into dst (count characters, already cleared), cut before the first character that
// does not fit whole so that the terminator always fits.
void PutWide(char16_t* dst, int count, std::string_view utf8) {
    if (count < 1) return;
    // Only count-1 units are written, so dst[n] stays inside the buffer; with count 4 and a
    // five-letter ASCII text, three letters are written and dst[3] is 0.
    const std::size_t n = utf::Utf8ToUtf16(utf8, dst, static_cast<std::size_t>(count) - 1);
    dst[n] = 0;
}

void PutNarrow(char* dst, int size, std::u16string_view text) {
    if (size < 1) return;
    const std::size_t n = utf::Utf16ToUtf8(text, dst, static_cast<std::size_t>(size) - 1);
    dst[n] = 0;
}

void ClearWide(char16_t* dst, int count) {
    if (count > 0) std::memset(dst, 0, static_cast<std::size_t>(count) * sizeof(char16_t));
}

void ClearNarrow(char* dst, int size) {
    if (size > 0) std::memset(dst, 0, static_cast<std::size_t>(size));
}

// The ANSI form of a wide text, cut to at most 511 bytes (a 512-byte buffer with its terminator).
std::string AnsiOf(const char16_t* text) {
    char buffer[512] = {};
    PutNarrow(buffer, sizeof buffer, text);
    return buffer;
}

// Serves ITOA, I64TOA and FTOA: snprintf makes the digits in a 512-byte buffer, and they are then
// placed in dst, cut to count-1 characters.
char16_t* PutNumber(const char* digits, char16_t* dst, int count) {
    if (!dst) return nullptr;
    ClearWide(dst, count);
    PutWide(dst, count, digits);
    return dst;
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

}  // namespace

char16_t* StrCpyT(char16_t* dst, const char16_t* src, int count) {
    if (!dst || !src) return nullptr;
    if (count < 1) return dst;
    ClearWide(dst, count);
    // The limited Length stops at count-1, so a longer source is cut and the cleared last
    // character stays the terminator; for count 4 and "hello", dst holds "hel".
    const std::size_t n = utf::Length(src, static_cast<std::size_t>(count) - 1);
    std::memcpy(dst, src, n * sizeof(char16_t));
    return dst;
}

char16_t* StrCpyW(char16_t* dst, const char16_t* src, int count) { return StrCpyT(dst, src, count); }
char16_t* t2w(char16_t* dst, const char16_t* src, int count) { return StrCpyW(dst, src, count); }
char16_t* w2t(char16_t* dst, const char16_t* src, int count) { return StrCpyW(dst, src, count); }

char16_t* StrCpyNW(char16_t* dst, const char16_t* src, int n, int count) {
    if (!dst || !src) return nullptr;
    if (count < 1) return dst;
    // The copy length is n clamped to 0..count-1: n 10 with count 4 copies at most 3, and n -2
    // copies none. memmove lets dst and src overlap, and only dst[len] is cleared, not the rest of
    // the buffer.
    const int limit = n < count - 1 ? (n < 0 ? 0 : n) : count - 1;
    const std::size_t len = utf::Length(src, static_cast<std::size_t>(limit));
    std::memmove(dst, src, len * sizeof(char16_t));
    dst[len] = 0;
    return dst;
}

char16_t* StrT2W(char16_t* dst, const char16_t* src, int count) {
    // Unlike StrCpyT, a count below 1 returns null here.
    if (!dst || !src || count < 1) return nullptr;
    return StrCpyT(dst, src, count);
}
char16_t* StrW2T(char16_t* dst, const char16_t* src, int count) { return StrT2W(dst, src, count); }

char* lstrcpyA(char* dst, const char* src, int size) {
    if (!dst || !src) return nullptr;
    if (size < 1) return dst;
    ClearNarrow(dst, size);
    // strnlen caps the copy at size-1 bytes, so the cleared last byte always terminates the text.
    const std::size_t n = strnlen(src, static_cast<std::size_t>(size) - 1);
    std::memcpy(dst, src, n);
    return dst;
}

void* Memcpy(void* dst, const void* src, unsigned int size, unsigned int n) {
    // Copies the smaller of n and size bytes; memmove allows the two ranges to overlap.
    if (dst && src) std::memmove(dst, src, n < size ? n : size);
    return dst;
}

void* a2t(void* dst, const void* src, int n) {
    if (!dst || !src) return nullptr;
    // A plain byte copy with no conversion, which the a2w, t2a and w2a names forward to. A
    // non-positive n copies nothing but still returns dst.
    if (n > 0) std::memmove(dst, src, static_cast<std::size_t>(n));
    return dst;
}
void* a2w(void* dst, const void* src, int n) { return a2t(dst, src, n); }
void* t2a(void* dst, const void* src, int n) { return a2t(dst, src, n); }
void* w2a(void* dst, const void* src, int n) { return a2t(dst, src, n); }

char16_t* ANSIToWide(char16_t* dst, const char* src, int count) {
    if (!dst || !src) return nullptr;
    ClearWide(dst, count);
    PutWide(dst, count, src);
    return dst;
}

char* WideToANSI(char* dst, const char16_t* src, int size) {
    if (!dst || !src) return nullptr;
    ClearNarrow(dst, size);
    PutNarrow(dst, size, src);
    return dst;
}

char16_t* StrA2W(char16_t* dst, const char* src, int count) {
    // A null pointer or a count below 1 gives null without touching dst.
    return dst && src && count > 0 ? ANSIToWide(dst, src, count) : nullptr;
}
char* StrW2A(char* dst, const char16_t* src, int size) {
    return dst && src && size > 0 ? WideToANSI(dst, src, size) : nullptr;
}
char16_t* StrA2T(char16_t* dst, const char* src, int count) { return StrA2W(dst, src, count); }
char* StrT2A(char* dst, const char16_t* src, int size) { return StrW2A(dst, src, size); }

char16_t* Utf8ToWide(char16_t* dst, const char* src, int count) {
    // Unlike ANSIToWide, a null argument returns dst instead of null, and dst is not cleared
    // beyond what PutWide writes.
    if (!dst || !src) return dst;
    PutWide(dst, count, src);
    return dst;
}

char* WideToUtf8(char* dst, const char16_t* src, int size) {
    if (!dst || !src) return dst;
    PutNarrow(dst, size, src);
    return dst;
}

// ANSI is UTF-8 here, so these pass the text through UTF-16 (which also replaces malformed
// sequences) and cut it to the destination.
char* Utf8ToANSI(char* dst, const char* src, int count) {
    if (!dst || !src) return nullptr;
    ClearNarrow(dst, count);
    PutNarrow(dst, count, utf::ToUtf16(src));
    return dst;
}
char* ANSIToUtf8(char* dst, const char* src, int size) { return Utf8ToANSI(dst, src, size); }
char* U82A(char* dst, const char* src, int size) { return Utf8ToANSI(dst, src, size); }
char* A2U8(char* dst, const char* src, int size) { return Utf8ToANSI(dst, src, size); }

char16_t* U82T(char16_t* dst, const char* src, int count) {
    if (!dst || !src) return nullptr;
    // A count below 1 returns dst unchanged rather than null, unlike StrA2W.
    return count > 0 ? ANSIToWide(dst, src, count) : dst;
}

char* T2U8(char* dst, const char16_t* src, int size) { return WideToANSI(dst, src, size); }

int ATOI(const char16_t* text) {
    // The text is first cut to 511 UTF-8 bytes, then parsed in base 10; parsing stops at the first
    // non-digit, so "12ab" gives 12 and a text with no leading digits gives 0.
    return text ? static_cast<int>(std::strtol(AnsiOf(text).c_str(), nullptr, 10)) : 0;
}
long long ATOI64(const char16_t* text) {
    return text ? std::strtoll(AnsiOf(text).c_str(), nullptr, 10) : 0;
}
double ATOF(const char16_t* text) { return text ? std::atof(AnsiOf(text).c_str()) : 0.0; }

// The unnamed second parameter is ignored, so the value is always written in decimal.
char16_t* ITOA(int value, int, char16_t* dst, int count) {
    char digits[512];
    std::snprintf(digits, sizeof digits, "%d", value);
    return PutNumber(digits, dst, count);
}

char16_t* I64TOA(long long value, char16_t* dst, int count) {
    char digits[512];
    std::snprintf(digits, sizeof digits, "%lld", value);
    return PutNumber(digits, dst, count);
}

char16_t* FTOA(double value, char16_t* dst, int count) {
    char digits[512];
    // %f always gives six decimals, so 1.5 is written as 1.500000.
    std::snprintf(digits, sizeof digits, "%f", value);
    return PutNumber(digits, dst, count);
}

// Accepts only digits with at most one point that is neither first nor last: "12.5" passes, while
// ".5", "5.", "1.2.3" and "-1" fail.
bool IsNumber(const char16_t* text) {
    const std::size_t n = utf::Length(text);
    if (n == 0) return false;
    bool point = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == u'.') {
            if (point || i == 0 || i == n - 1) return false;
            point = true;
        } else if (text[i] < u'0' || text[i] > u'9') {
            return false;
        }
    }
    return true;
}

int HexCharToDecimal(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    // Non-hex characters give 0, the same as '0', so HexStringToByte filters with IsHexDigit
    // first.
    return 0;
}

long long Power(int base, int exponent) {
    if (exponent == 0) return 1;
    // Negative exponents give 0, as does base 0 with a positive exponent; 0 to the power 0 gives 1
    // from the line above.
    if (exponent < 0 || base == 0) return 0;
    double result = base;
    // Multiplying in double lets the product pass the long long range without overflow, and the
    // loop stops once it is infinite. The result is then clamped: Power(2, 63) reaches 2^63 and
    // returns the long long maximum, and Power(-2, 63) returns the minimum.
    for (int i = 1; i < exponent && std::isfinite(result); ++i) result *= base;
    constexpr double kLimit = 9223372036854775807.0;  // 2^63
    if (result >= kLimit) return std::numeric_limits<long long>::max();
    if (result <= -kLimit) return std::numeric_limits<long long>::min();
    return static_cast<long long>(result);
}

long long Divide(long long a, long long b) {
    if (b == 0) return 0;
    const double quotient = static_cast<double>(a) / static_cast<double>(b);
    double whole = std::trunc(quotient);
    // Rounds half away from zero: 7/2 = 3.5 gives 4, -7/2 gives -4, 5/3 gives 2 and 4/3 gives 1.
    if (std::fabs(quotient - whole) >= 0.5) whole += quotient < 0 ? -1.0 : 1.0;
    return static_cast<long long>(whole);
}

char* ByteToHex(const unsigned char* data, unsigned int len, char* out, unsigned int size,
                bool spaced) {
    if (!data || !out) return nullptr;
    if (size > 0) std::memset(out, 0, size);
    unsigned int written = 0;
    for (unsigned int i = 0; i < len; ++i) {
        char piece[4];
        // Each byte becomes two upper-case digits, plus a trailing space when spaced; with size 8
        // and spaced output, only two bytes fit, as "01 02 ", because a third would need 9
        // characters.
        const int n = std::snprintf(piece, sizeof piece, spaced ? "%02X " : "%02X", data[i]);
        if (written + static_cast<unsigned int>(n) >= size) break;  // the terminator must fit
        std::memcpy(out + written, piece, static_cast<std::size_t>(n));
        written += static_cast<unsigned int>(n);
    }
    return out;
}

char16_t* ByteToHexString(const unsigned char* data, int len, char16_t* out, unsigned int count,
                          bool spaced) {
    if (!out) return nullptr;
    if (count > 0) std::memset(out, 0, count * sizeof(char16_t));
    if (!data || len < 1) return out;
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    unsigned int written = 0;
    for (int i = 0; i < len; ++i) {
        // Each check keeps one place for the terminator, and a space also needs room after itself;
        // with count 6 and spaced output, the bytes 0xAB and 0xCD give "AB CD" with no trailing
        // space.
        if (written + 1 >= count) break;
        out[written++] = kDigits[data[i] >> 4];
        if (written + 1 >= count) break;
        out[written++] = kDigits[data[i] & 0x0F];
        if (spaced) {
            if (written + 2 >= count) break;
            out[written++] = u' ';
        }
    }
    return out;
}

int HexStringToByte(const char16_t* hex, unsigned char* out, int len) {
    if (!out) return 0;
    if (len > 0) std::memset(out, 0, static_cast<std::size_t>(len));
    if (!hex) return 0;
    int written = 0;
    int high = -1;
    for (const char16_t* p = hex; *p && written < len; ++p) {
        // Any non-hex character, including the spaces ByteToHex writes, is skipped, so "AB CD" and
        // "ABCD" give the same two bytes.
        if (!IsHexDigit(*p)) continue;
        if (high < 0) {
            high = HexCharToDecimal(*p);
        } else {
            out[written++] = static_cast<unsigned char>((high << 4) | HexCharToDecimal(*p));
            high = -1;
        }
    }
    // A lone final digit becomes a byte of its own value, not shifted: "ABC" gives 0xAB and then
    // 0x0C. No byte is written beyond len.
    if (high >= 0 && written < len) out[written++] = static_cast<unsigned char>(high);
    return written;
}

int GetStringHashCode(const char* text) {
    if (!text) return -1;
    unsigned int h = 0;
    // Multiplies by 131 for each byte, wrapping in unsigned arithmetic; bytes are sign-extended,
    // so UTF-8 bytes above 0x7F add as negative values. Masking the top bit keeps every result
    // non-negative, so -1 comes only from null.
    for (const char* p = text; *p; ++p) h = h * 131u + static_cast<unsigned int>(static_cast<signed char>(*p));
    return static_cast<int>(h & 0x7FFFFFFFu);
}

int GetStringHashCodeT(const char16_t* text) {
    if (!text) return -1;
    // Hashes the UTF-8 form, so a wide text and its UTF-8 bytes give the same code.
    return GetStringHashCode(utf::ToUtf8(text).c_str());
}

int GetStringHashCodeA(const char* text) {
    if (!text) return -1;
    unsigned int h = 1;
    unsigned int i = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p, ++i)
        h ^= (h << 8) + ((h & 63u) + 3u * i + 4u) * *p;
    return static_cast<int>(h);
}

int GetStringHashCodeB(const char* text) {
    if (!text) return -1;
    unsigned int h = 0;
    for (const char* p = text; *p; ++p) {
        h = (h << 4) + static_cast<unsigned int>(static_cast<signed char>(*p));
        const unsigned int g = h & 0xF0000000u;
        // When any of the top four bits is set, they are folded into bits 4 to 7 and then cleared,
        // so h stays below 2^28 after each character and the result is never negative.
        if (g) h = (h ^ (g >> 24)) & ~g;
    }
    return static_cast<int>(h);
}

char* ResizeBufferA(char* p, int size) {
    if (!p || size <= 0) return p;
    // Allocates a new block, copies the old text cut to fit and frees the old block with delete[],
    // so p must come from new[] and only the returned pointer may be used afterwards. Null or a
    // non-positive size returns p unchanged.
    char* block = new char[static_cast<std::size_t>(size)];
    lstrcpyA(block, p, size);
    delete[] p;
    return block;
}

char16_t* ResizeBufferT(char16_t* p, int count) {
    if (!p || count <= 0) return p;
    char16_t* block = new char16_t[static_cast<std::size_t>(count)];
    StrCpyT(block, p, count);
    delete[] p;
    return block;
}

char16_t* ResizeBufferW(char16_t* p, int count) {
    if (!p || count <= 0) return p;
    char16_t* block = new char16_t[static_cast<std::size_t>(count)];
    StrCpyW(block, p, count);
    delete[] p;
    return block;
}

char16_t* GetCurrentPath(char16_t* buf, int count) {
    if (!buf) return nullptr;
    ClearWide(buf, count);
    // Fills buf with the program folder as UTF-16, cut to count-1 characters.
    PutWide(buf, count, platform::GetProgramFolder());
    return buf;
}

float GetMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    long long value = 0, total = -1, available = -1;
    std::string unit;
    // Each line is read as a key, a number and a unit; the MemTotal and MemAvailable values are in
    // kiB.
    while (meminfo >> key >> value >> unit) {
        if (key == "MemTotal:") total = value;
        if (key == "MemAvailable:") available = value;
    }
    // If either value is missing the answer is 0. Otherwise used memory is total minus available,
    // in MiB: 8000000 kiB total and 6000000 kiB available give about 1953.1.
    if (total < 0 || available < 0) return 0.0f;
    return static_cast<float>(total - available) / 1024.0f;  // kiB to MiB
}

// Sorts values[first..last], both ends inclusive, in ascending order in place; it always returns
// 0, and a null array does nothing.
int QuickSort(int* values, int first, int last) {
    if (!values) return 0;
    while (first < last) {
        // The pivot is a random element of the range taken by value, so swaps cannot move it out
        // from under the comparisons.
        const int pivot = values[first + std::rand() % (last - first + 1)];
        int i = first, j = last;
        while (j >= i) {
            while (values[i] < pivot && i < last) ++i;
            while (values[j] > pivot && j > first) --j;
            // When i and j cross, every element left of i is at most the pivot and every element
            // right of j is at least it.
            if (i <= j) {
                const int t = values[i];
                values[i] = values[j];
                values[j] = t;
                ++i;
                --j;
            }
        }
        // Recurses on the left part and loops on the right part by moving first to i.
        if (first < j) QuickSort(values, first, j);
        first = i;
    }
    return 0;
}

}  // namespace mlib
