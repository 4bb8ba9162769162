#pragma once
// The process-wide XMPP client and instant-messaging model: login over gloox, one receive thread,
// the contact list, one-to-one chats, joined rooms and the registry of in-class message handlers.
// Changes reach the hall as posted WM_XMPP_NOTIFY codes (ImPoster.h).
//
// Threads. Every gloox call runs on the receive thread: the UI thread's operations queue a command
// that the receive loop runs between receive waits (woken at once), and a lookup that needs an
// answer waits for it with a bound. While no receive thread runs, commands run on the caller's
// thread under the client's gloox lock. Every gloox callback, and through it every registered
// handler, runs on the receive thread. The UI thread never holds one of the client's locks while
// it waits for the receive thread.
//
// Locks (all recursive): the client lock (state, rooms, unread rooms, sessions), the friends lock
// (contacts), the registry lock (handlers; held while a handler runs), the recent-chats lock
// (conversations, subscription requests). A record's members and messages have the room's lock.
#include "im/xmpp/IMMessageEventHandler.h"
#include "im/xmpp/XmppSettings.h"
#include "im/xmpp/XmppTypes.h"
#include "runtime/RecursiveLock.h"
#include "services/storage/CUSERCHATDB.h"

#include <gloox/connectionlistener.h>
#include <gloox/discohandler.h>
#include <gloox/loghandler.h>
#include <gloox/messagehandler.h>
#include <gloox/messagesessionhandler.h>
#include <gloox/mucroomconfighandler.h>
#include <gloox/mucroomhandler.h>
#include <gloox/rosterlistener.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BroltClientGloox;
struct MessageBody;
class TChatRoom;

namespace gloox {
class MessageSession;
}

// What the in-class layer adds to room routing: the room state of late joiners.
class IRoomStateService {
public:
    virtual ~IRoomStateService() = default;
    // Receive thread. A room body of msgtype 51; routing ends after it.
    virtual void ApplyRoomState(const std::string& msg, const ImMessageOrigin& origin) = 0;
    // Receive thread. This client teaches: a participant (user part of the real JID) arrived in the
    // lesson room.
    virtual void SendRoomState(const std::string& room, const std::string& memberJid) = 0;
};

class CXMPPClient : public gloox::ConnectionListener,
                    public gloox::LogHandler,
                    public gloox::MessageHandler,
                    public gloox::MessageSessionHandler,
                    public gloox::MUCRoomHandler,
                    public gloox::MUCRoomConfigHandler,
                    public gloox::RosterListener,
                    public gloox::DiscoHandler {
public:
    // The program's client, built on first use, destroyed at exit. Tests may make their own.
    static CXMPPClient& Instance();

    CXMPPClient();
    ~CXMPPClient() override;
    CXMPPClient(const CXMPPClient&) = delete;
    CXMPPClient& operator=(const CXMPPClient&) = delete;

    // ---- Connection ----

    // Overrides of where and how the next logins connect (XmppSettings.h).
    void SetSettings(const XmppSettings& settings);
    XmppSettings GetSettings();
    // The hall's window and message for notify codes.
    void SetNotifyWindow(HWND window, UINT message = WM_XMPP_NOTIFY);
    // The notify window set last; null before one is set.
    HWND GetNotifyWindow() const { return m_notifyWindow; }
    // The own display name used for new conversations.
    void SetOwnDisplayName(const std::string& name);

    // Closes any previous login, then opens the connection as user@server/PC and starts the receive
    // thread. True when the TCP connection is open; authentication follows on the receive thread
    // (success: state 2; failure: state 0 and 6036 with the error). False for a refused user name
    // (separators, "..", "@", "/", control characters) or a server that cannot be reached.
    bool Login(int port, std::string user, std::string password, std::string server);
    // Drops the current connection: state 0, contacts and sessions emptied; rooms stay until the
    // next login. The receive thread is stopped and joined (bounded) before it returns, unless it is
    // called on that thread.
    void Logout();
    // True while connecting (1) or connected (2).
    bool IsLoggedIn();
    // 0 disconnected, 1 connecting, 2 connected.
    int State();
    // The login's user name; "" before the first login.
    std::string GetOwnJid();
    // The XMPP domain of the current login's JIDs (XmppSettings::domain as resolved at login).
    std::string GetDomain();
    void PostNotify(int code, int lParam);

    // ---- Message routing ----

    // Appends (handler, msgtype); null is ignored; duplicates are kept. The flag is stored only.
    void RegisterHandler(IMMessageEventHandler* handler, unsigned char msgtype, unsigned char flag);
    // Removes the first matching entry. When it returns, the handler is not running and will not be
    // called again for that msgtype.
    void UnregisterHandler(IMMessageEventHandler* handler, unsigned char msgtype);
    // Calls every handler of the body's msgtype in registration order (none when delayed); true
    // when any entry matched. False for a body that cannot be read.
    bool DispatchToHandlers(bool delayed, std::string body, const ImMessageOrigin& origin = {});
    // DispatchToHandlers(false, body): the narrow door for tests and the program's own replays.
    bool DispatchBody(std::string body);
    // False (outputs untouched) for a body that is not a readable JSON object.
    static bool ParseBody(std::string body, std::string& msg, unsigned char& msgtype);
    // text := {"msg": text, "msgtype": msgtype} in the styled layout.
    static void WrapBody(std::string& text, unsigned char msgtype);

    // Consulted for every live or replayed room body before dispatch (the in-class sender policy);
    // a body it refuses is dropped. Null accepts everything.
    using SenderPolicy = std::function<bool(unsigned char msgtype, const std::string& msg, const ImMessageOrigin&)>;
    void SetSenderPolicy(SenderPolicy policy);
    // Not owned; null drops room-state bodies and sends no room state.
    void SetRoomStateService(IRoomStateService* service);
    // Bodies from peers dropped because they could not be read.
    long MalformedBodyCount() const { return m_malformedBodies.load(); }

    // ---- Rooms ----

    void EnterRoom(std::string room);
    // Joins room@<conference service>/<user name>; a record of the same room is replaced.
    void JoinRoom(std::string room);
    void LeaveRoom(std::string room);
    void DestroyRoom(std::string room);
    void InviteToRoom(std::string room, std::string user, std::string reason);
    // Sends the body when the room is joined; a room text (4) is stored as own and 6026 posted.
    void SendRoomMessage(unsigned char msgtype, std::string room, std::string text);
    void SendRoomText(std::string room, std::string text);
    void SendRoomClosed(std::string room);
    // Leaves the vector unchanged for a room that is not joined.
    void GetRoomMessages(std::string room, std::vector<TRoomMessage>& out);
    // Appends the members; returns their number (0 for a room that is not joined).
    int GetRoomMembers(std::string room, std::vector<TRoomMember>& out);
    bool HasRoom(const std::string& room);
    // TChatRoom::SetHandRaised of the room's record.
    void SetRoomMemberHand(std::string room, std::string jid, bool raised);
    // Whether the room shows every occupant's real JID, as its features said once its configuration
    // had settled (just after this client configured the room it made, kRoomSettleTime after the
    // join of a room made by another); nothing before that or for a room not joined. A room that
    // hides them is reported once, with the room-error notice.
    std::optional<bool> RoomShowsRealJids(std::string room);
    // Unread counts of rooms, in room-name order.
    void GetUnreadRooms(std::vector<UnreadRoomEntry>& out);

    // ---- Roster and contacts ----

    int GetFriends(std::vector<FriendItem>& out);
    void GetGroups(std::vector<std::string>& out);
    void AddGroup(std::string group);
    void DeleteGroup(std::string group);
    void AddFriend(std::string user, std::string group);
    void RemoveFriend(std::string user);
    void RenameFriend(std::string user, std::string name);
    // 0 none .. 8 both, -1 when not a contact (or no answer in time).
    int GetFriendSubscription(std::string user);
    void SearchFriends(std::string text, std::vector<FriendItem>& out);
    void SetFriendState(std::string user, int value);
    bool DeclineFriendRequest(std::string user);
    std::vector<std::string> GetServerGroups();

    // ---- One-to-one chat ----

    // Sends text (UTF-8) to a roster contact and stores it; nothing for anyone else.
    void SendChat(std::string user, std::string text);
    void SendChatMessage(std::string user, std::string text, unsigned char msgtype);
    void SendToSession(std::string user, std::string body);
    void GetRecentChats(std::vector<RecentChatItem>& out);
    // Copies the partner's conversation, returns its unread count and clears it; 0 when none.
    int GetChatHistory(std::string user, UnreadChatEntry* out);
    void DeleteRecentChat(std::string user);
    void AddToRecent(ChatMessage message, bool sent, std::string partner, std::string partnerName);
    std::vector<SystemMessage> GetSystemMessages();
    // Hands the system messages over once: copies them, empties the list and sets the request
    // count to 0, as one step under the recent-chats lock (the receive thread adds to the list).
    std::vector<SystemMessage> TakeSystemMessages();
    // The database of the current login (tests read it).
    CUSERCHATDB& ChatDatabase() { return m_chatDb; }

    // ---- gloox callbacks (receive thread) ----
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError error) override;
    bool onTLSConnect(const gloox::CertInfo& info) override;
    void handleLog(gloox::LogLevel level, gloox::LogArea area, const std::string& message) override;
    void handleMessage(const gloox::Message& msg, gloox::MessageSession* session) override;
    void handleMessageSession(gloox::MessageSession* session) override;
    void handleMUCParticipantPresence(gloox::MUCRoom* room, const gloox::MUCRoomParticipant participant,
                                      const gloox::Presence& presence) override;
    void handleMUCMessage(gloox::MUCRoom* room, const gloox::Message& msg, bool priv) override;
    bool handleMUCRoomCreation(gloox::MUCRoom* room) override;
    void handleMUCSubject(gloox::MUCRoom*, const std::string&, const std::string&) override {}
    void handleMUCInviteDecline(gloox::MUCRoom*, const gloox::JID&, const std::string&) override {}
    void handleMUCError(gloox::MUCRoom* room, gloox::StanzaError error) override;
    void handleMUCInfo(gloox::MUCRoom* room, int features, const std::string&, const gloox::DataForm*) override;
    void handleMUCItems(gloox::MUCRoom*, const gloox::Disco::ItemList&) override {}
    void handleMUCConfigList(gloox::MUCRoom*, const gloox::MUCListItemList&, gloox::MUCOperation) override {}
    void handleMUCConfigForm(gloox::MUCRoom* room, const gloox::DataForm& form) override;
    void handleMUCConfigResult(gloox::MUCRoom* room, bool success, gloox::MUCOperation operation) override;
    void handleMUCRequest(gloox::MUCRoom*, const gloox::DataForm&) override {}
    void handleItemAdded(const gloox::JID& jid) override;
    void handleItemSubscribed(const gloox::JID&) override {}
    void handleItemRemoved(const gloox::JID& jid) override;
    void handleItemUpdated(const gloox::JID& jid) override;
    void handleItemUnsubscribed(const gloox::JID&) override {}
    void handleRoster(const gloox::Roster& roster) override;
    void handleRosterPresence(const gloox::RosterItem& item, const std::string& resource,
                              gloox::Presence::PresenceType presence, const std::string& msg) override;
    void handleSelfPresence(const gloox::RosterItem&, const std::string&, gloox::Presence::PresenceType,
                            const std::string&) override {}
    bool handleSubscriptionRequest(const gloox::JID& jid, const std::string& msg) override;
    bool handleUnsubscriptionRequest(const gloox::JID&, const std::string&) override { return true; }
    void handleNonrosterPresence(const gloox::Presence&) override {}
    void handleRosterError(const gloox::IQ&) override {}
    void handleDiscoInfo(const gloox::JID&, const gloox::Disco::Info&, int) override {}
    void handleDiscoItems(const gloox::JID& from, const gloox::Disco::Items& items, int context) override;
    void handleDiscoError(const gloox::JID&, const gloox::Error*, int) override {}

    // The bound of a lookup that waits for the receive thread.
    static constexpr std::chrono::milliseconds kQueryBound { 5000 };
    // How long after joining a room that another client made its features are read: the lesson's
    // teacher makes its room show real JIDs just after making it, which a student may join first.
    static constexpr std::chrono::milliseconds kRoomSettleTime { 3000 };

    struct LoginContext; // one login's gloox client, command queue and receive thread

private:
    using Command = std::function<void(BroltClientGloox&)>;

    // Runs the command with the current login's client on the receive thread (queued, or at once
    // when called there), or at once under the gloox lock when no receive thread runs. False when
    // there is no client.
    bool RunWithClient(Command command);
    // Queues the command even on the receive thread: it runs after the current callback returns.
    bool RunLater(Command command);
    // Receive thread: runs the command on this thread once `delay` has passed (within a receive
    // slice), unless the login ends first.
    void RunAfter(std::chrono::milliseconds delay, Command command);
    template <class R>
    std::optional<R> Query(std::function<R(BroltClientGloox&)> query);
    std::shared_ptr<LoginContext> Context();
    BroltClientGloox* CallbackClient(); // receive thread only

    void StopReceiveThread();
    void ReceiveLoop(std::shared_ptr<LoginContext> context);
    void ClearSessionsAndFriends();
    void ClearRooms();
    void ScopeToLogin(const std::string& user);
    void DisposeRoom(std::shared_ptr<TChatRoom> record);
    std::shared_ptr<TChatRoom> FindRoom(const std::string& name);
    std::shared_ptr<TChatRoom> FindRoom(const gloox::MUCRoom* room);
    // Removes the room's record from the list and returns it; null when there is none.
    std::shared_ptr<TChatRoom> TakeRoom(const std::string& name);

    bool DispatchParsed(bool delayed, const MessageBody& body, const ImMessageOrigin& origin);
    void RouteRoomMessage(const std::shared_ptr<TChatRoom>& record, const gloox::Message& msg);
    void HandleRoomNotice(gloox::MUCRoom& room, const gloox::Message& msg);
    void ReadRoomFeatures(gloox::MUCRoom* room);
    bool MayCloseRoom(const ImMessageOrigin& origin);

    std::string MakeJid(const std::string& user);
    void AddFriendFromRosterItem(const gloox::RosterItem* item);
    void UpdateFriend(const FriendItem& item);
    void SetServerGroups(const std::string& name, const std::vector<std::string>& groups);
    void Subscribe(const std::string& jid, const std::vector<std::string>& groups);
    void ReceiveChat(const gloox::Message& msg);
    // Subscribed to the gloox client's clean-up event; nothing to do there.
    void OnClientCleanup(void*) {}

    // Settings and the login.
    XmppSettings m_settingsOverride;
    XmppSettings m_settings; // of the current login, under the client lock
    std::atomic<HWND> m_notifyWindow { nullptr };
    std::atomic<UINT> m_notifyMessage { WM_XMPP_NOTIFY };

    RecursiveLock m_clientLock;
    std::shared_ptr<LoginContext> m_context; // under the client lock
    std::string m_ownUser;                   // under the client lock
    std::string m_lastLoginUser;
    std::atomic<int> m_state { 0 };
    std::map<std::string, gloox::MessageSession*> m_sessions;     // under the client lock
    std::map<std::string, std::shared_ptr<TChatRoom>> m_rooms;    // under the client lock
    std::map<std::string, UnreadRoomEntry> m_unreadRooms;         // under the client lock
    std::vector<std::string> m_roomItems;                         // under the client lock
    CUSERCHATDB m_chatDb;

    RecursiveLock m_friendsLock;
    std::vector<FriendItem> m_friends;
    std::vector<std::string> m_groups;

    struct HandlerEntry {
        IMMessageEventHandler* handler;
        unsigned char msgtype;
        unsigned char flag;
    };
    RecursiveLock m_registryLock;
    std::list<HandlerEntry> m_handlers;                   // under the registry lock
    int m_walkDepth = 0;                                  // under the registry lock: dispatches running
    SenderPolicy m_senderPolicy;                          // under the registry lock
    std::atomic<IRoomStateService*> m_roomState { nullptr };
    std::atomic<long> m_malformedBodies { 0 };

    RecursiveLock m_recentLock;
    std::string m_ownDisplayName;
    std::map<std::string, UnreadChatEntry> m_recentChats;
    std::vector<SystemMessage> m_systemMessages;
    int m_requestCount = 0;
};

// Why the user name cannot be the local part of the login JID and part of the chat database's file
// name ("is empty", "holds '/'", "holds \"..\"", "holds a control character"), or nothing when it
// can: not empty, no "/", "\", "..", "@" nor control character.
std::optional<std::string> UserNameFault(const std::string& user);
