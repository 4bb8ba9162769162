#pragma once
// mlib::String: UTF-16 text in a heap buffer with an optional narrow ("ANSI", UTF-8 here) copy
// beside it. The capacity (characters, terminator slot included) is kept in a field; index bounds
// of operator[], GetAt and SetAt are taken against it, not against the length.
//
// A String is null (no buffer), empty with a buffer, or non-empty. Copies never share buffers and
// never copy the narrow side buffer. A String belongs to one thread at a time: even the const
// conversions (toAnsi and kin) change the side buffer.
#include <string>

#include "mlib/MxByte.h"
#include "mlib/MxExport.h"

namespace mlib {

class MLIB_API String {
public:
    static constexpr unsigned int BufferSize = 512;
    static constexpr unsigned int MAX_FORMAT_SIZE = 1024;

    String() = default;
    String(const char16_t* text);
    String(const char* text);
    String(const unsigned char* text);
    String(const String& other);
    String(const std::string& text);
    String(int value);
    String(unsigned int value);
    String(long long value);
    String(unsigned long long value);
    // The "%f" text cut (never rounded) to digits decimals; digits 0 drops the point; a negative
    // digits keeps all six.
    String(double value, int digits);
    String(float value, int digits);
    ~String();
    void ReleaseBuffer();

    String& operator=(const char16_t* text);
    String& operator=(const String& other);
    String& operator=(const char* text);
    String& operator=(const std::string& text);
    String& operator=(char16_t c);
    String& operator=(int value);
    String& operator=(unsigned int value);
    String& operator=(double value);

    String operator+(const char16_t* text) const;
    String operator+(const char* text) const;
    String operator+(const String& other) const;
    String operator+(const std::string& text) const;
    String operator+(char16_t c) const;
    String& operator+=(const char16_t* text);
    String& operator+=(const char* text);
    String& operator+=(const String& other);
    String& operator+=(const std::string& text);
    String& operator+=(char16_t c);
    void AppendNewLineAtBack();
    void AppendNewLineAtFront();

    // Length first, then units as unsigned values; -1 when this String is null or the argument
    // has no text. Two null Strings are not equal.
    int Compare(const char16_t* text) const;
    int Compare(const String& other) const;
    int CompareNoCase(const char16_t* text) const;
    int CompareNoCase(const String& other) const;
    // 0 when equal or differing by exactly 32, else the order of the units.
    static int CompareCharNoCase(char16_t a, char16_t b);
    static int CompareCharNoCase(char a, char b);
    bool operator==(const String& other) const { return Compare(other) == 0; }
    bool operator==(const char16_t* text) const { return Compare(text) == 0; }

    unsigned int GetLength() const;
    char16_t* toString() const { return m_text; }
    char16_t* toUnicode() const { return m_text; }
    operator char16_t*() const { return m_text; }
    bool IsNull() const { return m_text == nullptr; }
    bool IsEmpty() const { return m_text == nullptr || m_text[0] == 0; }
    // Any index below the capacity; throws MxBaseException (code -4, level 3) otherwise.
    char16_t& operator[](unsigned int index);
    char16_t& operator[](int index) { return (*this)[static_cast<unsigned int>(index)]; }
    char16_t GetAt(int index) const;
    void SetAt(int index, char16_t c);
    // The address of character i, unchecked.
    char16_t* GetBuffer(unsigned int i) const { return m_text + i; }
    char16_t* AllocBuffer(unsigned int n);
    char16_t* ResizeBuffer(unsigned int n);
    void ResetBuffer();

    // The narrow form, owned by this String; valid until the next toAnsi, a reallocating
    // assignment or append, AllocBuffer, ReplaceFirst, Replace, ReleaseBuffer or destruction.
    char* toAnsi() const;
    operator char*() const { return toAnsi(); }
    operator std::string() const;
    unsigned int GetAnsiLength() const;
    int toInt() const;
    int toInt32() const { return toInt(); }
    unsigned int toUint() const { return static_cast<unsigned int>(toInt()); }
    unsigned int toUint32() const { return toUint(); }
    long long toInt64() const;
    unsigned long long toUint64() const { return static_cast<unsigned long long>(toInt64()); }
    double toDouble() const;
    static String FromUtf8(const unsigned char* text, unsigned int len);
    static String FromUtf8(const char* text);
    static Byte ToUtf8(const String& text);

    // The library's own formatter: %d %u %x %X %f %t %c %s, no flags or widths. Arguments are read
    // with the types the C calling convention passes: %f and %t a double, %d %u %x %X %c an int
    // (%x %X %c keep its low byte), %s a const char16_t* (NULL appends nothing).
    String& Format(const char16_t* format, ...);

    // Search. Pointer results point into this String's buffer.
    const char16_t* Find(const char16_t* pattern) const;
    int IndexOf(const char16_t* pattern) const;
    int IndexOf(const String& pattern) const;
    int Find(char16_t c) const;
    int IndexOf(char16_t c) const { return Find(c); }
    int FindLast(char16_t c) const;
    const char16_t* FindLast(const char16_t* pattern) const;
    int IndexOfLast(const char16_t* pattern) const;
    int IndexOfLast(const String& pattern) const;
    String Find(const String& pattern) const;
    String FindLast(const String& pattern) const;
    int GetCountOfSubString(const char16_t* pattern) const;
    int GetCountOfSubString(const String& pattern) const;
    int IndexOfSubString(const char16_t* pattern, int n) const;
    int IndexOfSubString(const String& pattern, int n) const;

    // Substrings and separator-delimited fields.
    String Left(unsigned int n) const;
    String Right(unsigned int n) const;
    String GetSubString(int first, int last) const;
    String GetSubStringBySplit(const char16_t* separator, int first, int last) const;

    // Editing in place.
    bool ReplaceFirst(const char16_t* oldText, const char16_t* newText);
    // Replaces every occurrence, left to right, resuming after each inserted text.
    void Replace(const char16_t* oldText, const char16_t* newText);
    void MakeUpper();
    void MakeLower();
    void TrimLeft();
    void TrimRight();
    void Trim();
    void Reverse();
    bool StartWith(const char16_t* prefix, bool ignoreCase) const;
    bool EndWith(const char16_t* suffix, bool ignoreCase) const;

    // Number bases.
    static String DecimalToBinary(const String& text);
    static String BinaryToDecimal(const String& text);
    static String BinaryToHex(const String& text);
    static String HexToBinary(const String& text);
    static String DecimalToHex(const String& text);
    static String HexToDecimal(const String& text);
    String DecimalToBinary() const { return DecimalToBinary(*this); }
    String BinaryToDecimal() const { return BinaryToDecimal(*this); }
    String BinaryToHex() const { return BinaryToHex(*this); }
    String HexToBinary() const { return HexToBinary(*this); }
    String DecimalToHex() const { return DecimalToHex(*this); }
    String HexToDecimal() const { return HexToDecimal(*this); }

    // Hex dumps.
    void ByteDataToHexString(const unsigned char* data, unsigned int len, bool spaced);
    void ByteDataToHexString(const Byte& data, bool spaced);
    static String ByteToHexString(const unsigned char* data, unsigned int len, bool spaced);
    String ToHexString() const;
    unsigned int HexStringToByteData(unsigned char* out, unsigned int len) const;
    Byte HexStringToByteData() const;

private:
    unsigned int getSize() const { return m_capacity; }
    static int* getNextArray(const char16_t* pattern, int length);
    // Frees both buffers and leaves the String null.
    void freeAll();
    // The reuse rule of assignment.
    void assign(const char16_t* text);
    // Replaces the buffer with an exact copy of text (length n); frees the side buffer.
    void adopt(const char16_t* text, unsigned int n);
    int findIndex(const char16_t* pattern, unsigned int from) const;

    char16_t* m_text = nullptr;
    mutable char* m_ansi = nullptr;
    unsigned int m_capacity = 0;
};

}  // namespace mlib
