/*
 * Implements String over a zero-filled UTF-16 block from the C heap whose size, terminator slot
 * included, is the capacity field; the length is found by scanning for the first zero within it.
 * Most constructors and every reallocating path go through adopt, which allocates an exact copy
 * before freeing the old buffers, and through assign, which reuses the block when it is big
 * enough. Text is zero-cleared rather than shrunk, so a String keeps its capacity until a call
 * reallocates. toAnsi rebuilds the UTF-8 side buffer on every call, and the number readers parse a
 * UTF-8 copy capped at 511 bytes.
 */
#include "mlib/MxString.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "mlib/MxException.h"
#include "mlib/MxUtf.h"

namespace mlib {
namespace {

// Both buffers of a String come from the C heap (calloc, realloc, free) and nowhere else.
char16_t* NewWide(std::size_t characters) {
    // calloc zero-fills, so every fresh block is already terminated; a zero request is raised to 1
    // so that a null result can only mean failure.
    auto* block = static_cast<char16_t*>(std::calloc(characters ? characters : 1, sizeof(char16_t)));
    if (!block) throw std::bad_alloc();
    return block;
}

char* NewNarrow(std::size_t bytes) {
    auto* block = static_cast<char*>(std::calloc(bytes ? bytes : 1, 1));
    if (!block) throw std::bad_alloc();
    return block;
}

std::u16string Widen(const char* text) { return text ? utf::ToUtf16(text) : std::u16string(); }

std::u16string NumberText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Output longer than 511 bytes is cut by vsnprintf before widening.
std::u16string NumberText(const char* format, ...) {
    char digits[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(digits, sizeof digits, format, args);
    va_end(args);
    return utf::ToUtf16(digits);
}

}  // namespace

// An empty text leaves the String null rather than giving it a buffer.
String::String(const char16_t* text) {
    const std::size_t n = utf::Length(text);
    if (n) adopt(text, static_cast<unsigned int>(n));
}

String::String(const char* text) {
    if (text && *text) {
        const std::u16string wide = utf::ToUtf16(text);
        adopt(wide.c_str(), static_cast<unsigned int>(wide.size()));
    }
}

String::String(const unsigned char* text) : String(reinterpret_cast<const char*>(text)) {}

// A buffered empty String copies to a one-slot buffer, so it stays empty rather than null; the
// side buffer is never copied.
String::String(const String& other) {
    if (other.m_text) adopt(other.m_text, other.GetLength());
}

String::String(const std::string& text) { *this = text; }

String::String(int value) { Format(u"%d", value); }

String::String(unsigned int value) { Format(u"%u", value); }

String::String(long long value) {
    const std::u16string text = NumberText("%lld", value);
    adopt(text.c_str(), static_cast<unsigned int>(text.size()));
}

String::String(unsigned long long value) {
    const std::u16string text = NumberText("%llu", value);
    adopt(text.c_str(), static_cast<unsigned int>(text.size()));
}

// Trace for 3.14159 with digits 2: "%f" gives "3.141590", point is 1, decimals 6, cut is 4, so
// index 4 onward is zeroed and the text reads "3.14"; with digits 0 the cut lands on the point,
// giving "3".
String::String(double value, int digits) {
    Format(u"%f", value);
    if (digits < 0) return;
    const int point = FindLast(u'.');
    if (point < 0) return;
    const int decimals = static_cast<int>(GetLength()) - point - 1;
    if (digits > decimals) digits = decimals;
    const unsigned int cut = static_cast<unsigned int>(digits > 0 ? point + 1 + digits : point);
    // Zeroing runs to the capacity so the length scan stops at the cut; the capacity itself is
    // unchanged.
    for (unsigned int i = cut; i < m_capacity; ++i) m_text[i] = 0;
}

String::String(float value, int digits) : String(static_cast<double>(value), digits) {}

String::~String() { freeAll(); }

void String::ReleaseBuffer() { freeAll(); }

void String::freeAll() {
    std::free(m_text);
    std::free(m_ansi);
    m_text = nullptr;
    m_ansi = nullptr;
    m_capacity = 0;
}

// The new block is made before the old buffers are freed, so text may point into this String and a
// failed allocation leaves it unchanged.
void String::adopt(const char16_t* text, unsigned int n) {
    char16_t* block = NewWide(static_cast<std::size_t>(n) + 1);
    if (n) std::memcpy(block, text, n * sizeof(char16_t));
    freeAll();
    m_text = block;
    m_capacity = n + 1;
}

void String::assign(const char16_t* text) {
    // A null text clears the existing buffer but keeps it, so a buffered String becomes empty, not
    // null.
    if (!text) {
        if (m_text) std::memset(m_text, 0, m_capacity * sizeof(char16_t));
        return;
    }
    // The text may lie inside our own buffer; take a copy before clearing it.
    if (m_text && text >= m_text && text < m_text + m_capacity) {
        // The length scan is bounded by what is left of the buffer after text.
        const std::u16string copy(text, utf::Length(text, m_capacity - (text - m_text)));
        assign(copy.c_str());
        return;
    }
    const std::size_t n = utf::Length(text);
    // Reuse needs capacity strictly above the length to keep a terminator slot: capacity 6 holds
    // up to 5 characters. The old tail is cleared first so the length scan stops at n; the side
    // buffer is left as it is.
    if (m_capacity > n) {
        std::memset(m_text, 0, m_capacity * sizeof(char16_t));
        std::memcpy(m_text, text, n * sizeof(char16_t));
    } else if (m_capacity == 0 && n == 0) {
        // stays null
    } else {
        // Otherwise the buffer is replaced by an exact-size copy, for example capacity 3 and
        // length 3.
        adopt(text, static_cast<unsigned int>(n));
    }
}

String& String::operator=(const char16_t* text) {
    assign(text);
    return *this;
}

String& String::operator=(const String& other) {
    // A null other goes through the null branch of assign and only clears this buffer.
    if (this != &other) assign(other.m_text);
    return *this;
}

String& String::operator=(const char* text) {
    // Widening first through a temporary means a null or empty narrow text clears the buffer the
    // same way a null wide text does.
    const String converted(text);
    assign(converted.m_text);
    return *this;
}

String& String::operator=(const std::string& text) { return *this = text.c_str(); }

String& String::operator=(char16_t c) {
    const char16_t text[2] = {c, 0};
    assign(text);
    return *this;
}

String& String::operator=(int value) { return Format(u"%d", value); }

String& String::operator=(unsigned int value) { return Format(u"%u", value); }

String& String::operator=(double value) { return Format(u"%f", value); }

String String::operator+(const char16_t* text) const {
    if (!text) return *this;
    // Joining two empty texts produces a null String, since the constructor keeps empty text null.
    std::u16string joined(m_text ? m_text : u"", GetLength());
    joined += text;
    return String(joined.c_str());
}

String String::operator+(const char* text) const {
    if (!text) return *this;
    return *this + Widen(text).c_str();
}

String String::operator+(const String& other) const { return *this + other.m_text; }

String String::operator+(const std::string& text) const { return *this + text.c_str(); }

String String::operator+(char16_t c) const {
    const char16_t text[2] = {c, 0};
    return *this + text;
}

String& String::operator+=(const char16_t* text) {
    if (!text) return *this;
    const unsigned int length = GetLength();
    const std::size_t n = utf::Length(text);
    // In-place append needs one slot left for the terminator: capacity 10 with length 4 takes up
    // to 5 more characters. memmove allows text that lies inside this buffer.
    if (n < m_capacity - length) {
        std::memmove(m_text + length, text, n * sizeof(char16_t));
        m_text[length + n] = 0;
    } else {
        // The joined copy is built before freeing, then its buffer is taken over, so no second
        // copy is made; the side buffer is dropped by freeAll.
        String rebuilt = *this + text;
        freeAll();
        if (rebuilt.m_text) {
            m_text = rebuilt.m_text;
            m_capacity = rebuilt.m_capacity;
            rebuilt.m_text = nullptr;
            rebuilt.m_capacity = 0;
        }
    }
    return *this;
}

String& String::operator+=(const char* text) {
    if (!text) return *this;
    return *this += Widen(text).c_str();
}

String& String::operator+=(const String& other) {
    if (!other.m_text) return *this;
    const std::u16string copy(other.m_text, other.GetLength());  // other may be this String
    return *this += copy.c_str();
}

String& String::operator+=(const std::string& text) { return *this += text.c_str(); }

String& String::operator+=(char16_t c) {
    const char16_t text[2] = {c, 0};
    return *this += text;
}

void String::AppendNewLineAtBack() { *this += u"\r\n"; }

void String::AppendNewLineAtFront() { *this = String(u"\r\n") + *this; }

int String::Compare(const char16_t* text) const {
    if (!m_text || !text) return -1;
    const std::size_t a = GetLength(), b = utf::Length(text);
    if (a != b) return a < b ? -1 : 1;
    for (std::size_t i = 0; i < a; ++i)
        if (m_text[i] != text[i]) return m_text[i] < text[i] ? -1 : 1;
    return 0;
}

int String::Compare(const String& other) const { return Compare(other.m_text); }

int String::CompareNoCase(const char16_t* text) const {
    if (!m_text || !text) return -1;
    const std::size_t a = GetLength(), b = utf::Length(text);
    if (a != b) return a < b ? -1 : 1;
    for (std::size_t i = 0; i < a; ++i)
        if (const int c = CompareCharNoCase(m_text[i], text[i])) return c;
    return 0;
}

int String::CompareNoCase(const String& other) const { return CompareNoCase(other.m_text); }

int String::CompareCharNoCase(char16_t a, char16_t b) {
    const int difference = static_cast<int>(a) - static_cast<int>(b);
    // The comparison reports equal for any two units exactly 32 apart, as with 'a' (97) and 'A'
    // (65).
    if (difference == 0 || difference == 32 || difference == -32) return 0;
    return difference < 0 ? -1 : 1;
}

int String::CompareCharNoCase(char a, char b) {
    // Both bytes go through signed char, so bytes above 127 count as negative, for example 0xE9 as
    // -23.
    const int difference = static_cast<int>(static_cast<signed char>(a)) - static_cast<signed char>(b);
    if (difference == 0 || difference == 32 || difference == -32) return 0;
    return difference < 0 ? -1 : 1;
}

unsigned int String::GetLength() const {
    // The length is recounted by a scan on every call, never cached.
    return static_cast<unsigned int>(utf::Length(m_text, m_capacity));
}

char16_t& String::operator[](unsigned int index) {
    if (!m_text || index >= getSize())
        throw MxBaseException(-4, 3, u"Call Stack: String::[]; Location: \"if(uIndex>=getSize())\"");
    return m_text[index];
}

char16_t String::GetAt(int index) const {
    const auto i = static_cast<unsigned int>(index);
    // The last slot is excluded and a negative index turns into a huge unsigned value, so both
    // give 0: with capacity 6 only indices 0 to 4 are read.
    return m_capacity > 0 && i < m_capacity - 1 ? m_text[i] : char16_t(0);
}

void String::SetAt(int index, char16_t c) {
    const auto i = static_cast<unsigned int>(index);
    // Out-of-range writes are ignored; writing 0 shortens the text.
    if (m_capacity > 0 && i < m_capacity - 1) m_text[i] = c;
}

// The old text and side buffer are dropped; the caller gets n zeroed characters plus a terminator.
char16_t* String::AllocBuffer(unsigned int n) {
    char16_t* block = NewWide(static_cast<std::size_t>(n) + 1);
    freeAll();
    m_text = block;
    m_capacity = n + 1;
    return m_text;
}

// Up to n characters of the old text are kept, so "hello" resized to 3 reads "hel"; unlike
// AllocBuffer, the side buffer stays.
char16_t* String::ResizeBuffer(unsigned int n) {
    if (!m_text) return AllocBuffer(n);
    char16_t* block = NewWide(static_cast<std::size_t>(n) + 1);
    const unsigned int length = GetLength();
    std::memcpy(block, m_text, (length < n ? length : n) * sizeof(char16_t));
    std::free(m_text);
    m_text = block;
    m_capacity = n + 1;
    return m_text;
}

// The capacity is kept; only the characters are cleared.
void String::ResetBuffer() {
    if (m_text) std::memset(m_text, 0, m_capacity * sizeof(char16_t));
}

char* String::toAnsi() const {
    if (!m_text) return nullptr;
    // Each call frees and rebuilds the side buffer, so earlier returned pointers no longer hold.
    std::free(m_ansi);
    m_ansi = nullptr;
    const unsigned int length = GetLength();
    // UTF-8 takes up to three bytes per UTF-16 unit.
    const std::size_t size = static_cast<std::size_t>(length) * 3 + 1;
    m_ansi = NewNarrow(size);
    // Writing at most size - 1 bytes leaves the last byte as the terminator from calloc.
    utf::Utf16ToUtf8(std::u16string_view(m_text, length), m_ansi, size - 1);
    return m_ansi;
}

String::operator std::string() const {
    const char* text = toAnsi();
    return text ? std::string(text) : std::string();
}

unsigned int String::GetAnsiLength() const {
    if (!m_text) return 0;
    // The cached side buffer is measured when one exists; otherwise it is built first.
    if (m_ansi) return static_cast<unsigned int>(std::strlen(m_ansi));
    return static_cast<unsigned int>(std::strlen(toAnsi()));
}

namespace {

// The narrow form cut to 511 bytes, as read by the number conversions.
std::string NumberSource(const char16_t* text, unsigned int length) {
    // Zero-initialised, so the copy capped at 511 bytes is always terminated.
    char buffer[String::BufferSize] = {};
    utf::Utf16ToUtf8(std::u16string_view(text, length), buffer, sizeof buffer - 1);
    return buffer;
}

}  // namespace

int String::toInt() const {
    if (!m_text) return 0;
    // strtol skips leading spaces and stops at the first non-digit, so "42abc" gives 42 and text
    // with no digits gives 0; the long result is then narrowed to int.
    return static_cast<int>(std::strtol(NumberSource(m_text, GetLength()).c_str(), nullptr, 10));
}

long long String::toInt64() const {
    if (!m_text) return 0;
    return std::strtoll(NumberSource(m_text, GetLength()).c_str(), nullptr, 10);
}

double String::toDouble() const {
    if (!m_text) return 0.0;
    return std::atof(NumberSource(m_text, GetLength()).c_str());
}

String String::FromUtf8(const unsigned char* text, unsigned int len) {
    if (!text) return String();
    const char* narrow = reinterpret_cast<const char*>(text);
    // The text ends at the first zero byte or after len bytes, whichever comes first.
    const std::u16string wide = utf::ToUtf16(std::string_view(narrow, strnlen(narrow, len)));
    return String(wide.c_str());
}

String String::FromUtf8(const char* text) {
    if (!text) return String();
    return FromUtf8(reinterpret_cast<const unsigned char*>(text),
                    static_cast<unsigned int>(std::strlen(text)));
}

Byte String::ToUtf8(const String& text) {
    Byte ansi;
    if (const char* narrow = text.toAnsi()) ansi.SetData(narrow);
    return ansi.AnsiToUtf8();
}

String& String::Format(const char16_t* format, ...) {
    if (!format) return *this;
    const std::u16string pattern(format);  // the format may lie in our own buffer
    // The working capacity starts at the pattern length plus 512.
    const std::size_t start = pattern.size() + BufferSize;
    std::size_t room = start;  // the working capacity W, terminator not counted
    std::u16string out;
    auto put = [&](std::u16string_view piece) {
        // Growth only changes this capacity figure. With start 522, an output of 520 and a
        // 5-character piece, 2 units are free, so room becomes 5 + 1044 = 1049.
        if (room - out.size() < piece.size()) room = piece.size() + 2 * room;
        out += piece;
    };

    va_list args;
    va_start(args, format);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        const char16_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
        // A percent sign not followed by one of the eight letters is copied as is, so "%q" stays
        // "%q".
        if (c != u'%' || !next || std::u16string_view(u"duxXftcs").find(next) == std::u16string_view::npos) {
            put(std::u16string_view(&c, 1));
            continue;
        }
        ++i;
        switch (next) {
        case u'd': put(NumberText("%d", va_arg(args, int))); break;
        case u'u': put(NumberText("%u", va_arg(args, unsigned int))); break;
        // Only the low byte is printed: 0x1234 becomes "34".
        case u'x': put(NumberText("%x", va_arg(args, int) & 0xFF)); break;
        case u'X': put(NumberText("%X", va_arg(args, int) & 0xFF)); break;
        case u'f':
        case u't': put(NumberText("%f", va_arg(args, double))); break;
        case u'c': {
            // The low byte is sign-extended on its way to UTF-16, so 0xE9 becomes -23 and then the
            // unit 0xFFE9.
            const auto low = static_cast<signed char>(va_arg(args, int) & 0xFF);
            const auto unit = static_cast<char16_t>(static_cast<short>(low));
            put(std::u16string_view(&unit, 1));
            break;
        }
        case u's':
            if (const char16_t* text = va_arg(args, const char16_t*)) put(text);
            break;
        }
    }
    va_end(args);

    if (room == start && m_capacity > start) {  // the old block also keeps room for the terminator
        std::memset(m_text, 0, m_capacity * sizeof(char16_t));
    } else {
        // A fresh block of W + 1 characters; the side buffer stays.
        char16_t* block = NewWide(room + 1);
        std::free(m_text);
        m_text = block;
        m_capacity = static_cast<unsigned int>(room + 1);
    }
    // Both paths leave a zeroed block bigger than the output, which supplies the terminator.
    std::memcpy(m_text, out.data(), out.size() * sizeof(char16_t));
    return *this;
}

}  // namespace mlib
