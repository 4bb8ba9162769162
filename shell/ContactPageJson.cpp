/*
 * Turns the chat source's friends, recent chats, conversations and room counts into the JSON texts
 * the hall page reads. Each function builds one root object, passes every text through PageText
 * and writes the root with WritePageJson. Two builders also act on the source. The recent-chat
 * list copies each count into the friend list's unread number and asks the hall to reload its
 * friends. A chat-history lookup that returns nonzero asks for both lists to be reloaded.
 */
#include "shell/ContactPageJson.h"

#include "shell/PageJson.h"

#include <algorithm>

using shell::PageText;
using shell::WritePageJson;

namespace {

// The roster subscription in both directions (gloox::S10nBoth).
constexpr int kSubscriptionBoth = 8;

// The id of the system messages in the recent-chat list and in a conversation request.
constexpr const char* kSystemMessagesId = "0";

} // namespace

// A strict ordering on state, higher first; with stable_sort, friends of equal state keep the
// source's order.
bool FriendStateGreater(const FriendItem& a, const FriendItem& b) { return a.state > b.state; }

void AppendGroupFriendsJson(const std::vector<FriendItem>& friends, Json::Value& groupFriends,
                            const std::string& group, IImPageSource& source)
{
    // A friend is kept when it belongs to this group and its subscription runs both ways. The
    // subscription is asked for only for friends already in the group.
    std::vector<FriendItem> selected;
    for (const FriendItem& item : friends)
        if (item.group == group && source.GetFriendSubscription(item.jid) == kSubscriptionBoth)
            selected.push_back(item);
    std::stable_sort(selected.begin(), selected.end(), FriendStateGreater);

    // clear keeps an array an array, so once one group has filled it, a later group with no
    // friends gets an empty array rather than null.
    groupFriends.clear();
    for (const FriendItem& item : selected) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(item.jid);
        entry["nick"] = PageText(item.name);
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

    Json::Value root;
    Json::Value groupFriends; // reused, as the group object is: null until a group fills it
    Json::Value groupObject;
    for (const std::string& group : groups) {
        AppendGroupFriendsJson(friends, groupFriends, group, source);
        // Both keys are set every time, so nothing from the previous group stays in the reused
        // object; append stores a copy.
        groupObject["name"] = PageText(group);
        groupObject["friends"] = groupFriends;
        // With no groups, the root gets no "groups" key.
        root["groups"].append(groupObject);
    }
    return WritePageJson(root);
}

std::string BuildAllJidsJson(IImPageSource& source)
{
    std::vector<FriendItem> friends;
    source.GetFriends(friends);
    Json::Value root;
    // Lists every friend, with no group or subscription filter, unlike the friend list.
    for (const FriendItem& item : friends) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(item.jid);
        root["allJids"].append(entry);
    }
    return WritePageJson(root);
}

std::string BuildFriendSearchJson(const std::string& text, IImPageSource& source)
{
    std::vector<FriendItem> found;
    source.SearchFriends(text, found);
    Json::Value root;
    for (const FriendItem& item : found) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(item.jid);
        entry["nick"] = PageText(item.name);
        root["searchlist"].append(entry);
    }
    return WritePageJson(root);
}

std::string BuildRecentChatsJson(IImPageSource& source)
{
    std::vector<RecentChatItem> chats;
    source.GetRecentChats(chats);
    Json::Value root;
    for (const RecentChatItem& chat : chats) {
        Json::Value entry(Json::objectValue);
        entry["jid"] = PageText(chat.id);
        entry["nick"] = PageText(chat.name);
        entry["unreadnum"] = chat.count;
        entry["msgtype"] = chat.kind;
        root["msgtable"].append(entry);
        // The friend list shows the count as the contact's unread number; the system-message and
        // room entries match no contact.
        source.SetFriendUnread(chat.id, chat.count);
    }
    // Posted once, after all counts are set, and also when the list is empty.
    source.PostNotify(XmppNotifyCode::RosterChanged); // the hall reloads its friend list
    return WritePageJson(root);
}

namespace {

void FillConversation(const UnreadChatEntry& conversation, Json::Value& root)
{
    // Indexing creates root["allmsg"], and the "msgall" array appears on the first append.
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
}

void FillSystemMessages(const std::vector<SystemMessage>& messages, Json::Value& root)
{
    for (const SystemMessage& message : messages) {
        Json::Value entry(Json::objectValue);
        entry["selfjid"] = PageText(message.ownUser);
        entry["selfnick"] = PageText(message.ownUser2);
        entry["otherjid"] = PageText(message.requester);
        entry["othernick"] = PageText(message.requester2);
        entry["time"] = PageText(message.time);
        entry["msgtype"] = message.flag;
        root["sysmsg"].append(entry);
    }
}

} // namespace

std::string BuildChatHistoryJson(const std::string& user, IImPageSource& source)
{
    UnreadChatEntry conversation;
    // A nonzero result asks the hall to reload. The JSON is built either way, from what the lookup
    // left in the conversation.
    if (source.GetChatHistory(user, conversation) != 0) {
        // The hall reloads its recent-chat list and its friend list.
        source.PostNotify(XmppNotifyCode::ChatMessageOrRequest);
        source.PostNotify(XmppNotifyCode::RosterChanged);
    }
    Json::Value root;
    // A conversation with messages comes first. System messages are taken only when the id is "0"
    // and no messages came back; any other id yields an empty root.
    if (!conversation.messages.empty())
        FillConversation(conversation, root);
    else if (user == kSystemMessagesId)
        FillSystemMessages(source.TakeSystemMessages(), root);
    return WritePageJson(root);
}

std::string BuildRoomUnreadJson(IImPageSource& source)
{
    std::vector<UnreadRoomEntry> rooms;
    source.GetUnreadRooms(rooms);
    Json::Value root;
    // Uses the same "msgtable" key as the recent-chat list, here holding room names.
    for (const UnreadRoomEntry& room : rooms) {
        Json::Value entry(Json::objectValue);
        entry["roomname"] = PageText(room.name);
        entry["unreadnum"] = room.count;
        root["msgtable"].append(entry);
    }
    return WritePageJson(root);
}
