#pragma once
// The one JSON text layout of the program: message bodies, in-class payloads and page data are all
// written by WriteStyledJson, so peers that compare bytes see the same text from every writer.
//
// Layout (jsoncpp's classic styled writer, with strings kept as UTF-8):
//   {
//      "msg" : "text",
//      "msgtype" : 4
//   }
// An object opens with "{" on its own line (after " : " when it is a member's value), each member on
// its own line, indented by three spaces per level, as the quoted key, " : " and the value, a ","
// after every member but the last, "}" on its own line; members in byte order of their keys; the
// document ends with a line feed. Arrays whose items fit in 74 columns and hold no non-empty array or
// object are written on one line as "[ 1, 2 ]", longer ones one item per line. Strings escape only
// '"', '\\', and control characters ("\n", "\t", ..., else "\u001F"); other bytes, UTF-8 included,
// are written as they are.
//
// Thread-safe: pure functions. Nothing here throws.
#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>

namespace melno::json {

// The whole document, final line feed included.
std::string WriteStyledJson(const Json::Value& value);

// The quoted JSON string of text, escaped as above.
std::string QuoteJsonString(std::string_view text);

// Parses JSON text as the body readers do: comments allowed, text after the value ignored, nesting
// bounded at 64 levels (deeper text is refused without being parsed). Nothing when the text is not
// JSON. Any JSON value is returned, not only objects: callers
// check the kind before they index it.
std::optional<Json::Value> ParseJson(std::string_view text);

// The member `key` of an object; null when value is not an object or has no such member.
const Json::Value* FindMember(const Json::Value& value, std::string_view key);

} // namespace melno::json
