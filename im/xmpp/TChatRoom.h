#pragma once
// One joined room: its gloox room, the participants present and the room texts received or sent.
//
// Threads: members and messages are guarded by the room lock and used from the UI and receive
// threads. The gloox room is created, used and deleted only on the XMPP receive thread (or, while no
// receive thread runs, by the one caller that holds the client's gloox lock).
#include "im/xmpp/XmppTypes.h"
#include "runtime/RecursiveLock.h"

#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gloox {
class MUCRoom;
}

class TChatRoom {
public:
    explicit TChatRoom(std::string name);
    ~TChatRoom();
    TChatRoom(const TChatRoom&) = delete;
    TChatRoom& operator=(const TChatRoom&) = delete;

    const std::string& Name() const { return m_name; }

    // An existing member with the same jid and real JID takes the new nick and state and keeps its
    // hand flag; otherwise the member is appended with the hand down. True when it was appended.
    bool AddMember(TRoomMember member);
    // Removes the first member with that jid (and, when given, that real JID).
    void RemoveMember(const std::string& jid, const std::string& realJid = {});
    bool HasMember(const std::string& jid);
    std::optional<TRoomMember> FindMember(const std::string& jid);
    std::optional<TRoomMember> FindMemberByNick(const std::string& nick);
    std::vector<TRoomMember> GetMembers();
    // Sets the flag of the member with that jid, or of every member when jid is empty.
    void SetHandRaised(const std::string& jid, bool raised);

    // The nickname the room confirmed for this client (its own presence); "" before that.
    std::string OwnNick();
    void SetOwnNick(const std::string& nick);
    // True the first time only: a room that hides real JIDs is reported once.
    bool FirstHiddenJidReport();
    // This client's join made the room (the server said it was new).
    bool MadeHere();
    void SetMadeHere();
    // True the first time only: the room's features are read once per join.
    bool FirstFeaturesRead();
    // Whether the room shows every occupant's real JID, as its features said once its configuration
    // had settled; nothing before they were read or when they said neither.
    std::optional<bool> ShowsRealJids();
    void SetShowsRealJids(bool shows);
    // True at most twice per `interval` for one occupant (by real JID): the room state is sent to an
    // occupant who joins, and no faster than that. Two, because a participant joins once for the
    // lesson page and at once again when its live room opens, and each join needs the state.
    bool TakeRoomStateTurn(const std::string& realJid, std::chrono::steady_clock::time_point now,
                           std::chrono::steady_clock::duration interval);

    // Appends {text, local "%H:%M" of `sent` (when the text was sent: now, or the delay stamp of a
    // text the room replays from its history), user, nick, notOwn}; an empty text is ignored.
    void AddMessage(const std::string& text, const std::string& user, const std::string& nick, int notOwn,
                    std::time_t sent = std::time(nullptr));
    std::vector<TRoomMessage> GetMessages();

    // Receive thread only.
    gloox::MUCRoom* Room() const { return m_room.get(); }
    void SetRoom(std::unique_ptr<gloox::MUCRoom> room);
    // Leaves the room (when joined) and deletes the gloox room.
    void DeleteRoom();

private:
    const std::string m_name;
    std::unique_ptr<gloox::MUCRoom> m_room;
    RecursiveLock m_lock;
    std::vector<TRoomMember> m_members;
    std::vector<TRoomMessage> m_messages;
    std::string m_ownNick;
    bool m_hiddenJidsReported = false;
    bool m_madeHere = false;
    bool m_featuresRead = false;
    std::optional<bool> m_showsRealJids;
    // Per occupant, the times of the last two room states sent, older first.
    std::map<std::string, std::array<std::chrono::steady_clock::time_point, 2>> m_roomStateSent;
};

// Local time as "%H:%M": now, or of `when`.
std::string FormatHourMinute();
std::string FormatHourMinute(std::time_t when);
