#pragma once
// What the page JSON builders read from the IM model, and the two things they do to it (a contact's
// unread mark and the hall's notify codes). The program's builders read the process's XMPP client;
// tests hand them fixed lists or another client.
//
// UI thread. Every list is a copy taken under the client's locks; the receive thread may change the
// client meanwhile, and a builder shows the lists as they were at the copy.
#include "im/xmpp/XmppTypes.h"

#include <string>
#include <vector>

class CXMPPClient;

class IImPageSource {
public:
    virtual ~IImPageSource() = default;

    virtual void GetFriends(std::vector<FriendItem>& out) = 0;
    virtual void GetGroups(std::vector<std::string>& out) = 0;
    // 8 for a roster subscription in both directions; -1 when the user is no contact.
    virtual int GetFriendSubscription(const std::string& user) = 0;
    virtual void SearchFriends(const std::string& text, std::vector<FriendItem>& out) = 0;
    // Sets the mark (the pages' unread count) of the contact whose jid equals user.
    virtual void SetFriendUnread(const std::string& user, int count) = 0;

    virtual void GetRecentChats(std::vector<RecentChatItem>& out) = 0;
    // Copies the conversation with user into out and returns its unread count, which it clears;
    // 0 and out untouched when there is none.
    virtual int GetChatHistory(const std::string& user, UnreadChatEntry& out) = 0;
    // The system messages, handed over once: the list and its request count are emptied.
    virtual std::vector<SystemMessage> TakeSystemMessages() = 0;

    virtual void GetUnreadRooms(std::vector<UnreadRoomEntry>& out) = 0;
    // Nothing for a room the client has not entered.
    virtual void GetRoomMessages(const std::string& room, std::vector<TRoomMessage>& out) = 0;
    virtual void GetRoomMembers(const std::string& room, std::vector<TRoomMember>& out) = 0;

    // Posts WM_XMPP_NOTIFY with the code to the client's notify window, when one is set.
    virtual void PostNotify(XmppNotifyCode code) = 0;
};

// The lists of one XMPP client.
class ClientPageSource : public IImPageSource {
public:
    explicit ClientPageSource(CXMPPClient& client) : m_client(client) {}

    void GetFriends(std::vector<FriendItem>& out) override;
    void GetGroups(std::vector<std::string>& out) override;
    int GetFriendSubscription(const std::string& user) override;
    void SearchFriends(const std::string& text, std::vector<FriendItem>& out) override;
    void SetFriendUnread(const std::string& user, int count) override;
    void GetRecentChats(std::vector<RecentChatItem>& out) override;
    int GetChatHistory(const std::string& user, UnreadChatEntry& out) override;
    std::vector<SystemMessage> TakeSystemMessages() override;
    void GetUnreadRooms(std::vector<UnreadRoomEntry>& out) override;
    void GetRoomMessages(const std::string& room, std::vector<TRoomMessage>& out) override;
    void GetRoomMembers(const std::string& room, std::vector<TRoomMember>& out) override;
    void PostNotify(XmppNotifyCode code) override;

private:
    CXMPPClient& m_client;
};

// The process's XMPP client (CXMPPClient::Instance) as a source.
IImPageSource& ProcessImPageSource();
