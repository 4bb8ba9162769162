#include "mlib/MxObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>

namespace mlib {
namespace {

char* CopyText(const char* text, std::size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

}  // namespace

void MxObject::Clone(const MxObject&) {}

bool MxObject::Equals(const MxObject& other) const { return this == &other; }

const void* MxObject::GetThisObjectBuffer() const { return this; }

String MxObject::PrintToString() const {
    return String(u"String can not be printed, as the class couldn't interpret this type of instance yet.");
}

mtype MxObject::GetType() const {
    mtype type;
    const char* raw = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    type.setName(status == 0 && demangled ? demangled : raw);
    std::free(demangled);
    return type;
}

void* MxObject::operator new(std::size_t size) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

void* MxObject::operator new[](std::size_t size) { return operator new(size); }

void MxObject::operator delete(void* block) noexcept { std::free(block); }

void MxObject::operator delete[](void* block) noexcept { std::free(block); }

mtype::mtype() = default;

mtype::mtype(const mtype& other) : MakeFinal<mtype>(other) { setName(other.m_fullName); }

mtype::~mtype() { freeNames(); }

mtype& mtype::operator=(const mtype& other) {
    if (this != &other) setName(other.m_fullName);
    return *this;
}

bool mtype::operator==(const mtype& other) const {
    return m_fullName && other.m_fullName && std::strcmp(m_fullName, other.m_fullName) == 0;
}

void mtype::freeNames() {
    std::free(m_fullName);
    std::free(m_className);
    std::free(m_namespaceName);
    m_fullName = m_className = m_namespaceName = nullptr;
}

// The class name is the text after the leftmost "::" found scanning back from the end to the first
// space; the namespace name is the text from that space (or the start) to that "::".
void mtype::setName(const char* name) {
    if (!name) return;
    if (name == m_fullName) return;  // naming a type after itself keeps it
    const std::size_t length = std::strlen(name);
    char* full = CopyText(name, length);
    freeNames();
    m_fullName = full;

    std::size_t separator = 0;  // position of the remembered "::" (its first colon); 0 = none
    bool remembered = false;
    std::size_t stop = 0;       // position of the space that ended the scan
    bool spaceFound = false;
    for (std::size_t i = length; i-- > 1;) {
        if (name[i] == ' ') {
            spaceFound = true;
            stop = i;
            break;
        }
        if (name[i] == ':' && name[i - 1] == ':') {
            separator = i - 1;
            remembered = true;
            --i;  // both colons consumed
        }
    }
    if (remembered) {
        m_className = CopyText(name + separator + 2, length - separator - 2);
        const std::size_t begin = spaceFound ? stop + 1 : 0;
        m_namespaceName = CopyText(name + begin, separator - begin);
    }
    if (!m_className) m_className = CopyText(name, length);
    if (!m_namespaceName) m_namespaceName = CopyText(name, length);
}

}  // namespace mlib
