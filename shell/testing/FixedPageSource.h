/*
 * Each override answers from the public member of the same kind, and the calls that change state
 * are recorded in marks and posts. GetChatHistory and TakeSystemMessages consume what they return.
 * A conversation's unread count is zeroed after it is read, and the system-message queue is
 * emptied, so a repeated call gives 0 or nothing.
 */
#pragma once
// A page source of fixed lists for the builders' tests: it answers from its public members and
// records what the builders do to it (unread marks, notify codes).
#include "shell/pages/ImPageSource.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class FixedPageSource : public IImPageSource {
public:
    // Appends rather than replaces, so entries the caller already holds stay in front.
    void GetFriends(std::vector<FriendItem>& out) override { out.insert(out.end(), friends.begin(), friends.end()); }
    void GetGroups(std::vector<std::string>& out) override { out.insert(out.end(), groups.begin(), groups.end()); }
    int GetFriendSubscription(const std::string& user) override
    {
        const auto found = subscriptions.find(user);
        return found == subscriptions.end() ? kBoth : found->second;
    }
    void SearchFriends(const std::string&, std::vector<FriendItem>& out) override
    {
        out.insert(out.end(), searchResult.begin(), searchResult.end());
    }
    void SetFriendUnread(const std::string& user, int count) override { marks.emplace_back(user, count); }
    void GetRecentChats(std::vector<RecentChatItem>& out) override
    {
        out.insert(out.end(), recentChats.begin(), recentChats.end());
    }
    int GetChatHistory(const std::string& user, UnreadChatEntry& out) override
    {
        const auto found = conversations.find(user);
        if (found == conversations.end())
            return 0;
        out = found->second;
        // out receives the entry with its old count, and the stored count drops to zero. For
        // example, unread 3 returns 3 now and 0 on the next call.
        return std::exchange(found->second.unread, 0);
    }
    std::vector<SystemMessage> TakeSystemMessages() override { return std::exchange(systemMessages, {}); }
    void GetUnreadRooms(std::vector<UnreadRoomEntry>& out) override
    {
        out.insert(out.end(), unreadRooms.begin(), unreadRooms.end());
    }
    void GetRoomMessages(const std::string& room, std::vector<TRoomMessage>& out) override
    {
        // Unlike the other getters, this one assigns and replaces whatever out held; an unknown
        // room leaves out untouched.
        if (const auto found = roomMessages.find(room); found != roomMessages.end())
            out = found->second;
    }
    void GetRoomMembers(const std::string& room, std::vector<TRoomMember>& out) override
    {
        if (const auto found = roomMembers.find(room); found != roomMembers.end())
            out.insert(out.end(), found->second.begin(), found->second.end());
    }
    // The code is kept as its integer, so tests can compare it with plain numbers.
    void PostNotify(XmppNotifyCode code) override { posts.push_back(static_cast<int>(code)); }

    static constexpr int kBoth = 8; // every contact not in `subscriptions`

    std::vector<FriendItem> friends;
    std::vector<std::string> groups;
    std::map<std::string, int> subscriptions;
    std::vector<FriendItem> searchResult;
    std::vector<RecentChatItem> recentChats;
    std::map<std::string, UnreadChatEntry> conversations;
    std::vector<SystemMessage> systemMessages;
    std::vector<UnreadRoomEntry> unreadRooms;
    std::map<std::string, std::vector<TRoomMessage>> roomMessages;
    std::map<std::string, std::vector<TRoomMember>> roomMembers;

    // One (user, count) pair per SetFriendUnread call, in call order, with repeats kept.
    std::vector<std::pair<std::string, int>> marks;
    std::vector<int> posts;
};

// Friend entry helper: group, name, jid, state, mark.
inline FriendItem Friend(std::string group, std::string name, std::string jid, int state, int mark = 0)
{
    // The last FriendItem member is always 0, since the helper takes no argument for it.
    return FriendItem { std::move(group), std::move(name), std::move(jid), state, mark, 0 };
}
