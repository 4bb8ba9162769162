/*
 * Each builder fetches one room's list from the page source into a local vector. It hands that
 * vector to WriteListJson with a lambda that maps each element to a flat object. Every text member
 * goes through PageText, and the numbers are copied as they stand.
 */
#include "shell/pages/RoomPageJson.h"

#include "shell/pages/PageJson.h"

#include <vector>

using shell::PageText;

std::string BuildRoomMessagesJson(const std::string& room, IImPageSource& source)
{
    std::vector<TRoomMessage> messages;
    source.GetRoomMessages(room, messages);
    return shell::WriteListJson(messages, "allMucmsg", [](const TRoomMessage& message) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(message.user);
        entry["msg"] = PageText(message.text);
        entry["nickname"] = PageText(message.nick);
        entry["time"] = PageText(message.time);
        entry["isfrom"] = message.notOwn;
        return entry;
    });
}

std::string BuildRoomMembersJson(const std::string& room, IImPageSource& source)
{
    std::vector<TRoomMember> members;
    source.GetRoomMembers(room, members);
    return shell::WriteListJson(members, "Friends", [](const TRoomMember& member) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(member.jid);
        entry["nick"] = PageText(member.nick);
        entry["state"] = member.state;
        // handRaised becomes 1 or 0, so the page sees a number rather than a JSON boolean.
        entry["ishand"] = member.handRaised ? 1 : 0;
        return entry;
    });
}
