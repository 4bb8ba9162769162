// Message routing and rooms: the handler registry, joining, leaving and sending, and the room
// callbacks of the receive thread.
#include "im/xmpp/BroltClientGloox.h"
#include "im/xmpp/CXMPPClient.h"
#include "im/xmpp/DelayStamp.h"
#include "im/xmpp/ImPoster.h"
#include "im/xmpp/MessageBody.h"
#include "im/xmpp/TChatRoom.h"
#include "runtime/Log.h"
#include "services/storage/TRoomSession.h"

#include <gloox/dataform.h>
#include <gloox/delayeddelivery.h>
#include <gloox/message.h>
#include <gloox/mucroom.h>
#include <gloox/stanzaextension.h>
#include <gloox/tag.h>

#include <algorithm>

namespace {

constexpr const char* kTag = "xmpp";
constexpr const char* kRoomErrorText = "进入房间失败,请重新进入房间";
constexpr const char* kWhoisField = "muc#roomconfig_whois";
constexpr std::chrono::seconds kRoomStateInterval { 1 };
// The room's notice that it now shows real JIDs to every occupant.
constexpr const char* kShowsRealJidsStatus = "172";

// The status codes of a room's own notice (the muc#user element of a message), which gloox keeps
// only for presences. Read from received messages; never sent.
class RoomStatusCodes : public gloox::StanzaExtension {
public:
    static constexpr int kType = gloox::ExtUser + 1;

    explicit RoomStatusCodes(const gloox::Tag* tag = nullptr)
        : StanzaExtension(kType)
    {
        if (!tag)
            return;
        for (const gloox::Tag* status : tag->findChildren("status"))
            m_codes.push_back(status->findAttribute("code"));
        m_valid = true;
    }
    const std::string& filterString() const override
    {
        static const std::string filter = "/message/x[@xmlns='" + gloox::XMLNS_MUC_USER + "']";
        return filter;
    }
    gloox::StanzaExtension* newInstance(const gloox::Tag* tag) const override { return new RoomStatusCodes(tag); }
    gloox::Tag* tag() const override { return nullptr; }
    gloox::StanzaExtension* clone() const override { return new RoomStatusCodes(*this); }

    bool Has(const std::string& code) const { return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end(); }

private:
    std::vector<std::string> m_codes;
};

// When a room text was sent: now for a live one; for one the room replays from its history, the
// time of its delay stamp. A stamp that cannot be read is logged, and the text keeps the time it
// arrived (at most 64 characters of the peer's stamp reach the log).
std::time_t SentTime(const gloox::Message& msg, const std::string& roomName, const std::string& nick)
{
    const gloox::DelayedDelivery* delay = msg.when();
    if (!delay)
        return std::time(nullptr);
    if (const std::optional<std::time_t> sent = ParseDelayStamp(delay->stamp()))
        return *sent;
    LOG_WARN(kTag, "room %s: replayed text from %s has the unreadable delay stamp \"%.64s\": kept with the time it arrived",
             roomName.c_str(), nick.c_str(), delay->stamp().c_str());
    return std::time(nullptr);
}

} // namespace

// ---- Handler registry ----

void CXMPPClient::RegisterHandler(IMMessageEventHandler* handler, unsigned char msgtype, unsigned char flag)
{
    if (!handler)
        return;
    RecursiveLockGuard guard(m_registryLock);
    m_handlers.push_back(HandlerEntry { handler, msgtype, flag });
}

void CXMPPClient::UnregisterHandler(IMMessageEventHandler* handler, unsigned char msgtype)
{
    if (!handler)
        return;
    RecursiveLockGuard guard(m_registryLock);
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
        if (it->handler == handler && it->msgtype == msgtype) {
            // Inside a handler's call (this thread holds the lock and walks the list), the entry is
            // only nulled, so the walk stays valid; the walk sweeps it when it ends.
            if (m_walkDepth > 0)
                it->handler = nullptr;
            else
                m_handlers.erase(it);
            return;
        }
    }
}

void CXMPPClient::SetSenderPolicy(SenderPolicy policy)
{
    RecursiveLockGuard guard(m_registryLock);
    m_senderPolicy = std::move(policy);
}

void CXMPPClient::SetRoomStateService(IRoomStateService* service) { m_roomState = service; }

bool CXMPPClient::ParseBody(std::string body, std::string& msg, unsigned char& msgtype)
{
    auto read = ReadMessageBody(body);
    if (!read)
        return false;
    msg = std::move(read.Value().msg);
    msgtype = read.Value().msgtype;
    return true;
}

void CXMPPClient::WrapBody(std::string& text, unsigned char msgtype) { text = WriteMessageBody(text, msgtype); }

bool CXMPPClient::DispatchBody(std::string body) { return DispatchToHandlers(false, std::move(body)); }

bool CXMPPClient::DispatchToHandlers(bool delayed, std::string body, const ImMessageOrigin& origin)
{
    auto read = ReadMessageBody(body);
    if (!read)
        return false;
    return DispatchParsed(delayed, read.Value(), origin);
}

bool CXMPPClient::DispatchParsed(bool delayed, const MessageBody& parsed, const ImMessageOrigin& from)
{
    ImMessageOrigin origin = from;
    origin.msgtype = parsed.msgtype;
    RecursiveLockGuard guard(m_registryLock);
    bool matched = false;
    ++m_walkDepth;
    for (auto it = m_handlers.begin(); it != m_handlers.end(); ++it) {
        if (!it->handler || it->msgtype != parsed.msgtype)
            continue;
        matched = true;
        if (delayed)
            break;
        try {
            it->handler->OnMessage(parsed.msg, origin);
        } catch (const std::exception& error) {
            LOG_ERROR(kTag, "handler of msgtype %d: %s", parsed.msgtype, error.what());
        }
    }
    if (--m_walkDepth == 0)
        m_handlers.remove_if([](const HandlerEntry& entry) { return entry.handler == nullptr; });
    return matched;
}

// ---- Rooms (UI thread) ----

std::shared_ptr<TChatRoom> CXMPPClient::FindRoom(const std::string& name)
{
    RecursiveLockGuard guard(m_clientLock);
    const auto it = m_rooms.find(name);
    return it == m_rooms.end() ? nullptr : it->second;
}

std::shared_ptr<TChatRoom> CXMPPClient::TakeRoom(const std::string& name)
{
    RecursiveLockGuard guard(m_clientLock);
    const auto it = m_rooms.find(name);
    if (it == m_rooms.end())
        return nullptr;
    std::shared_ptr<TChatRoom> record = it->second;
    m_rooms.erase(it);
    return record;
}

std::shared_ptr<TChatRoom> CXMPPClient::FindRoom(const gloox::MUCRoom* room)
{
    if (!room)
        return nullptr;
    RecursiveLockGuard guard(m_clientLock);
    for (const auto& [name, record] : m_rooms)
        if (record->Room() == room)
            return record;
    return nullptr;
}

bool CXMPPClient::HasRoom(const std::string& room) { return FindRoom(room) != nullptr; }

// The record is out of the table; its gloox room leaves and is deleted on the receive thread, after
// any callback of it that is running now.
void CXMPPClient::DisposeRoom(std::shared_ptr<TChatRoom> record)
{
    if (!record)
        return;
    RunLater([record](BroltClientGloox&) {
        if (gloox::MUCRoom* room = record->Room())
            room->leave();
        record->DeleteRoom();
    });
}

void CXMPPClient::EnterRoom(std::string room) { JoinRoom(std::move(room)); }

void CXMPPClient::JoinRoom(std::string room)
{
    if (!Context())
        return;
    std::shared_ptr<TChatRoom> old;
    auto record = std::make_shared<TChatRoom>(room);
    std::string jid;
    {
        RecursiveLockGuard guard(m_clientLock);
        jid = room + "@" + m_settings.conferenceService + "/" + m_ownUser;
        old = TakeRoom(room);
        // In the table before the join presence leaves: the first answers can come at once.
        m_rooms[room] = record;
    }
    DisposeRoom(old);
    RunWithClient([this, record, jid](BroltClientGloox& client) {
        if (FindRoom(record->Name()) != record)
            return; // left or replaced meanwhile
        client.registerStanzaExtension(new RoomStatusCodes()); // replaces the one of an earlier join
        record->SetRoom(std::make_unique<gloox::MUCRoom>(&client, gloox::JID(jid), this, this));
        record->Room()->join(gloox::Presence::Available, "", 0);
    });
}

void CXMPPClient::LeaveRoom(std::string room)
{
    DisposeRoom(TakeRoom(room));
}

void CXMPPClient::DestroyRoom(std::string room)
{
    const std::shared_ptr<TChatRoom> record = TakeRoom(room);
    if (!record)
        return;
    RunLater([record](BroltClientGloox&) {
        if (gloox::MUCRoom* gloxRoom = record->Room())
            gloxRoom->destroy();
        record->DeleteRoom();
    });
}

void CXMPPClient::InviteToRoom(std::string room, std::string user, std::string reason)
{
    const auto record = FindRoom(room);
    if (!record)
        return;
    const std::string jid = MakeJid(user);
    RunWithClient([record, jid, reason](BroltClientGloox&) {
        if (gloox::MUCRoom* gloxRoom = record->Room())
            gloxRoom->invite(gloox::JID(jid), reason);
    });
}

void CXMPPClient::SendRoomMessage(unsigned char msgtype, std::string room, std::string text)
{
    if (room.empty())
        return;
    const std::string body = WriteMessageBody(text, msgtype);
    const auto record = FindRoom(room);
    if (!record) {
        LOG_WARN(kTag, "room %s: message of type %d not sent: this client is not in the room", room.c_str(), msgtype);
        return;
    }
    const bool queued = RunWithClient([record, body, msgtype](BroltClientGloox&) {
        gloox::MUCRoom* gloxRoom = record->Room();
        if (!gloxRoom) {
            LOG_WARN(kTag, "room %s: message of type %d not sent: this client left the room", record->Name().c_str(),
                     msgtype);
            return;
        }
        gloxRoom->send(body); // gloox sends nothing until the room is joined
    });
    if (!queued)
        LOG_WARN(kTag, "room %s: message of type %d not sent: not connected", room.c_str(), msgtype);
    if (msgtype == ToByte(InClassMsgType::RoomText)) {
        const std::string own = GetOwnJid();
        record->AddMessage(text, own, own, 0);
        PostNotify(static_cast<int>(XmppNotifyCode::RoomMessage), 0);
    }
}

void CXMPPClient::SendRoomText(std::string room, std::string text)
{
    SendRoomMessage(ToByte(InClassMsgType::RoomText), std::move(room), std::move(text));
}

void CXMPPClient::SendRoomClosed(std::string room)
{
    SendRoomMessage(ToByte(InClassMsgType::RoomClosed), std::move(room), "");
}

void CXMPPClient::GetRoomMessages(std::string room, std::vector<TRoomMessage>& out)
{
    if (const auto record = FindRoom(room))
        out = record->GetMessages();
}

int CXMPPClient::GetRoomMembers(std::string room, std::vector<TRoomMember>& out)
{
    const auto record = FindRoom(room);
    if (!record)
        return 0;
    const std::vector<TRoomMember> members = record->GetMembers();
    out.insert(out.end(), members.begin(), members.end());
    return static_cast<int>(members.size());
}

void CXMPPClient::SetRoomMemberHand(std::string room, std::string jid, bool raised)
{
    if (const auto record = FindRoom(room))
        record->SetHandRaised(jid, raised);
}

std::optional<bool> CXMPPClient::RoomShowsRealJids(std::string room)
{
    const auto record = FindRoom(room);
    return record ? record->ShowsRealJids() : std::nullopt;
}

void CXMPPClient::GetUnreadRooms(std::vector<UnreadRoomEntry>& out)
{
    RecursiveLockGuard guard(m_clientLock);
    for (const auto& [name, entry] : m_unreadRooms)
        out.push_back(entry);
}

// ---- Room callbacks (receive thread) ----

// The teacher's client makes the lesson room show every occupant's real JID, which the in-class
// sender checks of the students rely on; any other room takes the server's defaults (gloox then
// accepts the instant room). Either way the room's features are read once that is answered.
bool CXMPPClient::handleMUCRoomCreation(gloox::MUCRoom* room)
{
    if (const auto record = FindRoom(room))
        record->SetMadeHere();
    const TRoomSession session = TRoomSession::Instance().Snapshot();
    if (!room || session.Role != 1 || room->name() != session.GetRoomID())
        return true;
    LOG_INFO(kTag, "room %s created: configuring it to show real JIDs to all occupants", room->name().c_str());
    room->requestRoomConfig();
    return false;
}

void CXMPPClient::handleMUCConfigForm(gloox::MUCRoom* room, const gloox::DataForm& form)
{
    if (!room)
        return;
    auto answer = std::make_unique<gloox::DataForm>(form);
    answer->setType(gloox::TypeSubmit);
    if (gloox::DataFormField* whois = answer->field(kWhoisField))
        whois->setValue("anyone");
    else
        LOG_WARN(kTag, "room %s: the configuration form has no %s field", room->name().c_str(), kWhoisField);
    room->setRoomConfig(answer.release()); // gloox owns the form
    // gloox reports no answer to the form; the room answers this client's requests in order, so
    // its features are read after the form has been applied.
    ReadRoomFeatures(room);
}

void CXMPPClient::handleMUCConfigResult(gloox::MUCRoom* room, bool success, gloox::MUCOperation operation)
{
    if (!success)
        LOG_WARN(kTag, "room %s: configuration step %d refused", room ? room->name().c_str() : "?",
                 static_cast<int>(operation));
    // The room this client made is settled: as the server made it (the instant room accepted, or
    // its form refused).
    if (operation == gloox::CreateInstantRoom || (!success && operation == gloox::RequestRoomConfig))
        ReadRoomFeatures(room);
}

// Receive thread: asks the room for its features (answered in handleMUCInfo).
void CXMPPClient::ReadRoomFeatures(gloox::MUCRoom* room)
{
    if (room)
        room->getRoomInfo();
}

// A room whose features say that it hides real JIDs once its configuration has settled hides them
// for good: nobody's in-class messages can be checked there, which the user is told once.
void CXMPPClient::handleMUCInfo(gloox::MUCRoom* room, int features, const std::string&, const gloox::DataForm*)
{
    const auto record = FindRoom(room);
    if (!record)
        return;
    if (features & gloox::FlagNonAnonymous) {
        record->SetShowsRealJids(true);
        return;
    }
    if (!(features & (gloox::FlagSemiAnonymous | gloox::FlagFullyAnonymous))) {
        LOG_WARN(kTag, "room %s: its features do not say whether it shows real JIDs", record->Name().c_str());
        return;
    }
    if (record->FirstHiddenJidReport()) {
        LOG_ERROR(kTag, "room %s does not show occupants' real JIDs: its in-class messages are refused",
                  record->Name().c_str());
        ImShowNotice(kRoomErrorText);
    }
    record->SetShowsRealJids(false);
}

void CXMPPClient::handleMUCError(gloox::MUCRoom* room, gloox::StanzaError error)
{
    LOG_WARN(kTag, "room %s: error %d", room ? room->name().c_str() : "?", static_cast<int>(error));
    ImShowNotice(kRoomErrorText); // shown by the UI thread; the receive thread goes on
}

void CXMPPClient::handleMUCParticipantPresence(gloox::MUCRoom* room, const gloox::MUCRoomParticipant participant,
                                               const gloox::Presence& presence)
{
    const auto record = FindRoom(room);
    const bool self = (participant.flags & gloox::UserSelf) != 0;
    const std::string nick = participant.nick ? participant.nick->resource() : std::string();
    if (self && record && presence.presence() != gloox::Presence::Unavailable) {
        record->SetOwnNick(nick); // the occupant the room confirmed for this client
        // Joined a room another client made: its maker may still be configuring it.
        if (!record->MadeHere() && record->FirstFeaturesRead()) {
            RunAfter(kRoomSettleTime, [this, record](BroltClientGloox&) {
                if (FindRoom(record->Name()) == record)
                    ReadRoomFeatures(record->Room());
            });
        }
    }
    if (!participant.jid) {
        // The room hides who this is, perhaps only for now: a lesson room is made to show real JIDs
        // just after it is made, and its owner then announces itself again. The occupant becomes a
        // member with the first presence that carries its real JID; until then the in-class policy
        // refuses its messages. A room that hides real JIDs for good is told by its features.
        return;
    }
    const std::string jid = participant.jid->username();
    const std::string realJid = participant.jid->bare();

    if (presence.presence() == gloox::Presence::Available) {
        const bool arrived = record && record->AddMember(TRoomMember { jid, nick, 0, false, realJid });
        const TRoomSession session = TRoomSession::Instance().Snapshot();
        // The room state goes to an occupant who arrives, not on every status change, and to one
        // occupant no more than twice per kRoomStateInterval (a join and the re-join of its room).
        if (arrived && !self && session.Role == 1 && room && room->name() == session.GetRoomID()
            && record->TakeRoomStateTurn(realJid, std::chrono::steady_clock::now(), kRoomStateInterval)) {
            if (IRoomStateService* service = m_roomState)
                service->SendRoomState(room->name(), jid);
        }
    } else if (presence.presence() == gloox::Presence::Unavailable) {
        if (record)
            record->RemoveMember(jid, realJid);
    }
    PostNotify(static_cast<int>(XmppNotifyCode::RoomPresence), 0);
}

void CXMPPClient::handleMUCMessage(gloox::MUCRoom* room, const gloox::Message& msg, bool)
{
    const auto record = FindRoom(room);
    if (!record)
        return;
    // A notice the room replays from its history tells nothing about the room now.
    if (msg.from().resource().empty() && msg.when() == nullptr)
        HandleRoomNotice(*room, msg);
    try {
        RouteRoomMessage(record, msg);
    } catch (const std::exception& error) {
        LOG_ERROR(kTag, "room message dropped: %s", error.what());
    }
}

// The room's own notices carry status codes. A room that starts to show real JIDs (172) after
// occupants came in does not tell them the JIDs of those already there: they saw the owner without
// one, and the owner's commands would be refused all lesson. So the owner announces its presence
// again, which the room relays to everyone with the real JID.
void CXMPPClient::HandleRoomNotice(gloox::MUCRoom& room, const gloox::Message& msg)
{
    const auto* status = msg.findExtension<RoomStatusCodes>(RoomStatusCodes::kType);
    if (!status || !status->Has(kShowsRealJidsStatus) || room.affiliation() != gloox::AffiliationOwner)
        return;
    LOG_INFO(kTag, "room %s shows real JIDs now: announcing this client's presence again", room.name().c_str());
    room.setPresence(gloox::Presence::Available);
}

// Room-closed is obeyed from the lesson's teacher, by the real JID the room shows (on the login's
// domain), and from oneself, when it is sent now: the room keeps the end of an earlier class in its
// history while anyone stays, and replays it to whoever joins for the next one.
bool CXMPPClient::MayCloseRoom(const ImMessageOrigin& origin)
{
    return !origin.delayed && (origin.own || origin.lecturer);
}

void CXMPPClient::RouteRoomMessage(const std::shared_ptr<TChatRoom>& record, const gloox::Message& msg)
{
    const std::string body = msg.body();
    const std::string roomName = record->Name();
    // A notice of the room itself without a body (the status codes of a configuration change) is
    // not a room message.
    if (body.empty() && msg.from().resource().empty())
        return;

    ImMessageOrigin origin;
    origin.room = roomName;
    origin.nick = msg.from().resource();
    // One's own only when sent by the occupant the room confirmed for this client: exact nicks.
    const std::string ownNick = record->OwnNick();
    origin.own = !ownNick.empty() && origin.nick == ownNick;
    origin.delayed = msg.when() != nullptr;
    if (const auto member = record->FindMemberByNick(origin.nick)) {
        origin.jid = member->jid;
        origin.realJid = member->realJid;
        origin.lecturer = IsUserOfDomain(origin.realJid, TRoomSession::Instance().Snapshot().GetLecturerId(), GetDomain());
    }

    auto read = ReadMessageBody(body);
    if (!read && read.Error() != BodyError::NotJson) {
        ++m_malformedBodies;
        LOG_WARN(kTag, "room %s: body from %s dropped: %s", roomName.c_str(), origin.nick.c_str(),
                 Describe(read.Error()));
        return;
    }
    if (!read)
        ++m_malformedBodies;
    const bool parsed = read.IsOk();
    const unsigned char msgtype = parsed ? read.Value().msgtype : 0;

    if (parsed && msgtype == ToByte(InClassMsgType::RoomClosed)) {
        if (MayCloseRoom(origin)) {
            LeaveRoom(roomName);
            return;
        }
        if (origin.delayed)
            LOG_INFO(kTag, "room %s: room-closed from %s in the room's history ignored", roomName.c_str(),
                     origin.nick.c_str());
        else
            LOG_WARN(kTag, "room %s: room-closed from %s ignored", roomName.c_str(), origin.nick.c_str());
        return;
    }

    if (parsed) {
        SenderPolicy policy;
        {
            RecursiveLockGuard guard(m_registryLock);
            policy = m_senderPolicy;
        }
        if (policy && !policy(msgtype, read.Value().msg, origin)) {
            LOG_WARN(kTag, "room %s: msgtype %d from %s refused", roomName.c_str(), msgtype, origin.nick.c_str());
            return;
        }
        if (msgtype == ToByte(InClassMsgType::RoomState)) {
            // The state of an earlier class, replayed from the history, is not this class's.
            if (IRoomStateService* service = m_roomState; service && !origin.delayed)
                service->ApplyRoomState(read.Value().msg, origin);
            return;
        }
        if (DispatchParsed(origin.delayed, read.Value(), origin))
            return;
    }

    {
        RecursiveLockGuard guard(m_clientLock);
        auto [it, inserted] = m_unreadRooms.try_emplace(roomName, UnreadRoomEntry { roomName, 0 });
        ++it->second.count;
    }

    if (parsed && msgtype == ToByte(InClassMsgType::RoomText) && (!origin.own || origin.delayed)) {
        record->AddMessage(read.Value().msg, msg.from().username(), origin.nick, origin.own ? 0 : 1,
                           SentTime(msg, roomName, origin.nick));
        if (!origin.delayed)
            PostNotify(static_cast<int>(XmppNotifyCode::RoomMessage), 0);
    }
}
