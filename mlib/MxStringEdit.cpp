// mlib::String: search, substrings, editing, number bases and hex dumps.
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>
#include <string>

#include "mlib/MxFunctions.h"
#include "mlib/MxString.h"
#include "mlib/MxUtf.h"

namespace mlib {
namespace {

// Adds 32 only to the units A to Z, so 'Q' (81) becomes 'q' (113). Every other unit, non-ASCII
// letters included, comes back unchanged. EndWith compares through it when case is ignored.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Builds the String through c_str, so the text stops at the first zero unit. An empty text gives
// what String(u"") gives, which the tests show to be a null String.
String FromUnits(const std::u16string& text) { return String(text.c_str()); }

}  // namespace

// Knuth-Morris-Pratt failure table: entry 0 is -1.
int* String::getNextArray(const char16_t* pattern, int length) {
    // At least one slot is allocated so that next[0] can be written even for a zero length. The
    // caller owns the array and must free it with delete[], as findIndex does through
    // unique_ptr<int[]>.
    int* next = new int[static_cast<std::size_t>(length > 0 ? length : 1)];
    next[0] = -1;
    int i = -1, j = 0;
    // next[j] is the length of the longest proper prefix of pattern[0..j) that is also its suffix.
    // For "aaab" the loop fills [-1, 0, 1, 2].
    while (j < length - 1) {
        if (i == -1 || pattern[j] == pattern[i]) {
            ++i;
            ++j;
            next[j] = i;
        } else {
            // On a mismatch the candidate prefix falls back to the next shorter border instead of
            // starting over, which keeps the build linear in the pattern length.
            i = next[i];
        }
    }
    return next;
}

// Returns the first match at or after unit index from, or -1. A null text or pattern gives -1, and
// so does a from past the length. An empty pattern matches at from itself, so a from equal to the
// length returns the length.
int String::findIndex(const char16_t* pattern, unsigned int from) const {
    if (!m_text || !pattern) return -1;
    const int n = static_cast<int>(GetLength());
    const int m = static_cast<int>(utf::Length(pattern));
    if (static_cast<int>(from) > n) return -1;
    if (m == 0) return static_cast<int>(from);
    std::unique_ptr<int[]> next(getNextArray(pattern, m));
    int i = static_cast<int>(from), j = 0;
    while (i < n && j < m) {
        // j is -1 only after a mismatch at pattern[0]; moving both on then advances the text by
        // one and resets j to 0.
        if (j == -1 || m_text[i] == pattern[j]) {
            ++i;
            ++j;
        } else {
            // The text index never moves back; only the pattern position falls to next[j].
            // Searching "aabaabaaab" for "aaab", the 'b' at index 2 fails against pattern[2], and
            // j drops through 1 and 0 to -1 while i stays at 2.
            j = next[j];
        }
    }
    // On a full match i has just passed the last matched unit, so the occurrence starts at i - m.
    return j == m ? i - m : -1;
}

// The pointer points into this String's own buffer and stays valid only while that buffer is
// unchanged. An empty pattern yields the start of the text.
const char16_t* String::Find(const char16_t* pattern) const {
    const int index = findIndex(pattern, 0);
    return index < 0 ? nullptr : m_text + index;
}

int String::IndexOf(const char16_t* pattern) const { return findIndex(pattern, 0); }

// Passes the other String's raw buffer, so a null pattern String gives -1 through findIndex's null
// check.
int String::IndexOf(const String& pattern) const { return findIndex(pattern.m_text, 0); }

// A null String has length 0, so the loop never runs and -1 is returned.
int String::Find(char16_t c) const {
    const unsigned int n = GetLength();
    for (unsigned int i = 0; i < n; ++i)
        if (m_text[i] == c) return static_cast<int>(i);
    return -1;
}

int String::FindLast(char16_t c) const {
    // i-- > 0 tests before decrementing, so the scan covers length - 1 down to 0 without unsigned
    // wraparound.
    for (unsigned int i = GetLength(); i-- > 0;)
        if (m_text[i] == c) return static_cast<int>(i);
    return -1;
}

// Every position holding the pattern's last unit is tried as the end of an occurrence, from the
// end of the text; an empty pattern is found at the end.
const char16_t* String::FindLast(const char16_t* pattern) const {
    if (!m_text || !pattern) return nullptr;
    const std::size_t n = GetLength(), m = utf::Length(pattern);
    if (m == 0) return m_text + n;
    if (m > n) return nullptr;
    // end-- > m - 1 stops after end reaches m - 1, the lowest index at which an occurrence can
    // still end. For "ab" in "abab", end 3 matches, giving index 2.
    for (std::size_t end = n; end-- > m - 1;) {
        if (m_text[end] != pattern[m - 1]) continue;
        std::size_t k = 1;
        while (k < m && m_text[end - k] == pattern[m - 1 - k]) ++k;
        // end indexes the occurrence's last unit, so its first unit is at end + 1 - m.
        if (k == m) return m_text + end + 1 - m;
    }
    return nullptr;
}

int String::IndexOfLast(const char16_t* pattern) const {
    const char16_t* found = FindLast(pattern);
    return found ? static_cast<int>(found - m_text) : -1;
}

int String::IndexOfLast(const String& pattern) const { return IndexOfLast(pattern.m_text); }

// Copies from the first match to the end of the text: "," in "a,b,c" gives ",b,c". No match gives
// a null String.
String String::Find(const String& pattern) const {
    const char16_t* found = Find(pattern.m_text);
    return found ? String(found) : String();
}

String String::FindLast(const String& pattern) const {
    const char16_t* found = FindLast(pattern.m_text);
    return found ? String(found) : String();
}

int String::GetCountOfSubString(const char16_t* pattern) const {
    const std::size_t m = utf::Length(pattern);
    if (!m_text || m == 0) return 0;
    int count = 0;
    // Each search restarts just past the previous match, so occurrences never overlap: "aaaa"
    // holds "aa" twice, at 0 and 2.
    for (int at = findIndex(pattern, 0); at >= 0; at = findIndex(pattern, static_cast<unsigned int>(at + m)))
        ++count;
    return count;
}

int String::GetCountOfSubString(const String& pattern) const { return GetCountOfSubString(pattern.m_text); }

// An empty pattern has no numbered occurrences.
int String::IndexOfSubString(const char16_t* pattern, int n) const {
    const std::size_t m = utf::Length(pattern);
    if (!m_text || m == 0) return -1;
    // n counts from 0, and the loop jumps past n earlier matches. A negative n skips the loop and
    // gives the first match. In "a,b,c", n of -3 or 0 gives 1, n of 1 gives 3 and n of 2 gives -1.
    int at = findIndex(pattern, 0);
    for (int k = 0; k < n && at >= 0; ++k) at = findIndex(pattern, static_cast<unsigned int>(at + m));
    return at;
}

int String::IndexOfSubString(const String& pattern, int n) const {
    return IndexOfSubString(pattern.m_text, n);
}

String String::Left(unsigned int n) const {
    String result;
    if (!m_text) return result;
    const unsigned int length = GetLength();
    const unsigned int m = n < length ? n : length;
    // The result gets a buffer even when m is 0, so Left(0) is empty but not null, unlike
    // Right(0).
    std::memcpy(result.AllocBuffer(m), m_text, m * sizeof(char16_t));
    return result;
}

String String::Right(unsigned int n) const {
    if (!m_text) return String();
    const unsigned int length = GetLength();
    const unsigned int m = n < length ? n : length;
    // Copies from index length - m up to the terminator; an m of 0 gives a null String rather than
    // an empty one.
    return m ? String(m_text + length - m) : String();
}

// Both bounds are inclusive. A negative first becomes 0, and a negative or too-large last becomes
// the final index, so on "abcdef" (1, -1) gives "bcdef" and (4, 100) gives "ef".
String String::GetSubString(int first, int last) const {
    if (!m_text) return String();
    const int length = static_cast<int>(GetLength());
    if (first < 0) first = 0;
    if (last < 0 || last >= length) last = length - 1;
    // An inverted range, or a start at or past the end, yields a null String.
    if (last < first || first >= length) return String();
    return FromUnits(std::u16string(m_text + first, static_cast<std::size_t>(last - first + 1)));
}

// Fields are numbered from 0. With first equal to last the result is that field; with first below
// last it runs from field first + 1 to field last, separators included. A field number past the
// separators present gives a null String.
String String::GetSubStringBySplit(const char16_t* separator, int first, int last) const {
    const int separatorLength = static_cast<int>(utf::Length(separator));
    if (!m_text || separatorLength == 0 || last < first) return String();
    const int count = GetCountOfSubString(separator);
    int c = first < 0 ? 0 : first;
    // c names the separator after which the result starts. For a single field that is the
    // separator before it, so field 0 gets -1 and starts at index 0.
    if (c == last) c = last - 1;
    // count separators make count + 1 fields, numbered 0 to count, so a c of count or more has no
    // separator to start after.
    if (c >= count) return String();
    // On "a,b,c" with (1, 1), c is 0, so start is separator 0's index 1 plus 1, giving 2. End is
    // separator 1 at 3, so the result is "b".
    const int start = c < 0 ? 0 : IndexOfSubString(separator, c) + separatorLength;
    // A last at or past count runs to the end of the text, so (0, 2) on "a,b,c" gives "b,c".
    const int end = last >= count ? static_cast<int>(GetLength()) : IndexOfSubString(separator, last);
    if (end < start) return String();
    if (end == start) {  // an empty field: an empty String holding a buffer
        String empty;
        empty.AllocBuffer(0);
        return empty;
    }
    return GetSubString(start, end - 1);
}

bool String::ReplaceFirst(const char16_t* oldText, const char16_t* newText) {
    if (!m_text || !oldText || !newText) return false;
    const int at = findIndex(oldText, 0);
    if (at < 0) return false;
    // The edit is made on a std::u16string copy, and the result is handed to adopt together with
    // its length.
    std::u16string result(m_text, GetLength());
    // An empty oldText is found at 0 and replaces nothing, so newText is inserted at the front.
    result.replace(static_cast<std::size_t>(at), utf::Length(oldText), newText);
    adopt(result.c_str(), static_cast<unsigned int>(result.size()));
    return true;
}

// A single pass, so a new text that contains the old one (or an empty old text, which inserts the
// new text once at the start) cannot make it run forever.
void String::Replace(const char16_t* oldText, const char16_t* newText) {
    if (!m_text || !oldText || !newText) return;
    const std::size_t m = utf::Length(oldText);
    // An empty pattern, which findIndex matches at every start, is handled as a single insert at
    // index 0.
    if (m == 0) {
        ReplaceFirst(oldText, newText);
        return;
    }
    const std::u16string_view replacement(newText);
    std::u16string result;
    unsigned int from = 0;
    bool replaced = false;
    // from always sits just past the last match, so matches never overlap and inserted text is
    // never rescanned: "a" to "aa" on "aaa" gives "aaaaaa".
    for (int at = findIndex(oldText, 0); at >= 0; at = findIndex(oldText, from)) {
        // Copies the untouched stretch between the previous match and this one.
        result.append(m_text + from, static_cast<std::size_t>(at) - from);
        result += replacement;
        from = static_cast<unsigned int>(at + m);
        replaced = true;
    }
    // With no match the text and its buffer are left as they were.
    if (!replaced) return;
    result.append(m_text + from, GetLength() - from);
    adopt(result.c_str(), static_cast<unsigned int>(result.size()));
}

// Only ASCII a to z move, by 32; other units, Chinese characters included, stay.
void String::MakeUpper() {
    const unsigned int n = GetLength();
    for (unsigned int i = 0; i < n; ++i)
        if (m_text[i] >= u'a' && m_text[i] <= u'z') m_text[i] = static_cast<char16_t>(m_text[i] - 32);
}

void String::MakeLower() {
    const unsigned int n = GetLength();
    for (unsigned int i = 0; i < n; ++i)
        if (m_text[i] >= u'A' && m_text[i] <= u'Z') m_text[i] = static_cast<char16_t>(m_text[i] + 32);
}

// Only U+0020 counts, not tabs. The text shifts left within the same buffer and the freed tail is
// zeroed, so the capacity is kept and an all-space String ends empty but not null.
void String::TrimLeft() {
    const unsigned int n = GetLength();
    unsigned int skip = 0;
    while (skip < n && m_text[skip] == u' ') ++skip;
    if (skip == 0) return;
    std::memmove(m_text, m_text + skip, (n - skip) * sizeof(char16_t));
    std::memset(m_text + n - skip, 0, skip * sizeof(char16_t));
}

void String::TrimRight() {
    // Writes a terminator over each trailing space in turn; the length then follows from where the
    // terminator now sits.
    unsigned int n = GetLength();
    while (n > 0 && m_text[n - 1] == u' ') m_text[--n] = 0;
}

void String::Trim() {
    TrimLeft();
    TrimRight();
}

// Swaps UTF-16 units pairwise from both ends in place; a null or single-unit String is left as it
// is.
void String::Reverse() {
    const unsigned int n = GetLength();
    for (unsigned int i = 0; i < n / 2; ++i) std::swap(m_text[i], m_text[n - 1 - i]);
}

bool String::StartWith(const char16_t* prefix, bool ignoreCase) const {
    if (!prefix) return false;
    const std::size_t n = GetLength(), m = utf::Length(prefix);
    if (m > n) return false;
    for (std::size_t i = 0; i < m; ++i) {
        // With ignoreCase, units are compared by CompareCharNoCase, which the tests show also
        // treats any two units 32 apart as equal.
        const bool same = ignoreCase ? CompareCharNoCase(m_text[i], prefix[i]) == 0 : m_text[i] == prefix[i];
        if (!same) return false;
    }
    return true;
}

bool String::EndWith(const char16_t* suffix, bool ignoreCase) const {
    if (!suffix) return false;
    const std::size_t n = GetLength(), m = utf::Length(suffix);
    if (m > n) return false;
    // A null String gets here only with an empty suffix (m <= n = 0). tail then points at a
    // literal, so no arithmetic is done on a null pointer.
    const char16_t* tail = m_text ? m_text + n - m : u"";
    for (std::size_t i = 0; i < m; ++i) {
        const bool same = ignoreCase ? FoldAscii(tail[i]) == FoldAscii(suffix[i]) : tail[i] == suffix[i];
        if (!same) return false;
    }
    return true;
}

// Negative numbers are written as their 32-bit two's complement.
String String::DecimalToBinary(const String& text) {
    unsigned int value = static_cast<unsigned int>(text.toInt());
    std::u16string digits;
    while (value) {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + (value & 1u)));
        value >>= 1;
    }
    const std::size_t padded = digits.empty() ? 8 : (digits.size() + 7) / 8 * 8;
    digits.insert(digits.begin(), padded - digits.size(), u'0');
    return FromUnits(digits);
}

String String::BinaryToDecimal(const String& text) {
    unsigned int sum = 0, weight = 1;
    // Reads from the last unit, doubling the weight at every unit. Units other than 0 to 9 add
    // nothing but still take a place, so "1x1" gives 1 + 4 = 5.
    for (unsigned int i = text.GetLength(); i-- > 0; weight *= 2u) {
        const char16_t c = text.m_text[i];
        if (c >= u'0' && c <= u'9') sum += static_cast<unsigned int>(c - u'0') * weight;
    }
    // sum wraps modulo 2^32 and is passed on as an int.
    return String(static_cast<int>(sum));
}

String String::BinaryToHex(const String& text) {
    if (text.IsEmpty()) return String();
    std::u16string bits(text.m_text, text.GetLength());
    // Left-pads to a multiple of 4 bits so that each group becomes one hex digit: "101" becomes
    // "0101", giving "5".
    bits.insert(bits.begin(), (4 - bits.size() % 4) % 4, u'0');
    std::u16string hex;
    for (std::size_t i = 0; i < bits.size(); i += 4) {
        const int value = BinaryToDecimal(FromUnits(bits.substr(i, 4))).toInt();
        // Values 10 to 15 become 'A' to 'F'; smaller values go through std::to_string, one digit
        // each.
        if (value >= 10 && value <= 15) {
            hex += static_cast<char16_t>(u'A' + value - 10);
        } else {
            hex += utf::ToUtf16(std::to_string(value));
        }
    }
    return FromUnits(hex);
}

String String::HexToBinary(const String& text) {
    if (text.IsEmpty()) return String();
    std::u16string bits;
    for (unsigned int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text.m_text[i];
        // Units that are not hex digits are skipped, so "A-1" gives "10100001".
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            continue;
        const int value = HexCharToDecimal(c);
        // Emits each digit's four bits most significant first.
        for (int bit = 3; bit >= 0; --bit) bits += static_cast<char16_t>(u'0' + ((value >> bit) & 1));
    }
    return FromUnits(bits);
}

// DecimalToBinary pads to whole bytes, so the hex has an even number of digits: 10 gives "0A".
String String::DecimalToHex(const String& text) { return BinaryToHex(DecimalToBinary(text)); }

String String::HexToDecimal(const String& text) {
    if (text.IsEmpty()) return String();
    unsigned int sum = 0, weight = 1;
    // Walks from the last unit, multiplying the weight by 16 at each place. The unsigned sum
    // wraps, so "80000000" comes back as -2147483648.
    for (unsigned int i = text.GetLength(); i-- > 0; weight *= 16u)
        sum += static_cast<unsigned int>(HexCharToDecimal(text.m_text[i])) * weight;
    return String(static_cast<int>(sum));
}

void String::ByteDataToHexString(const unsigned char* data, unsigned int len, bool spaced) {
    // Two characters per byte, three when spaced, plus a terminator, so two bytes spaced need 7.
    const std::size_t size = static_cast<std::size_t>(len) * (spaced ? 3 : 2) + 1;
    std::unique_ptr<char[]> narrow(new char[size]);
    const char* text = ByteToHex(data, len, narrow.get(), static_cast<unsigned int>(size), spaced);
    *this = text;
}

void String::ByteDataToHexString(const Byte& data, bool spaced) {
    ByteDataToHexString(data.GetData(), static_cast<unsigned int>(data.GetLength()), spaced);
}

String String::ByteToHexString(const unsigned char* data, unsigned int len, bool spaced) {
    String result;
    result.ByteDataToHexString(data, len, spaced);
    return result;
}

String String::ToHexString() const {
    // A null String has no narrow form and gives a null result. Otherwise its narrow bytes are
    // dumped unspaced, so "A\n" gives "410A".
    const char* narrow = toAnsi();
    if (!narrow) return String();
    return ByteToHexString(reinterpret_cast<const unsigned char*>(narrow),
                           static_cast<unsigned int>(std::strlen(narrow)), false);
}

unsigned int String::HexStringToByteData(unsigned char* out, unsigned int len) const {
    return static_cast<unsigned int>(HexStringToByte(m_text, out, static_cast<int>(len)));
}

Byte String::HexStringToByteData() const {
    Byte result;
    const int length = static_cast<int>(GetLength());
    // The buffer is sized to the text's unit count and passed as the limit. SetLength then records
    // the bytes written, while the buffer keeps its allocated size.
    result.AllocBuffer(length);
    const int written = HexStringToByte(m_text, result.GetData(), length);
    result.SetLength(written);
    return result;
}

}  // namespace mlib
