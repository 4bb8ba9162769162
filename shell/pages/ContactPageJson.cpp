/*
 * Turns the IM model's lists, read through an IImPageSource, into the JSON texts of the hall's
 * contact and chat pages. Each builder copies one list from the source, maps every item to a JSON
 * object and hands the list to WriteListJson under one member name; ContactEntry gives the jid and
 * nick pair that the friend list and the search share. Two builders also act on the source. The
 * recent-chat builder sets each listed id's unread mark and then posts RosterChanged. The history
 * builder posts two codes when its reading cleared unread messages, and it takes the system
 * messages only for the user "0" when no conversation came back.
 */
#include "shell/pages/ContactPageJson.h"

#include "shell/pages/PageJson.h"

#include <algorithm>

using shell::PageText;
using shell::WriteListJson;

namespace {

// The roster subscription in both directions (gloox::S10nBoth).
constexpr int kSubscriptionBoth = 8;

// The id of the system messages in the recent-chat list and in a conversation request.
constexpr const char* kSystemMessagesId = "0";

// Every text goes through PageText; the tests show a malformed UTF-8 run coming out as U+FFFD
// while the valid bytes around it stay.
Json::Value ContactEntry(const FriendItem& item)
{
    Json::Value entry(Json::objectValue);
    entry["jid"] = PageText(item.jid);
    entry["nick"] = PageText(item.name);
    return entry;
}

} // namespace

// A strict ordering, so stable_sort keeps contacts with equal states in the order of the friend
// list.
bool FriendStateGreater(const FriendItem& a, const FriendItem& b) { return a.state > b.state; }

void AppendGroupFriendsJson(const std::vector<FriendItem>& friends, Json::Value& groupFriends,
                            const std::string& group, IImPageSource& source)
{
    // The group must match byte for byte, so "老师们" is not in "老师". The subscription must be 8
    // (both directions); a one-way contact (4) or a non-contact (-1) lands in no group at all.
    std::vector<FriendItem> selected;
    for (const FriendItem& item : friends)
        if (item.group == group && source.GetFriendSubscription(item.jid) == kSubscriptionBoth)
            selected.push_back(item);
    // States 0, 5, 0, 5, 2 for a, b, c, d, e sort to b, d, e, a, c.
    std::stable_sort(selected.begin(), selected.end(), FriendStateGreater);

    // Empties the array left by the previous group. A value that is still null stays null, so
    // groups before the first filled group show null and groups after it show [].
    groupFriends.clear();
    for (const FriendItem& item : selected) {
        Json::Value entry = ContactEntry(item);
        entry["state"] = item.state;
        entry["unread"] = item.mark;
        groupFriends.append(entry);
    }
}

std::string BuildFriendListJson(IImPageSource& source)
{
    std::vector<FriendItem> friends;
    source.GetFriends(friends);
    std::vector<std::string> groups;
    source.GetGroups(groups);

    // Both values are captured by reference and outlive every call. The group object's two members
    // are overwritten for each group, so no member carries over from one group to the next.
    Json::Value groupFriends; // reused, as the group object is: null until a group fills it
    Json::Value groupObject;
    return WriteListJson(groups, "groups", [&](const std::string& group) {
        AppendGroupFriendsJson(friends, groupFriends, group, source);
        groupObject["name"] = PageText(group);
        groupObject["friends"] = groupFriends;
        return groupObject;
    });
}

std::string BuildAllJidsJson(IImPageSource& source)
{
    std::vector<FriendItem> friends;
    source.GetFriends(friends);
    // No subscription test and no de-duplication: every entry of the friend list becomes one entry
    // here, in list order.
    return WriteListJson(friends, "allJids", [](const FriendItem& item) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(item.jid);
        return entry;
    });
}

std::string BuildFriendSearchJson(const std::string& text, IImPageSource& source)
{
    std::vector<FriendItem> found;
    source.SearchFriends(text, found);
    return WriteListJson(found, "searchlist", ContactEntry);
}

std::string BuildRecentChatsJson(IImPageSource& source)
{
    std::vector<RecentChatItem> chats;
    source.GetRecentChats(chats);
    // The lambda captures the source so that it can set the marks while the list is written.
    std::string text = WriteListJson(chats, "msgtable", [&](const RecentChatItem& chat) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(chat.id);
        entry["nick"] = PageText(chat.name);
        entry["unreadnum"] = chat.count;
        entry["msgtype"] = chat.kind;
        // The friend list shows the count as the contact's unread number; the system-message and
        // room entries match no contact.
        source.SetFriendUnread(chat.id, chat.count);
        return entry;
    });
    // Posted after the whole list is written, and also when the list is empty and the text is
    // "null".
    source.PostNotify(XmppNotifyCode::RosterChanged); // the hall reloads its friend list
    return text;
}

namespace {

std::string ConversationJson(const UnreadChatEntry& conversation)
{
    Json::Value root;
    // Indexing the null root makes it an object, and the first append makes "msgall" an array; the
    // messages keep the order of the conversation.
    Json::Value& messages = root["allmsg"]["msgall"];
    for (const ChatMessage& message : conversation.messages) {
        Json::Value entry(Json::objectValue);
        entry["msg"] = PageText(message.text);
        entry["time"] = PageText(message.time);
        entry["isfrom"] = message.incoming;
        messages.append(entry);
    }
    root["selfjid"] = PageText(conversation.ownUser);
    root["selfnick"] = PageText(conversation.ownName);
    root["otherjid"] = PageText(conversation.partner);
    root["othernick"] = PageText(conversation.partnerName);
    return shell::WritePageJson(root);
}

std::string SystemMessagesJson(const std::vector<SystemMessage>& messages)
{
    return WriteListJson(messages, "sysmsg", [](const SystemMessage& message) {
        Json::Value entry(Json::objectValue);
        entry["selfjid"] = PageText(message.ownUser);
        // The nick members come from ownUser2 and requester2, not from the user fields.
        entry["selfnick"] = PageText(message.ownUser2);
        entry["otherjid"] = PageText(message.requester);
        entry["othernick"] = PageText(message.requester2);
        entry["time"] = PageText(message.time);
        entry["msgtype"] = message.flag;
        return entry;
    });
}

} // namespace

std::string BuildChatHistoryJson(const std::string& user, IImPageSource& source)
{
    UnreadChatEntry conversation;
    // A non-zero return means the conversation had unread messages, which the source clears. A
    // second reading therefore returns 0 and posts nothing. The order is fixed:
    // ChatMessageOrRequest (6025) first, then RosterChanged (6030).
    if (source.GetChatHistory(user, conversation) != 0) {
        // The hall reloads its recent-chat list and its friend list.
        source.PostNotify(XmppNotifyCode::ChatMessageOrRequest);
        source.PostNotify(XmppNotifyCode::RosterChanged);
    }
    // A conversation without messages falls through. For any user other than "0" it ends as
    // "null".
    if (!conversation.messages.empty())
        return ConversationJson(conversation);
    if (user == kSystemMessagesId)
        return SystemMessagesJson(source.TakeSystemMessages());
    // A null Json::Value, which is written as "null" and a line feed.
    return shell::WritePageJson(Json::Value());
}

std::string BuildRoomUnreadJson(IImPageSource& source)
{
    std::vector<UnreadRoomEntry> rooms;
    source.GetUnreadRooms(rooms);
    return WriteListJson(rooms, "msgtable", [](const UnreadRoomEntry& room) {
        Json::Value entry(Json::objectValue);
        entry["roomname"] = PageText(room.name);
        entry["unreadnum"] = room.count;
        return entry;
    });
}
