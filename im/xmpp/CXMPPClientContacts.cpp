// Roster and contacts, one-to-one chat and recent chats.
#include "im/xmpp/BroltClientGloox.h"
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/MessageBody.h"
#include "im/xmpp/TChatRoom.h"
#include "runtime/Log.h"

#include <gloox/message.h>
#include <gloox/messagesession.h>
#include <gloox/rostermanager.h>

#include <ctime>
#include <set>

namespace {

constexpr const char* kTag = "xmpp";

// Copies the group names, in order, into the list type that gloox's roster manager takes; an empty
// vector gives an empty list.
gloox::StringList ToStringList(const std::vector<std::string>& groups)
{
    return gloox::StringList(groups.begin(), groups.end());
}

// A contact record shows one group only: the first of its roster groups, or kDefaultGroup when the
// roster item has none, so no record is left without a group.
std::string FirstGroupOrDefault(const gloox::StringList& groups)
{
    return groups.empty() ? std::string(kDefaultGroup) : groups.front();
}

// Seconds since the epoch, the time value passed to the chat database.
std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

} // namespace

std::string CXMPPClient::MakeJid(const std::string& user)
{
    RecursiveLockGuard guard(m_clientLock);
    return user + "@" + m_settings.domain;
}

// ---- Pages' operations (UI thread) ----

int CXMPPClient::GetFriends(std::vector<FriendItem>& out)
{
    RecursiveLockGuard guard(m_friendsLock);
    // Appends to out, keeping what it already held, and returns the size of the cached list rather
    // than out's final size.
    out.insert(out.end(), m_friends.begin(), m_friends.end());
    return static_cast<int>(m_friends.size());
}

void CXMPPClient::GetGroups(std::vector<std::string>& out)
{
    // A set, so each name comes out once and sorted. It takes groups of contacts and server
    // groups, so a server group with no contacts is still listed.
    std::set<std::string> names;
    {
        RecursiveLockGuard guard(m_friendsLock);
        for (const FriendItem& item : m_friends)
            names.insert(item.group);
        names.insert(m_groups.begin(), m_groups.end());
    }
    out.insert(out.end(), names.begin(), names.end());
}

std::vector<std::string> CXMPPClient::GetServerGroups()
{
    RecursiveLockGuard guard(m_friendsLock);
    return m_groups;
}

void CXMPPClient::Subscribe(const std::string& jid, const std::vector<std::string>& groups)
{
    // The lambda captures jid and groups by value, so it owns its strings whenever it runs.
    RunWithClient([jid, groups](BroltClientGloox& client) {
        client.rosterManager()->subscribe(gloox::JID(jid), "", ToStringList(groups), "");
    });
}

void CXMPPClient::SetServerGroups(const std::string& name, const std::vector<std::string>& groups)
{
    // An empty name would give the JID "@domain"; nothing is sent then.
    if (name.empty())
        return;
    // The server group list is stored as the roster groups of one roster entry, so setting it
    // means subscribing to that JID again with the whole list.
    Subscribe(MakeJid(name), groups);
}

void CXMPPClient::AddGroup(std::string group)
{
    // Read, modify, write of the whole list, because the server takes the complete list each time;
    // a name already present is appended again.
    std::vector<std::string> groups = GetServerGroups();
    groups.push_back(group);
    // The list lives on the kGroupContact entry, which AddFriendFromRosterItem reads back into
    // m_groups.
    SetServerGroups(kGroupContact, groups);
}

void CXMPPClient::DeleteGroup(std::string group)
{
    // The default group cannot be deleted, since it is where the contacts of a deleted group go.
    if (group == kDefaultGroup)
        return;
    std::vector<std::string> moved;
    std::vector<std::string> remaining;
    {
        // Local records are moved and their user parts collected under the lock, so the server
        // calls below run without holding it.
        RecursiveLockGuard guard(m_friendsLock);
        for (FriendItem& item : m_friends) {
            if (item.group == group) {
                item.group = kDefaultGroup;
                moved.push_back(item.jid);
            }
        }
        for (const std::string& name : m_groups)
            if (name != group)
                remaining.push_back(name);
    }
    for (const std::string& jid : moved)
        AddFriend(jid, kDefaultGroup);
    // Sends the server list without the deleted name.
    SetServerGroups(kGroupContact, remaining);
}

void CXMPPClient::AddFriend(std::string user, std::string group)
{
    if (user.empty())
        return;
    Subscribe(MakeJid(user), { group });
}

void CXMPPClient::RemoveFriend(std::string user)
{
    const std::string jid = MakeJid(user);
    RunWithClient([jid](BroltClientGloox& client) { client.rosterManager()->remove(gloox::JID(jid)); });
}

void CXMPPClient::RenameFriend(std::string user, std::string name)
{
    const std::string jid = MakeJid(user);
    RunWithClient([jid, name](BroltClientGloox& client) {
        gloox::RosterItem* item = client.rosterManager()->getRosterItem(gloox::JID(jid));
        // A contact that is not in the roster is left unchanged.
        if (!item)
            return;
        item->setName(name); // marks the item changed
        // synchronize sends the changed items to the server; without it the new name would stay
        // local.
        client.rosterManager()->synchronize();
    });
}

int CXMPPClient::GetFriendSubscription(std::string user)
{
    const std::string jid = MakeJid(user);
    return Query<int>([jid](BroltClientGloox& client) {
               const gloox::RosterItem* item = client.rosterManager()->getRosterItem(gloox::JID(jid));
               // The subscription value comes back as an int, and -1 stands for no roster item or
               // no query result (the value_or).
               return item ? static_cast<int>(item->subscription()) : -1;
           })
        .value_or(-1);
}

void CXMPPClient::SearchFriends(std::string text, std::vector<FriendItem>& out)
{
    std::vector<FriendItem> friends;
    {
        RecursiveLockGuard guard(m_friendsLock);
        // Matching runs on a copy, outside the lock.
        friends = m_friends;
    }
    // Case-sensitive substring match on the user part, e.g. "li" matches "alice"; the
    // kGroupContact entry that holds the server groups is never matched by its JID.
    for (const FriendItem& item : friends)
        if (item.jid != kGroupContact && item.jid.find(text) != std::string::npos)
            out.push_back(item);
    // Name matches are appended after all JID matches.
    for (const FriendItem& item : friends)
        if (item.name.find(text) != std::string::npos)
            out.push_back(item);
}

void CXMPPClient::SetFriendState(std::string user, int value)
{
    RecursiveLockGuard guard(m_friendsLock);
    // user is compared with the stored user part; only the first record that matches changes, and
    // an unknown user changes nothing.
    for (FriendItem& item : m_friends) {
        if (item.jid == user) {
            item.mark = value;
            return;
        }
    }
}

bool CXMPPClient::DeclineFriendRequest(std::string) { return false; }

// ---- Roster callbacks (receive thread) ----

void CXMPPClient::AddFriendFromRosterItem(const gloox::RosterItem* item)
{
    if (!item)
        return;
    // Copied once for the group, the server group list and the empty check below.
    const gloox::StringList groups = item->groups();
    FriendItem record;
    record.jid = item->jidJID().username();
    record.name = item->name().empty() ? record.jid : item->name();
    // 2 when gloox reports the item online, 0 otherwise.
    record.state = item->online() ? 2 : 0;
    record.group = FirstGroupOrDefault(groups);
    {
        RecursiveLockGuard guard(m_friendsLock);
        // The kGroupContact entry carries the server group list, and it is still kept in m_friends
        // like any other contact.
        if (record.jid == kGroupContact)
            m_groups.assign(groups.begin(), groups.end());
        m_friends.push_back(record);
    }
    // A mutual contact without groups is subscribed again under the default group, so the server
    // holds the group the record shows. This runs outside the lock.
    if (groups.empty() && item->subscription() == gloox::S10nBoth)
        Subscribe(item->jidJID().bare(), { kDefaultGroup });
}

void CXMPPClient::UpdateFriend(const FriendItem& record)
{
    RecursiveLockGuard guard(m_friendsLock);
    // Only the state of an existing record changes; an unknown contact is added with every field
    // of record.
    for (FriendItem& item : m_friends) {
        if (item.jid == record.jid) {
            item.state = record.state;
            return;
        }
    }
    m_friends.push_back(record);
}

void CXMPPClient::handleRoster(const gloox::Roster& roster)
{
    for (const auto& [jid, item] : roster)
        AddFriendFromRosterItem(item);
    // Both codes are posted: one that the roster was received, one that its contents changed.
    PostNotify(static_cast<int>(XmppNotifyCode::RosterReceived), 0);
    PostNotify(static_cast<int>(XmppNotifyCode::RosterChanged), 0);
}

void CXMPPClient::handleItemAdded(const gloox::JID& jid)
{
    // CallbackClient can give null; the record is then skipped, but the change is still posted.
    if (BroltClientGloox* client = CallbackClient())
        AddFriendFromRosterItem(client->rosterManager()->getRosterItem(jid));
    PostNotify(static_cast<int>(XmppNotifyCode::RosterChanged), 0);
}

void CXMPPClient::handleItemRemoved(const gloox::JID& jid)
{
    {
        RecursiveLockGuard guard(m_friendsLock);
        for (auto it = m_friends.begin(); it != m_friends.end(); ++it) {
            // Only the first record with that user part is erased, and the break keeps the loop
            // from using the erased iterator.
            if (it->jid == jid.username()) {
                m_friends.erase(it);
                break;
            }
        }
    }
    PostNotify(static_cast<int>(XmppNotifyCode::RosterChanged), 0);
}

void CXMPPClient::handleItemUpdated(const gloox::JID&)
{
    // The cached record is not refreshed here; only the change notice is posted.
    PostNotify(static_cast<int>(XmppNotifyCode::RosterChanged), 0);
}

void CXMPPClient::handleRosterPresence(const gloox::RosterItem& item, const std::string&,
                                       gloox::Presence::PresenceType presence, const std::string&)
{
    FriendItem record;
    record.jid = item.jidJID().username();
    // The gloox presence type is stored as the state, unlike the 2 or 0 set from a roster item.
    record.state = static_cast<int>(presence);
    record.name = item.name().empty() ? record.jid : item.name();
    record.group = FirstGroupOrDefault(item.groups());
    UpdateFriend(record);
    PostNotify(static_cast<int>(XmppNotifyCode::RosterChanged), 0);
}

bool CXMPPClient::handleSubscriptionRequest(const gloox::JID& jid, const std::string&)
{
    const std::string requester = jid.username();
    const std::string time = FormatHourMinute();
    const std::string own = GetOwnJid(); // the client lock is never taken inside the recent-chats lock
    {
        RecursiveLockGuard guard(m_recentLock);
        // Counts requests since TakeSystemMessages last reset it.
        ++m_requestCount;
        // The contact records hold at most 255 bytes of each text.
        auto cut = [](const std::string& text) { return text.substr(0, 255); };
        // Both own fields take the same text, and so do both requester fields.
        m_systemMessages.push_back(SystemMessage { cut(own), cut(own), cut(requester), cut(requester), time, 0 });
    }
    PostNotify(static_cast<int>(XmppNotifyCode::ChatMessageOrRequest), 0);
    // Stored after the lock is released.
    m_chatDb.UpsertRecent(Now(), 1, requester, requester);
    return true; // accepted
}

// ---- One-to-one chat ----

void CXMPPClient::SendChat(std::string user, std::string text)
{
    const std::string jid = MakeJid(user);
    // The partner must be a roster contact: its roster name, or nothing.
    const std::optional<std::optional<std::string>> rosterName =
        Query<std::optional<std::string>>([jid](BroltClientGloox& client) -> std::optional<std::string> {
            const gloox::RosterItem* item = client.rosterManager()->getRosterItem(gloox::JID(jid));
            if (!item)
                return std::nullopt;
            return item->name();
        });
    // The outer optional is empty when the query gave no result, the inner one when the roster has
    // no such item; in both cases nothing is stored or sent.
    if (!rosterName || !*rosterName)
        return;
    // An empty roster name falls back to the user name.
    const std::string partnerName = (*rosterName)->empty() ? user : **rosterName;
    const std::int64_t now = Now();
    // A sent message goes into recent chats without raising the unread count.
    AddToRecent(ChatMessage { text, FormatHourMinute(), false }, true, user, partnerName);
    m_chatDb.InsertMessage(now, text, GetOwnJid(), user);
    // Stored before the send is handed on, so the database has the message whether or not the send
    // goes out.
    SendChatMessage(user, text, ToByte(InClassMsgType::ChatText));
}

void CXMPPClient::SendChatMessage(std::string user, std::string text, unsigned char msgtype)
{
    if (user.empty())
        return;
    // Wraps the text with its type; ReceiveChat reads it back with ReadMessageBody.
    SendToSession(user, WriteMessageBody(text, msgtype));
}

void CXMPPClient::SendToSession(std::string user, std::string body)
{
    const std::string jid = MakeJid(user);
    // The session map is touched only under m_clientLock, and the lock is not held while sending.
    RunWithClient([this, jid, body](BroltClientGloox& client) {
        gloox::MessageSession* session = nullptr;
        {
            RecursiveLockGuard guard(m_clientLock);
            if (const auto it = m_sessions.find(jid); it != m_sessions.end())
                session = it->second;
        }
        if (!session) {
            session = new gloox::MessageSession(&client, gloox::JID(jid), true, 0, true); // owned by gloox
            // This object then gets the session's messages in handleMessage.
            session->registerMessageHandler(this);
            RecursiveLockGuard guard(m_clientLock);
            m_sessions[session->target().full()] = session;
        }
        session->send(body);
    });
}

void CXMPPClient::handleMessageSession(gloox::MessageSession* session)
{
    // Sessions opened by peers also get this object as handler and are stored under their full
    // target JID, the key that SendToSession looks up.
    session->registerMessageHandler(this);
    RecursiveLockGuard guard(m_clientLock);
    m_sessions[session->target().full()] = session;
}

void CXMPPClient::handleMessage(const gloox::Message& msg, gloox::MessageSession* session)
{
    // Errors from parsing or storing are logged and the message dropped, so none leaves this
    // callback.
    try {
        switch (msg.subtype()) {
        case gloox::Message::Chat:
            ReceiveChat(msg);
            break;
        case gloox::Message::Groupchat:
            // Room messages come through the rooms; a stray group-chat session is let go, after this
            // callback returns.
            if (session) {
                {
                    RecursiveLockGuard guard(m_clientLock);
                    // Found by pointer, since the key is not known here; only the first match is
                    // erased.
                    for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
                        if (it->second == session) {
                            m_sessions.erase(it);
                            break;
                        }
                    }
                }
                // Erased from the map first, so no later send picks up a session that is queued
                // for disposal.
                RunLater([session](BroltClientGloox& client) { client.disposeMessageSession(session); });
            }
            break;
        default:
            break;
        }
    } catch (const std::exception& error) {
        LOG_ERROR(kTag, "message dropped: %s", error.what());
    }
}

void CXMPPClient::ReceiveChat(const gloox::Message& msg)
{
    // Taken once, so the message row and the recent row share one time.
    const std::int64_t now = Now();
    auto read = ReadMessageBody(msg.body());
    if (!read) {
        // m_malformedBodies counts bodies that could not be read.
        ++m_malformedBodies;
        LOG_WARN(kTag, "chat from %s dropped: %s", msg.from().bare().c_str(), Describe(read.Error()));
        return;
    }
    // Any other message type on a one-to-one session is dropped without being counted.
    if (read.Value().msgtype != ToByte(InClassMsgType::ChatText))
        return;
    const std::string sender = msg.from().username();
    std::string senderName = sender;
    // The display name falls back to the sender's user part when there is no client or no roster
    // name.
    if (BroltClientGloox* client = CallbackClient()) {
        const gloox::RosterItem* item = client->rosterManager()->getRosterItem(gloox::JID(msg.from().bare()));
        if (item && !item->name().empty())
            senderName = item->name();
    }
    const std::string& text = read.Value().msg;
    AddToRecent(ChatMessage { text, FormatHourMinute(), true }, false, sender, senderName);
    const std::string own = msg.to().username();
    m_chatDb.InsertMessage(now, text, sender, own);
    m_chatDb.UpsertRecent(now, 0, sender, own);
    PostNotify(static_cast<int>(XmppNotifyCode::ChatMessageOrRequest), 0);
}

// ---- Recent chats ----

void CXMPPClient::AddToRecent(ChatMessage message, bool sent, std::string partner, std::string partnerName)
{
    // Read before m_recentLock is taken, as in handleSubscriptionRequest.
    const std::string own = GetOwnJid();
    RecursiveLockGuard guard(m_recentLock);
    // One entry per partner: a first message received from "bob" creates it with unread 1, a
    // second raises it to 2, and a sent one only adds the message.
    auto it = m_recentChats.find(partner);
    if (it == m_recentChats.end()) {
        UnreadChatEntry entry;
        entry.messages.push_back(std::move(message));
        entry.ownUser = own;
        entry.ownName = m_ownDisplayName;
        entry.partner = partner;
        entry.partnerName = std::move(partnerName);
        entry.unread = sent ? 0 : 1;
        m_recentChats.emplace(std::move(partner), std::move(entry));
        return;
    }
    it->second.messages.push_back(std::move(message));
    if (!sent)
        ++it->second.unread;
}

void CXMPPClient::GetRecentChats(std::vector<RecentChatItem>& out)
{
    std::vector<UnreadRoomEntry> rooms;
    // Room entries are fetched before m_recentLock is taken.
    GetUnreadRooms(rooms);
    RecursiveLockGuard guard(m_recentLock);
    for (const auto& [partner, entry] : m_recentChats)
        out.push_back(RecentChatItem { entry.partner, entry.partnerName, entry.unread, 1 });
    for (std::size_t i = 0; i < m_systemMessages.size(); ++i)
        out.push_back(RecentChatItem { "0", "系统消息", m_requestCount, 0 });
    for (const UnreadRoomEntry& room : rooms)
        out.push_back(RecentChatItem { room.name, room.name, room.count, 3 });
}

int CXMPPClient::GetChatHistory(std::string user, UnreadChatEntry* out)
{
    // Reading a history marks it read: the unread count is returned and set to 0. out may be null
    // just to clear the count, and an unknown user returns 0 and leaves out untouched.
    RecursiveLockGuard guard(m_recentLock);
    const auto it = m_recentChats.find(user);
    if (it == m_recentChats.end())
        return 0;
    if (out)
        *out = it->second;
    const int unread = it->second.unread;
    it->second.unread = 0;
    return unread;
}

void CXMPPClient::DeleteRecentChat(std::string user)
{
    RecursiveLockGuard guard(m_recentLock);
    // Erasing an unknown user does nothing.
    m_recentChats.erase(user);
}

std::vector<SystemMessage> CXMPPClient::GetSystemMessages()
{
    RecursiveLockGuard guard(m_recentLock);
    // Returns a copy and leaves both the list and the request count as they are.
    return m_systemMessages;
}

std::vector<SystemMessage> CXMPPClient::TakeSystemMessages()
{
    RecursiveLockGuard guard(m_recentLock);
    std::vector<SystemMessage> taken;
    // Empties the list and resets the count under the same lock, so a request that arrives
    // meanwhile is either taken here or is still counted.
    taken.swap(m_systemMessages);
    m_requestCount = 0;
    return taken;
}
