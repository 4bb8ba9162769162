#pragma once
// Readers of the JSON the chat panel hands its page: the room's members ("Friends") and its texts
// ("allMucmsg").
#include <json/json.h>

#include <functional>
#include <memory>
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

// A text parsed as JSON; null when it is none.
inline Json::Value ParsePageJson(const std::string& text)
{
    Json::Value value;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &value, &errors) ? value : Json::Value();
}

// Among the pages' reports from index `after` on, the first call of `function` by `page` whose first
// argument, parsed, passes `accept` (any when empty); its index and, in `argument`, that argument;
// -1 when none.
inline long FindPageCall(const std::vector<Json::Value>& reports, std::size_t after, const std::string& page,
                         const std::string& function, const std::function<bool(const Json::Value&)>& accept,
                         Json::Value* argument)
{
    for (std::size_t i = after; i < reports.size(); ++i) {
        const Json::Value& r = reports[i];
        if (r["event"] != "called" || r["function"] != function || r["page"] != page)
            continue;
        const Json::Value first = r["args"].empty() ? Json::Value() : ParsePageJson(r["args"][0].asString());
        if (accept && !accept(first))
            continue;
        if (argument)
            *argument = first;
        return static_cast<long>(i);
    }
    return -1;
}

} // namespace melno::test
