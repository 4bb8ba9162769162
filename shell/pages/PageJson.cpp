/*
 * Texts reach the page through platform::SanitizeUtf8 before they become JSON strings, and output
 * goes through im/json's styled writer.
 */
#include "shell/pages/PageJson.h"

#include "im/json/JsonBody.h"
#include "platform/TextConvert.h"

namespace shell {

Json::Value PageText(std::string_view text) { return Json::Value(platform::SanitizeUtf8(text)); }

std::string WritePageJson(const Json::Value& root) { return melno::json::WriteStyledJson(root); }

} // namespace shell
