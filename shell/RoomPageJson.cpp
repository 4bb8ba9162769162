/*
 * Builds the JSON texts for one room's page: its messages under "allMucmsg" and its members under
 * "Friends". Both are read from the chat source, passed through PageText and written with
 * WritePageJson.
 */
#include "shell/RoomPageJson.h"

#include "shell/PageJson.h"

#include <vector>

using shell::PageText;

std::string BuildRoomMessagesJson(const std::string& room, IImPageSource& source)
{
    std::vector<TRoomMessage> messages;
    source.GetRoomMessages(room, messages);
    Json::Value root;
    for (const TRoomMessage& message : messages) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(message.user);
        entry["msg"] = PageText(message.text);
        entry["nickname"] = PageText(message.nick);
        entry["time"] = PageText(message.time);
        // isfrom carries the message's notOwn flag.
        entry["isfrom"] = message.notOwn;
        root["allMucmsg"].append(entry);
    }
    return shell::WritePageJson(root);
}

std::string BuildRoomMembersJson(const std::string& room, IImPageSource& source)
{
    std::vector<TRoomMember> members;
    source.GetRoomMembers(room, members);
    Json::Value root;
    for (const TRoomMember& member : members) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(member.jid);
        entry["nick"] = PageText(member.nick);
        entry["state"] = member.state;
        // The raised hand goes out as the number 1 or 0, not as a JSON boolean.
        entry["ishand"] = member.handRaised ? 1 : 0;
        root["Friends"].append(entry);
    }
    return shell::WritePageJson(root);
}
