#pragma once
// The roots of mlib's containers, and the two rules the container templates apply to their element
// types: how a key becomes its 32-bit ordering code and how a value becomes text.
#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

#include "mlib/MxExport.h"
#include "mlib/MxFunctions.h"
#include "mlib/MxObject.h"
#include "mlib/MxString.h"

namespace mlib {

class MLIB_API MxContainerBase : public MxObject {
public:
    virtual bool IsEmpty() const = 0;
    virtual void Clear() = 0;
    virtual int GetCount() const = 0;

protected:
    MxContainerBase() = default;
    MxContainerBase(const MxContainerBase& other) = default;
    ~MxContainerBase() override = default;
};

// The ordering code of a key, compared as an unsigned value. Two keys with one code are one key.
inline std::uint32_t MxKeyCode(const String& key) {
    return static_cast<std::uint32_t>(GetStringHashCode(key.toAnsi()));
}
inline std::uint32_t MxKeyCode(const std::string& key) {
    return static_cast<std::uint32_t>(GetStringHashCode(key.c_str()));
}
inline std::uint32_t MxKeyCode(const std::u16string& key) {
    return static_cast<std::uint32_t>(GetStringHashCodeT(key.c_str()));
}
template <class K>
    requires std::is_integral_v<K> || std::is_enum_v<K>
inline std::uint32_t MxKeyCode(K key) {
    return static_cast<std::uint32_t>(key);
}

// The text of a value, as the tree drawing and the list printer show it; empty for types that have
// no text.
template <class T>
String MxValueText(const T& value) {
    if constexpr (std::is_same_v<T, String>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::u16string>) {
        return String(value.c_str());
    } else if constexpr (std::is_same_v<T, std::string>) {
        return String(value);
    } else if constexpr (std::is_same_v<T, signed char>) {
        return String(static_cast<int>(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        return String();
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) <= 4) {
        return String(static_cast<int>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) <= 4) {
        return String(static_cast<unsigned int>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        return String(static_cast<long long>(value));
    } else if constexpr (std::is_integral_v<T>) {
        return String(static_cast<unsigned long long>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        String text;
        text.Format(u"%f", static_cast<double>(value));
        return text;
    } else if constexpr (std::is_convertible_v<T, const char16_t*>) {
        return String(static_cast<const char16_t*>(value));
    } else if constexpr (std::is_convertible_v<T, const char*>) {
        return String(static_cast<const char*>(value));
    } else {
        return String();
    }
}

template <class T>
inline constexpr bool kMxPrintable =
    std::is_same_v<T, String> || std::is_same_v<T, std::u16string> || std::is_same_v<T, std::string> ||
    (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) || std::is_convertible_v<T, const char16_t*> ||
    std::is_convertible_v<T, const char*>;

}  // namespace mlib
