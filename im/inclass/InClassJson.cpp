/*
 * Converts jsoncpp values into optional text and ints without throwing. ParseJsonObject accepts
 * only objects, and the converters return nullopt for shapes they cannot represent. StringMember
 * wants a member that is a string, and DecimalToInt clamps to the int range. Callers test each
 * optional before using it.
 */
#include "im/inclass/InClassJson.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace inclass {

std::optional<Json::Value> ParseJsonObject(const std::string& text)
{
    auto root = ParseJson(text);
    if (!root || !root->isObject())
        return std::nullopt;
    return root;
}

// A null value reads as empty text rather than as a failure. Arrays and objects give nullopt.
std::optional<std::string> JsonToText(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return std::string();
    case Json::stringValue:
        return value.asString();
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::booleanValue:
        return value.asString(); // jsoncpp converts these without throwing
    case Json::arrayValue:
    case Json::objectValue:
        break;
    }
    return std::nullopt;
}

// null and false read as 0 and true as 1. A number jsoncpp reports as not convertible to int, such
// as 3000000000, gives nullopt, as do strings, arrays and objects.
std::optional<int> JsonToInt(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        return 0;
    case Json::booleanValue:
        return value.asBool() ? 1 : 0;
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
        if (!value.isConvertibleTo(Json::intValue))
            return std::nullopt;
        return value.asInt();
    default:
        return std::nullopt;
    }
}

std::optional<std::string> StringMember(const Json::Value& object, const char* key)
{
    if (!object.isObject())
        return std::nullopt;
    // A missing key gives a null pointer. A key whose value is not a string, null included, fails
    // the isString test; both cases give nullopt.
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    if (!member || !member->isString())
        return std::nullopt;
    return member->asString();
}

// strtol reads an optional sign and leading digits and stops at the first other character, so
// "12abc" gives 12 and "x1" gives 0. A result beyond int range is clamped to INT_MAX or INT_MIN.
int DecimalToInt(const std::string& text)
{
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

} // namespace inclass
