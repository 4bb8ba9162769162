#pragma once
// The JSON texts of the hall's contact and chat pages: contacts by group, all contacts, a contact
// search, recent conversations, one conversation (or the system messages) and the rooms' unread
// counts. Each builder reads copies of the IM model's lists (ImPageSource.h; the process's XMPP
// client by default) and returns the styled JSON text (PageJson.h); nothing to show is "null" and a
// line feed. None of them tests the login state: the page methods do.
//
// UI thread.
#include "im/xmpp/XmppTypes.h"
#include "shell/pages/ImPageSource.h"

#include <json/value.h>

#include <string>
#include <vector>

// {"groups": [{"name", "friends": [{"jid", "nick", "state", "unread"}, ...]}, ...]}: one entry per group
// name in the source's order; a group lists its contacts with a subscription in both directions,
// highest state first, equal states in list order. The "friends" array is reused from group to
// group: groups without such contacts before the first group with some show null, after it [].
std::string BuildFriendListJson(IImPageSource& source = ProcessImPageSource());

// The per-group step: empties groupFriends (a null array stays null) and appends the selected
// contacts of the group, sorted.
void AppendGroupFriendsJson(const std::vector<FriendItem>& friends, Json::Value& groupFriends,
                            const std::string& group, IImPageSource& source = ProcessImPageSource());

// True when a's state is greater than b's.
bool FriendStateGreater(const FriendItem& a, const FriendItem& b);

// {"allJids": [{"jid"}, ...]}: every entry of the friend list, in its order, duplicates kept.
std::string BuildAllJidsJson(IImPageSource& source = ProcessImPageSource());

// {"searchlist": [{"jid", "nick"}, ...]} in the order the search returns.
std::string BuildFriendSearchJson(const std::string& text, IImPageSource& source = ProcessImPageSource());

// {"msgtable": [{"jid", "nick", "unreadnum", "msgtype"}, ...]}. Sets every listed contact's unread
// mark to its entry's count, then posts RosterChanged (6030), also for an empty list.
std::string BuildRecentChatsJson(IImPageSource& source = ProcessImPageSource());

// The conversation with user: {"allmsg": {"msgall": [{"msg", "time", "isfrom"}, ...]}, "selfjid",
// "selfnick", "otherjid", "othernick"}; for the user "0" without a conversation the system messages,
// handed over once: {"sysmsg": [{"selfjid", "selfnick", "otherjid", "othernick", "time",
// "msgtype"}, ...]}. Reading a conversation with unread messages posts ChatMessageOrRequest (6025)
// and then RosterChanged (6030).
std::string BuildChatHistoryJson(const std::string& user, IImPageSource& source = ProcessImPageSource());

// {"msgtable": [{"roomname", "unreadnum"}, ...]} in the table's order.
std::string BuildRoomUnreadJson(IImPageSource& source = ProcessImPageSource());
