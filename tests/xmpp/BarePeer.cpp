/*
 * A gloox test client that owns one thread. Connect starts Run, which connects and then loops: it
 * takes the queued commands, runs them, and receives for one slice, until stop is set or the
 * connection fails. Join and the Send methods only queue closures, so after Connect gloox is
 * driven from that thread alone. Its callbacks record bodies, delay stamps, departures, real JIDs
 * and disco features under m_mutex, and the getters return copies. Call Connect before Join and
 * Join before any room send; the destructor stops and joins the thread before freeing the room and
 * then the client.
 */
#include "tests/xmpp/BarePeer.h"

#include "tests/support/Stack.h"

#include <algorithm>
#include <gloox/client.h>
#include <gloox/connectiontcpclient.h>
#include <gloox/delayeddelivery.h>
#include <gloox/disco.h>
#include <gloox/message.h>
#include <gloox/mucroom.h>
#include <gloox/tlsdefault.h>

namespace {

// A client that may write XML as given, which gloox keeps to its subclasses.
class RawClient final : public gloox::Client {
public:
    using gloox::Client::Client;
    void SendRaw(const std::string& xml) { send(xml); }
};

} // namespace

BarePeer::BarePeer(BarePeerOptions options)
    : m_options(std::move(options))
{
    m_client = std::make_unique<RawClient>(gloox::JID(m_options.user + "@" + m_options.domain + "/bare"),
                                               m_options.password, m_options.port);
    // The socket goes to options.host while TLS and the JID use options.domain, so a local server
    // can be reached under its own domain name.
    m_client->setConnectionImpl(
        new gloox::ConnectionTCPClient(m_client.get(), m_client->logInstance(), m_options.host, m_options.port));
    m_client->setTls(gloox::TLSRequired);
    // The certificate is checked against the domain, and onTLSConnect accepts only CertOk.
    auto* tls = new gloox::TLSDefault(m_client.get(), m_options.domain, gloox::TLSDefault::VerifyingClient);
    tls->init();
    tls->setCACerts({ m_options.caFile }); // gloox's default set-up drops the CA list
    m_client->setEncryptionImpl(tls);
    m_client->registerConnectionListener(this);
    m_client->disableRoster();
}

BarePeer::~BarePeer()
{
    // Run checks this flag between receive slices, so the join waits for at most the current slice
    // and its commands.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // The room was built on the client's pointer, so it goes first.
    m_room.reset();
    m_client.reset();
}

bool BarePeer::Connect(std::chrono::milliseconds bound)
{
    // Call this only once: assigning to a thread that is still joinable ends the program.
    m_thread = std::thread([this] { Run(); });
    // Either flag ends the wait early, so a refused connection returns false without using up the
    // bound.
    return melno::test::WaitUntil([&] { return m_connected.load() || m_disconnected.load(); }, bound)
        && m_connected;
}

void BarePeer::Run()
{
    // With false, connect returns without receiving; the loop below does the receiving.
    if (!m_client->connect(false)) {
        m_disconnected = true;
        return;
    }
    while (!m_stop) {
        // Commands run outside the lock, so the test thread can keep queuing while they run.
        std::vector<std::function<void()>> commands;
        {
            std::lock_guard lock(m_mutex);
            commands.swap(m_commands);
        }
        for (auto& command : commands)
            command();
        if (m_client->recv(m_options.receiveSliceUs) != gloox::ConnNoError)
            break;
    }
    m_client->disconnect();
}

void BarePeer::Queue(std::function<void()> command)
{
    std::lock_guard lock(m_mutex);
    m_commands.push_back(std::move(command));
}

bool BarePeer::Join(const std::string& room, std::chrono::milliseconds bound)
{
    const std::string jid = RoomJid(room) + "/" + (m_options.nick.empty() ? m_options.user : m_options.nick);
    Queue([this, jid] {
        m_room = std::make_unique<gloox::MUCRoom>(m_client.get(), gloox::JID(jid), this, nullptr);
        m_room->join();
    });
    // m_joined is set only when a presence flagged UserSelf arrives.
    return melno::test::WaitUntil([&] { return m_joined.load(); }, bound);
}

void BarePeer::SendToRoom(const std::string& body)
{
    Queue([this, body] {
        // A body queued before the room exists is dropped.
        if (m_room)
            m_room->send(body);
    });
}

void BarePeer::SendRawToRoom(const std::string& room, const std::string& inner)
{
    // Neither `room` nor `inner` is escaped, and SendRaw writes the string as it is.
    const std::string xml = "<message to='" + RoomJid(room) + "' type='groupchat'>" + inner + "</message>";
    Queue([this, xml] {
        static_cast<RawClient*>(m_client.get())->SendRaw(xml);
    });
}

void BarePeer::SendBurst(int count, std::function<std::string(int)> make)
{
    Queue([this, count, make = std::move(make)] {
        // All sends run in one command with no receive between them; the loop stops early if there
        // is no room.
        for (int i = 0; i < count && m_room; ++i)
            m_room->send(make(i));
    });
}

void BarePeer::SendPresences(int count)
{
    Queue([this, count] {
        for (int i = 0; i < count && m_room; ++i)
            m_room->setPresence(i % 2 == 0 ? gloox::Presence::Away : gloox::Presence::Available, "status " + std::to_string(i));
    });
}

std::string BarePeer::RoomJid(const std::string& room) const
{
    return room + "@" + (m_options.conference.empty() ? "conference." + m_options.domain : m_options.conference);
}

bool BarePeer::RoomHasFeature(const std::string& room, const std::string& feature, std::chrono::milliseconds bound)
{
    // The counter is read before asking, and any later info or error answer ends the wait; an
    // error clears the features, which gives false.
    int asked = 0;
    {
        std::lock_guard lock(m_mutex);
        asked = m_discoAnswers;
    }
    const std::string jid = RoomJid(room);
    Queue([this, jid] { m_client->disco()->getDiscoInfo(gloox::JID(jid), "", this, 0); });
    if (!melno::test::WaitUntil([&] {
            std::lock_guard lock(m_mutex);
            return m_discoAnswers > asked;
        }, bound))
        return false;
    std::lock_guard lock(m_mutex);
    return std::find(m_features.begin(), m_features.end(), feature) != m_features.end();
}

void BarePeer::handleDiscoInfo(const gloox::JID&, const gloox::Disco::Info& info, int)
{
    std::lock_guard lock(m_mutex);
    m_features.assign(info.features().begin(), info.features().end());
    ++m_discoAnswers;
}

void BarePeer::handleDiscoError(const gloox::JID&, const gloox::Error*, int)
{
    std::lock_guard lock(m_mutex);
    m_features.clear();
    ++m_discoAnswers;
}

void BarePeer::SetOnRoomBody(std::function<void(const std::string&, const std::string&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_onBody = std::move(handler);
}

std::vector<std::string> BarePeer::RoomBodies()
{
    std::lock_guard lock(m_mutex);
    return m_bodies;
}

std::vector<std::string> BarePeer::ReplayedStamps()
{
    std::lock_guard lock(m_mutex);
    return m_replayedStamps;
}

void BarePeer::onConnect() { m_connected = true; }

void BarePeer::onDisconnect(gloox::ConnectionError) { m_disconnected = true; }

bool BarePeer::onTLSConnect(const gloox::CertInfo& info) { return info.status == gloox::CertOk; }

void BarePeer::handleMUCParticipantPresence(gloox::MUCRoom*, const gloox::MUCRoomParticipant participant,
                                            const gloox::Presence& presence)
{
    if (participant.flags & gloox::UserSelf)
        m_joined = true;
    if (participant.nick && presence.presence() == gloox::Presence::Unavailable) {
        std::lock_guard lock(m_mutex);
        // Keyed by the nick, the resource of the room JID.
        ++m_departures[participant.nick->resource()];
    }
    if (participant.nick && participant.jid) {
        std::lock_guard lock(m_mutex);
        // The real JID is present only when the room shows it to occupants.
        m_realJids[participant.nick->resource()] = participant.jid->bare();
    }
}

int BarePeer::Departures(const std::string& nick)
{
    std::lock_guard lock(m_mutex);
    auto found = m_departures.find(nick);
    return found == m_departures.end() ? 0 : found->second;
}

std::string BarePeer::RealJidOf(const std::string& nick)
{
    std::lock_guard lock(m_mutex);
    auto found = m_realJids.find(nick);
    return found == m_realJids.end() ? std::string() : found->second;
}

void BarePeer::handleMUCMessage(gloox::MUCRoom*, const gloox::Message& msg, bool)
{
    // A body with a delay stamp is history replayed on the join: only its stamp is kept, and the
    // handler is not called.
    if (const gloox::DelayedDelivery* delay = msg.when()) {
        std::lock_guard lock(m_mutex);
        m_replayedStamps.push_back(delay->stamp());
        return;
    }
    std::function<void(const std::string&, const std::string&)> handler;
    {
        std::lock_guard lock(m_mutex);
        m_bodies.push_back(msg.body());
        // The handler is copied under the lock and called after it is released, so the handler may
        // call RoomBodies or other locking getters without deadlocking.
        handler = m_onBody;
    }
    if (handler)
        handler(msg.from().resource(), msg.body());
}
