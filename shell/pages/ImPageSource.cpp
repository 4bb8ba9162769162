/*
 * Adapts one CXMPPClient to IImPageSource. Each method forwards its call to the client held by
 * reference; two of them rename the call or adapt the argument. ProcessImPageSource gives the
 * builders one shared source built on the process's client.
 */
#include "shell/pages/ImPageSource.h"

#include "im/xmpp/CXMPPClient.h"

void ClientPageSource::GetFriends(std::vector<FriendItem>& out) { m_client.GetFriends(out); }

void ClientPageSource::GetGroups(std::vector<std::string>& out) { m_client.GetGroups(out); }

int ClientPageSource::GetFriendSubscription(const std::string& user) { return m_client.GetFriendSubscription(user); }

void ClientPageSource::SearchFriends(const std::string& text, std::vector<FriendItem>& out)
{
    m_client.SearchFriends(text, out);
}

// The page's unread mark is what the client stores through SetFriendState.
void ClientPageSource::SetFriendUnread(const std::string& user, int count) { m_client.SetFriendState(user, count); }

void ClientPageSource::GetRecentChats(std::vector<RecentChatItem>& out) { m_client.GetRecentChats(out); }

int ClientPageSource::GetChatHistory(const std::string& user, UnreadChatEntry& out)
{
    // The client fills the entry through a pointer and returns the unread count it cleared.
    return m_client.GetChatHistory(user, &out);
}

std::vector<SystemMessage> ClientPageSource::TakeSystemMessages() { return m_client.TakeSystemMessages(); }

void ClientPageSource::GetUnreadRooms(std::vector<UnreadRoomEntry>& out) { m_client.GetUnreadRooms(out); }

void ClientPageSource::GetRoomMessages(const std::string& room, std::vector<TRoomMessage>& out)
{
    m_client.GetRoomMessages(room, out);
}

void ClientPageSource::GetRoomMembers(const std::string& room, std::vector<TRoomMember>& out)
{
    m_client.GetRoomMembers(room, out);
}

// The enum becomes the int code, and the second argument of the notify is always 0.
void ClientPageSource::PostNotify(XmppNotifyCode code) { m_client.PostNotify(static_cast<int>(code), 0); }

IImPageSource& ProcessImPageSource()
{
    // Built on the first call and kept until the process ends. The client's singleton must already
    // be usable at that point.
    static ClientPageSource s_source(CXMPPClient::Instance());
    return s_source;
}
