#pragma once
// Message numbers, notify codes and the records the XMPP client hands to the pages and windows.
#include "platform/WinTypes.h"

#include <string>
#include <string_view>
#include <vector>

// The "msgtype" of a message body: what its "msg" carries.
enum class InClassMsgType : unsigned char {
    ChatText = 1,
    RoomText = 4,
    AnswerCard = 33,
    Metronome = 34,
    TeacherBeginSpeaker = 35,
    TeacherEndSpeaker = 36,
    StudentBeginNoPeopleSpeaker = 37,
    StudentHandUp = 39,
    StudentHandDown = 40,
    TeacherClearHands = 41,
    StudentBeginSpeaker = 42,
    StudentEndSpeaker = 43,
    RoomClosed = 45,
    TeacherBeginSpeakerToVip = 46,
    TeacherToSeeStudent = 47,
    VipStudentBeginNoLesson = 48,
    TeacherBeginSpeakerToVipVoiceOnly = 49,
    TeacherToListenStudent = 50,
    RoomState = 51,
    TeacherPauseSpeaker = 52,
};

constexpr unsigned char ToByte(InClassMsgType type) { return static_cast<unsigned char>(type); }

// Posted to the hall with a code in wParam.
constexpr UINT WM_XMPP_NOTIFY = WM_USER + 100; // 1124
// Posted (0, 0) to the live-room chat panel, registered as kChatPanelWindowName, when the session is up.
constexpr UINT WM_XMPP_CONNECTED = 6037;
inline constexpr const char* kChatPanelWindowName = "群聊天IE";

enum class XmppNotifyCode : int {
    ChatMessageOrRequest = 6025, // a one-to-one message was stored, or a subscription request arrived
    RoomMessage = 6026,          // a room text was added to a room record
    RoomPresence = 6027,         // a room participant's presence changed
    RosterReceived = 6029,       // the roster arrived; always followed by RosterChanged
    RosterChanged = 6030,        // a contact was added, removed or updated, or its presence changed
    Disconnected = 6036,         // the connection ended or a login failed; lParam: gloox::ConnectionError
};

// One participant of a joined room.
struct TRoomMember {
    std::string jid;  // user part of the participant's real JID
    std::string nick; // nickname in the room
    int state = 0;    // presence type last received (0 available)
    bool handRaised = false;
    std::string realJid; // the participant's real bare JID "node@domain"
};

// True when `jid` ("node@domain", a resource allowed) is the user `user` of `domain`: node and
// domain compared without ASCII case, as the server folds them. A JID without a domain is nobody's.
inline bool IsUserOfDomain(std::string_view jid, std::string_view user, std::string_view domain)
{
    jid = jid.substr(0, jid.find('/'));
    const auto at = jid.find('@');
    if (at == std::string_view::npos || user.empty() || domain.empty())
        return false;
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
            if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
                return false;
        }
        return true;
    };
    return same(jid.substr(0, at), user) && same(jid.substr(at + 1), domain);
}

// One room text, received or sent.
struct TRoomMessage {
    std::string text;
    std::string time; // local "%H:%M"
    std::string user; // received: user part of the sender JID (the room name); sent: own user name
    std::string nick; // received: the sender's nickname; sent: own user name
    int notOwn = 1;
};

// One contact.
struct FriendItem {
    std::string group; // first roster group, or kDefaultGroup
    std::string name;  // roster name, or the user name
    std::string jid;   // user part of the contact's JID
    int state = 0;     // from the roster: 2 with an available resource, else 0; later the presence type
    int mark = 0;      // written by SetFriendState
    int spare = 0;
};

inline constexpr const char* kDefaultGroup = "我的好友";
// The pseudo-contact whose roster groups are the contact groups kept on the server.
inline constexpr const char* kGroupContact = "group";

// One accepted subscription request.
struct SystemMessage {
    std::string ownUser;
    std::string ownUser2;
    std::string requester;
    std::string requester2;
    std::string time;
    int flag = 0;
};

struct ChatMessage {
    std::string text; // UTF-8
    std::string time; // local "%H:%M"
    bool incoming = false;
};

struct UnreadChatEntry {
    std::vector<ChatMessage> messages;
    std::string ownUser;
    std::string ownName;
    std::string partner;
    std::string partnerName;
    int unread = 0;
};

// One row of the recent-chat list. kind: 1 contact, 0 system message, 3 room.
struct RecentChatItem {
    std::string id;
    std::string name;
    int count = 0;
    int kind = 0;
};

struct UnreadRoomEntry {
    std::string name;
    int count = 0;
};
