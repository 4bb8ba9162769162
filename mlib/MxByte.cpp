/*
 * Keeps bytes in a calloc'd block of m_size bytes, of which the first m_length are data. Growth
 * allocates a new block of exactly what is needed plus one zero byte, copies the data and frees
 * the old block through Replace. Operations that fit reuse the block, using memmove where the
 * source may lie inside it and zeroing what they free. ToString writes the terminator on demand,
 * which is why m_data and m_size are mutable.
 */
#include "mlib/MxByte.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mlib/MxException.h"
#include "mlib/MxUtf.h"

namespace mlib {
namespace {

// Blocks come from the C heap (calloc, free) and nowhere else.
unsigned char* NewBlock(std::size_t size) {
    // calloc zeroes the block, so space beyond the data reads as 0. A request for 0 bytes still
    // gets one byte, and failure throws std::bad_alloc instead of returning null.
    auto* block = static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

Byte::Byte(const Byte& other) { SetData(other.m_data, other.m_length); }

Byte::Byte(const char* text) { SetData(text); }

Byte::~Byte() { Clear(); }

void Byte::Clear() {
    std::free(m_data);
    m_data = nullptr;
    m_length = 0;
    m_size = 0;
}

// Takes ownership of block and frees the old one; m_length is left for the caller to set.
void Byte::Replace(unsigned char* block, int size) {
    std::free(m_data);
    m_data = block;
    m_size = size;
}

Byte& Byte::operator=(const Byte& other) {
    if (this != &other) SetData(other.m_data, other.m_length);
    return *this;
}

Byte& Byte::operator=(const char* text) {
    SetData(text);
    return *this;
}

Byte& Byte::operator+=(unsigned char b) {
    // Appends in place only if a byte still remains after the new one. Otherwise the new block is
    // exactly the length plus two, which leaves no spare room, so repeated single-byte appends
    // reallocate every time: starting empty, ten appends give length 10 and size 11.
    if (m_length + 1 < m_size) {
        m_data[m_length++] = b;
        return *this;
    }
    unsigned char* block = NewBlock(static_cast<std::size_t>(m_length) + 2);
    if (m_length) std::memcpy(block, m_data, static_cast<std::size_t>(m_length));
    block[m_length] = b;
    Replace(block, m_length + 2);
    ++m_length;
    return *this;
}

Byte& Byte::operator+=(const char* text) {
    const Byte other(text);
    return *this += other;
}

Byte& Byte::operator+=(const Byte& other) {
    if (other.m_length <= 0) return *this;
    // Appending a Byte to itself goes through a copy, because growing would free the block being
    // read.
    if (&other == this) {
        const Byte copy(other);
        return *this += copy;
    }
    // The data fits when the sum is below the size. Otherwise AppendData allocates exactly the new
    // length plus one: length 4 in an 8-byte block plus 6 bytes gives an 11-byte block.
    if (m_length + other.m_length < m_size) {
        std::memcpy(m_data + m_length, other.m_data, static_cast<std::size_t>(other.m_length));
        m_length += other.m_length;
        return *this;
    }
    AppendData(other.m_data, other.m_length);
    return *this;
}

bool Byte::operator==(const Byte& other) const { return m_data == other.m_data; }

unsigned char& Byte::operator[](int i) const {
    if (i < 0 || i >= m_length) throw MxBaseException(-4, 3, u"Call Stack: Byte::[]");
    return m_data[i];
}

void Byte::SetData(const unsigned char* src, int len) {
    if (len < 0) return;
    // A zero length clears the data only when src is given; with a null src nothing changes.
    if (len == 0) {
        if (!src) return;
        if (m_data) std::memset(m_data, 0, static_cast<std::size_t>(m_size));
        m_length = 0;
        return;
    }
    // A new block is needed when the data plus its terminator would not fit; with a null src the
    // new block holds zeros.
    if (len >= m_size) {
        unsigned char* block = NewBlock(static_cast<std::size_t>(len) + 1);
        if (src) std::memcpy(block, src, static_cast<std::size_t>(len));
        Replace(block, len + 1);
    } else if (src) {
        std::memmove(m_data, src, static_cast<std::size_t>(len));  // src may lie in our block
        std::memset(m_data + len, 0, static_cast<std::size_t>(m_size - len));
    } else {
        std::memset(m_data, 0, static_cast<std::size_t>(m_size));
    }
    m_length = len;
}

void Byte::SetData(const char* text) {
    if (!text) return;
    const int n = static_cast<int>(std::strlen(text));
    if (n < m_size) {
        std::memmove(m_data, text, static_cast<std::size_t>(n));  // text may lie in our block
        std::memset(m_data + n, 0, static_cast<std::size_t>(m_size - n));
    } else {
        unsigned char* block = NewBlock(static_cast<std::size_t>(n) + 1);
        std::memcpy(block, text, static_cast<std::size_t>(n));
        Replace(block, n + 1);
    }
    m_length = n;
}

void Byte::AppendData(const unsigned char* src, int len) {
    if (!src || len <= 0) return;
    // Appends in place only when a terminator byte is left after the data; src may lie inside the
    // block, hence memmove.
    if (len + m_length + 1 < m_size) {
        std::memmove(m_data + m_length, src, static_cast<std::size_t>(len));
        m_length += len;
        return;
    }
    const int length = m_length + len;
    unsigned char* block = NewBlock(static_cast<std::size_t>(length) + 1);
    if (m_length) std::memcpy(block, m_data, static_cast<std::size_t>(m_length));
    std::memcpy(block + m_length, src, static_cast<std::size_t>(len));
    Replace(block, length + 1);
    m_length = length;
}

unsigned char* Byte::AllocBuffer(int n) {
    // Allocates a fresh zeroed block of exactly n bytes, with no room for a terminator; the old
    // data is dropped and the length becomes 0. An n below 1 changes nothing.
    if (n < 1) return m_data;
    unsigned char* block = NewBlock(static_cast<std::size_t>(n));
    Replace(block, n);
    m_length = 0;
    return m_data;
}

unsigned char* Byte::IncreaseSize(int n) {
    if (n <= 0) return m_data;
    if (!m_data) return AllocBuffer(n);
    // Grows the block by n bytes, copying only the used data: a size of 7 becomes 12.
    unsigned char* block = NewBlock(static_cast<std::size_t>(m_size) + static_cast<std::size_t>(n));
    if (m_length) std::memcpy(block, m_data, static_cast<std::size_t>(m_length));
    Replace(block, m_size + n);
    return m_data;
}

// True when no byte is left beyond the data for a terminator.
bool Byte::IsBufferFull() const { return m_length == m_size || m_size == m_length + 1; }

void Byte::SetLength(int n) {
    // A length equal to the size is allowed, and leaves no terminator byte.
    if (n >= 0 && n <= m_size) m_length = n;
}

int Byte::IncreaseLength(int n) {
    if (n <= 0) return m_length;
    // Grows the block by n, not by the shortfall, and only when the new length would pass the
    // size: length 4 in a 4-byte block plus 3 gives size 7 and length 7. The added bytes are
    // whatever the block holds there.
    if (m_size < m_length + n) IncreaseSize(n);
    m_length += n;
    return m_length;
}

unsigned int Byte::GetData(unsigned char* out, unsigned int n) const {
    if (!out || n == 0 || !m_data) return 0;
    const unsigned int count = static_cast<unsigned int>(m_length) < n ? static_cast<unsigned int>(m_length) : n;
    std::memcpy(out, m_data, count);
    return count;
}

// Accepts any position inside the block, including bytes past the data.
unsigned char* Byte::GetBuffer(int i) const { return i >= 0 && i < m_size ? m_data + i : nullptr; }

unsigned char Byte::GetAt(int i) const { return i >= 0 && i < m_length ? m_data[i] : 0; }

void Byte::SetAt(int i, unsigned char b) {
    if (i >= 0 && i < m_length) m_data[i] = b;
}

char* Byte::ToString() const {
    if (!m_data) return nullptr;
    // For empty data the whole block is zeroed, or a zero-size block is replaced with a one-byte
    // block.
    if (m_length < 1) {
        if (m_size < 1) {
            std::free(m_data);
            m_data = NewBlock(1);
            m_size = 1;
        } else {
            std::memset(m_data, 0, static_cast<std::size_t>(m_size));
        }
    } else if (m_length >= m_size) {
        unsigned char* block = NewBlock(static_cast<std::size_t>(m_length) + 1);
        std::memcpy(block, m_data, static_cast<std::size_t>(m_length));
        std::free(m_data);
        m_data = block;
        m_size = m_length + 1;
    } else {
        m_data[m_length] = 0;
    }
    return reinterpret_cast<char*>(m_data);
}

bool Byte::IsEmpty() const { return m_length == 0 || !m_data; }

void Byte::TrimLeft() {
    int skip = 0;
    while (skip < m_length && m_data[skip] == ' ') ++skip;
    if (skip == 0) return;
    std::memmove(m_data, m_data + skip, static_cast<std::size_t>(m_length - skip));
    // The vacated bytes at the end are zeroed.
    std::memset(m_data + m_length - skip, 0, static_cast<std::size_t>(skip));
    m_length -= skip;
}

void Byte::TrimRight() {
    while (m_length > 0 && m_data[m_length - 1] == ' ') m_data[--m_length] = 0;
}

void Byte::Trim() {
    TrimLeft();
    TrimRight();
}

void Byte::Reverse() {
    for (int i = 0; i < m_length / 2; ++i) std::swap(m_data[i], m_data[m_length - 1 - i]);
}

// The narrow ("ANSI") form is UTF-8 here, so both conversions pass the text through UTF-16, which
// replaces malformed sequences; their buffers are sized for the result (up to three bytes per
// UTF-16 unit), so no text is cut.
Byte Byte::AnsiToUtf8() const {
    Byte result;
    if (IsEmpty()) return result;
    // ToString terminates this object's data first, and may replace its block to do so.
    const std::string text = utf::ToUtf8(utf::ToUtf16(ToString()));
    result.SetData(text.c_str());
    return result;
}

// The narrow form is UTF-8, so this is the same round trip.
Byte Byte::Utf8ToAnsi() const { return AnsiToUtf8(); }

}  // namespace mlib
