#pragma once
// JSON reading and writing shared by the in-class message codecs.
//
// Every reader here is total: text from a peer that is not JSON, or that holds a value of the wrong
// type, gives "nothing" instead of a jsoncpp exception, so no peer can end the receive thread.
#include "services/json/JsonBody.h"

#include <json/value.h>

#include <optional>
#include <string>

namespace inclass {

// Log tag of the in-class message layer.
inline constexpr const char* kTagInClass = "inclass";

// Every payload is written in the one body layout of the program, and read by its one parser.
using melno::json::ParseJson;
using melno::json::WriteStyledJson;

// Parses a JSON object; nothing for any other text.
std::optional<Json::Value> ParseJsonObject(const std::string& text);

// A scalar read as text: strings as they are, integers in decimal, booleans as "true"/"false",
// null (a missing member) as "". Nothing for objects and arrays.
std::optional<std::string> JsonToText(const Json::Value& value);

// A value read as a 32-bit integer: integers and reals in range (reals truncated), booleans 0/1,
// null (a missing member) 0. Nothing for text, objects, arrays and numbers out of range.
std::optional<int> JsonToInt(const Json::Value& value);

// Strict member reads: a string member, or nothing (missing or of another type).
std::optional<std::string> StringMember(const Json::Value& object, const char* key);

// The C library's decimal reading ("12abc" is 12, "abc" is 0), saturated to the int range.
int DecimalToInt(const std::string& text);

} // namespace inclass
