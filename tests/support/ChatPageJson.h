#pragma once
// Readers of the JSON the chat panel hands its page: the room's members ("Friends") and its texts
// ("allMucmsg").
#include <json/json.h>

#include <string>
#include <vector>

namespace melno::test {

// One member of a "Friends" list by jid; null when absent.
inline Json::Value Member(const Json::Value& occupants, const std::string& jid)
{
    for (const Json::Value& member : occupants["Friends"])
        if (member["jid"] == jid)
            return member;
    return Json::Value();
}

// The texts of an "allMucmsg" list, in its order.
inline std::vector<std::string> Texts(const Json::Value& messages)
{
    std::vector<std::string> texts;
    for (const Json::Value& message : messages["allMucmsg"])
        texts.push_back(message["msg"].asString());
    return texts;
}

} // namespace melno::test
