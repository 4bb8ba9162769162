#pragma once
// A growable byte block with a used length. Most allocating operations leave one 0 byte after the
// data so that it reads as narrow text. A Byte belongs to one thread at a time.
#include "mlib/MxExport.h"

namespace mlib {

class MLIB_API Byte {
public:
    Byte() = default;
    Byte(const Byte& other);
    Byte(const char* text);
    ~Byte();

    Byte& operator=(const Byte& other);
    Byte& operator=(const char* text);
    Byte& operator+=(unsigned char b);
    Byte& operator+=(const char* text);
    Byte& operator+=(const Byte& other);
    // True only when both hold the same block (or neither holds one); contents are not compared.
    bool operator==(const Byte& other) const;
    // Byte i for 0 <= i < length; throws MxBaseException (code -4) otherwise.
    unsigned char& operator[](int i) const;

    void SetData(const unsigned char* src, int len);
    void SetData(const char* text);
    void AppendData(const unsigned char* src, int len);
    unsigned char* AllocBuffer(int n);
    unsigned char* IncreaseSize(int n);
    bool IsBufferFull() const;
    void SetLength(int n);
    int IncreaseLength(int n);
    int GetLength() const { return m_length; }
    int GetBufferLength() const { return m_size; }
    unsigned char* GetData() const { return m_data; }
    unsigned int GetData(unsigned char* out, unsigned int n) const;
    unsigned char* GetBuffer(int i) const;
    unsigned char GetAt(int i) const;
    void SetAt(int i, unsigned char b);
    // The data as narrow text, terminated (the block may be replaced to make room); NULL without one.
    char* ToString() const;
    bool IsEmpty() const;
    void Clear();
    void TrimLeft();
    void TrimRight();
    void Trim();
    void Reverse();
    Byte AnsiToUtf8() const;
    Byte Utf8ToAnsi() const;

private:
    void Replace(unsigned char* block, int size);

    mutable unsigned char* m_data = nullptr;
    int m_length = 0;
    mutable int m_size = 0;
};

}  // namespace mlib
