/*
 * Keeps one room's state: its members, its texts, flags that report true only on first use, and
 * per-occupant send times for room states. All of these are guarded by the recursive room lock.
 * Readers return copies, so callers can iterate without holding the lock. The owned gloox room is
 * set and reset without the lock.
 */
#include "im/xmpp/TChatRoom.h"

#include <gloox/mucroom.h>

#include <ctime>
#include <utility>

std::string FormatHourMinute() { return FormatHourMinute(std::time(nullptr)); }

std::string FormatHourMinute(std::time_t when)
{
    std::tm local {};
    // localtime_r fills a caller-owned tm, so calls from different threads do not share a buffer;
    // 16 bytes holds "HH:MM" and its terminator.
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

TChatRoom::TChatRoom(std::string name)
    : m_name(std::move(name))
{
}

TChatRoom::~TChatRoom() = default;

// A member is identified by jid and realJid together. On a match only nick and state change, so a
// raised hand survives a new presence. A new member always starts with the hand down, whatever the
// caller passed.
bool TChatRoom::AddMember(TRoomMember member)
{
    RecursiveLockGuard guard(m_lock);
    for (TRoomMember& existing : m_members) {
        if (existing.jid == member.jid && existing.realJid == member.realJid) {
            existing.nick = std::move(member.nick);
            existing.state = member.state;
            return false;
        }
    }
    member.handRaised = false;
    m_members.push_back(std::move(member));
    return true;
}

void TChatRoom::RemoveMember(const std::string& jid, const std::string& realJid)
{
    RecursiveLockGuard guard(m_lock);
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        // An empty realJid matches any real JID; the method returns after erasing one member, so
        // only the first match goes.
        if (it->jid == jid && (realJid.empty() || it->realJid == realJid)) {
            m_members.erase(it);
            return;
        }
    }
}

bool TChatRoom::HasMember(const std::string& jid) { return FindMember(jid).has_value(); }

// When several members share a jid with different real JIDs, the one appended first is returned.
std::optional<TRoomMember> TChatRoom::FindMember(const std::string& jid)
{
    RecursiveLockGuard guard(m_lock);
    for (const TRoomMember& member : m_members)
        if (member.jid == jid)
            return member;
    return std::nullopt;
}

std::optional<TRoomMember> TChatRoom::FindMemberByNick(const std::string& nick)
{
    RecursiveLockGuard guard(m_lock);
    for (const TRoomMember& member : m_members)
        if (member.nick == nick)
            return member;
    return std::nullopt;
}

std::vector<TRoomMember> TChatRoom::GetMembers()
{
    RecursiveLockGuard guard(m_lock);
    return m_members;
}

// There is no break, so every member with that jid is changed, including those with different real
// JIDs.
void TChatRoom::SetHandRaised(const std::string& jid, bool raised)
{
    RecursiveLockGuard guard(m_lock);
    for (TRoomMember& member : m_members)
        if (jid.empty() || member.jid == jid)
            member.handRaised = raised;
}

std::string TChatRoom::OwnNick()
{
    RecursiveLockGuard guard(m_lock);
    return m_ownNick;
}

void TChatRoom::SetOwnNick(const std::string& nick)
{
    RecursiveLockGuard guard(m_lock);
    m_ownNick = nick;
}

// exchange stores true and returns the old value, so only the first call sees false and reports
// true.
bool TChatRoom::FirstHiddenJidReport()
{
    RecursiveLockGuard guard(m_lock);
    return !std::exchange(m_hiddenJidsReported, true);
}

bool TChatRoom::MadeHere()
{
    RecursiveLockGuard guard(m_lock);
    return m_madeHere;
}

void TChatRoom::SetMadeHere()
{
    RecursiveLockGuard guard(m_lock);
    m_madeHere = true;
}

bool TChatRoom::FirstFeaturesRead()
{
    RecursiveLockGuard guard(m_lock);
    return !std::exchange(m_featuresRead, true);
}

std::optional<bool> TChatRoom::ShowsRealJids()
{
    RecursiveLockGuard guard(m_lock);
    return m_showsRealJids;
}

void TChatRoom::SetShowsRealJids(bool shows)
{
    RecursiveLockGuard guard(m_lock);
    m_showsRealJids = shows;
}

bool TChatRoom::TakeRoomStateTurn(const std::string& realJid, std::chrono::steady_clock::time_point now,
                                  std::chrono::steady_clock::duration interval)
{
    RecursiveLockGuard guard(m_lock);
    // try_emplace inserts an empty pair only for an occupant not seen before; `first` tells which
    // case applies.
    auto [it, first] = m_roomStateSent.try_emplace(realJid);
    auto& sent = it->second;
    if (first) {
        // No earlier turn: both slots lie a whole interval back.
        sent = { now - interval, now };
        return true;
    }
    // A turn is allowed once the older of the two stored times is at least an interval back. With
    // a 1s interval and turns at 0 and 10ms, a call at 20ms is refused (20ms since 0), and a call
    // at 1000ms is allowed.
    if (now - sent[0] < interval)
        return false;
    // The newer time becomes the older one, and now is stored as the newer.
    sent = { sent[1], now };
    return true;
}

void TChatRoom::AddMessage(const std::string& text, const std::string& user, const std::string& nick, int notOwn,
                           std::time_t sent)
{
    // Empty texts are dropped before the lock is taken.
    if (text.empty())
        return;
    RecursiveLockGuard guard(m_lock);
    m_messages.push_back(TRoomMessage { text, FormatHourMinute(sent), user, nick, notOwn });
}

std::vector<TRoomMessage> TChatRoom::GetMessages()
{
    RecursiveLockGuard guard(m_lock);
    return m_messages;
}

void TChatRoom::SetRoom(std::unique_ptr<gloox::MUCRoom> room) { m_room = std::move(room); }

// Resetting the pointer destroys the gloox room.
void TChatRoom::DeleteRoom() { m_room.reset(); }
