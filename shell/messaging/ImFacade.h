#pragma once
// What the pages' IM methods reach the XMPP client through: the IM login (which also opens the
// user's upload database and clears stale recorder output), the own nickname and address, and one
// forwarder per page operation. Every function works on the process's client
// (CXMPPClient::Instance) and returns nothing to the page.
//
// UI thread. Texts are UTF-8. The forwarders do not test the login state (the page methods do,
// all but the room invitation); what the client does with a user, group or room it does not hold
// is the client's business.
#include <string>

// ---- Login and own identity ----

// While the client is logged in (connecting or connected) does nothing. Otherwise makes the hall
// window (HallWindowHandle) the notify window with WM_XMPP_NOTIFY, starts the login (its outcome
// reaches the hall as notify codes), opens "<user>upload.db" and removes the recorder's slice
// folders no pending upload needs, whatever the login's outcome.
void StartImLogin(int port, std::string user, std::string password, std::string server);
// Stores the own display name, recorded as the own name of new conversations.
void SetImNickName(std::string nick);
// The login's user name; "" before the first login.
std::string GetImOwnJid();
// Sets the unread mark of the contact whose jid equals user.
void SetFriendUnread(std::string user, int count);

// ---- Forwarders, one per page method ----

void ImRemoveFriend(std::string user);                   // VCIMDelFriend
void ImAddFriend(std::string user, std::string group);   // VCIMADDFriend
void ImDeleteGroup(std::string group);                   // VCIMDelGroup
void ImAddGroup(std::string group);                      // VCIMAddGroup
void ImSendChat(std::string user, std::string text);     // VCIMSendMsg
void ImDeleteRecentChat(std::string user);               // VCDeleMsgListItem
void ImRenameFriend(std::string user, std::string name); // VCSetFriendName
// VCDeclineAddFriend: the client keeps no pending requests to decline (it accepts them on
// arrival), so declining removes the contact.
void ImDeclineFriendRequest(std::string user);

// The room forwarders refuse a room name that no room address can hold (IsRoomNameUsable): nothing
// happens, and the refusal is logged.
void ImEnterRoom(std::string room, std::string unused);                         // VCCreateRoom
void ImInviteToRoom(std::string room, std::string user, std::string reason);    // VCMucInvite
void ImSendRoomText(std::string room, std::string text);                        // VCMucSendMsg
void ImDestroyRoom(std::string room);                                           // VCMucDestroryRoom
// VCGetRoomItems: always an empty text; the client is not asked.
std::string ImGetRoomItems(std::string room);

// False for a room name holding "@", "/", white space (Unicode's too) or a control character: it
// would change the address of the room it names.
bool IsRoomNameUsable(const std::string& room);
