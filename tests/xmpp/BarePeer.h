#pragma once
// A plain gloox client for tests and the benchmark: the "other program" in a room. It connects
// with the same TLS checks as ours, joins one room and sends raw bodies, so tests can send what our
// client never writes (malformed bodies) and the benchmark has a reference to compare with.
//
// Threads: one thread of its own runs gloox (connect, receive, the queued sends); the test thread
// calls the public members.
#include <gloox/connectionlistener.h>
#include <gloox/discohandler.h>
#include <gloox/mucroomhandler.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace gloox {
class Client;
class MUCRoom;
}

struct BarePeerOptions {
    std::string host = "127.0.0.1";
    int port = 5222;
    std::string domain = "localhost";
    std::string user;
    std::string password;
    std::string caFile;
    int receiveSliceUs = 1000;
    std::string nick;       // the nickname in rooms; empty: the user name
    std::string conference; // the rooms' service; empty: "conference." + domain
};

class BarePeer : public gloox::ConnectionListener, public gloox::MUCRoomHandler, public gloox::DiscoHandler {
public:
    explicit BarePeer(BarePeerOptions options);
    ~BarePeer() override;

    // Connects and waits (bounded) for the session; false on failure or time-out.
    bool Connect(std::chrono::milliseconds bound);
    // Joins room@conference.domain/user and waits (bounded) for its own presence in the room.
    bool Join(const std::string& room, std::chrono::milliseconds bound);
    // Queues one group-chat body for the room.
    void SendToRoom(const std::string& body);
    // Sends one group-chat message to the room whose XML inside <message> is `inner`, as written
    // (character references and all): what gloox's own writer would escape.
    void SendRawToRoom(const std::string& room, const std::string& inner);
    // Sends `count` bodies made by `make(i)` in one burst on the peer's thread.
    void SendBurst(int count, std::function<std::string(int)> make);
    // Sends `count` presences to the room in one burst, each a status change (away, available...).
    void SendPresences(int count);

    // Asks the room service (bounded) whether `room` offers `feature` ("muc_nonanonymous"...).
    bool RoomHasFeature(const std::string& room, const std::string& feature, std::chrono::milliseconds bound);
    // Called on the peer's thread for every live (not replayed) room body.
    void SetOnRoomBody(std::function<void(const std::string& nick, const std::string& body)> handler);
    std::vector<std::string> RoomBodies();
    // The delay stamps of the room bodies replayed from the room's history on the join, in order.
    std::vector<std::string> ReplayedStamps();
    // The real bare JID ("node@domain") of the occupant with this nick, as the room's presence showed
    // it; empty when the room did not show it or no such occupant was seen.
    std::string RealJidOf(const std::string& nick);
    // How often the occupant with this nick has left the room.
    int Departures(const std::string& nick);

    // gloox callbacks (peer thread).
    void onConnect() override;
    void onDisconnect(gloox::ConnectionError e) override;
    bool onTLSConnect(const gloox::CertInfo& info) override;
    void handleMUCParticipantPresence(gloox::MUCRoom* room, const gloox::MUCRoomParticipant participant,
                                      const gloox::Presence& presence) override;
    void handleMUCMessage(gloox::MUCRoom* room, const gloox::Message& msg, bool priv) override;
    bool handleMUCRoomCreation(gloox::MUCRoom*) override { return true; }
    void handleMUCSubject(gloox::MUCRoom*, const std::string&, const std::string&) override {}
    void handleMUCInviteDecline(gloox::MUCRoom*, const gloox::JID&, const std::string&) override {}
    void handleMUCError(gloox::MUCRoom*, gloox::StanzaError) override {}
    void handleMUCInfo(gloox::MUCRoom*, int, const std::string&, const gloox::DataForm*) override {}
    void handleMUCItems(gloox::MUCRoom*, const gloox::Disco::ItemList&) override {}
    void handleDiscoInfo(const gloox::JID& from, const gloox::Disco::Info& info, int context) override;
    void handleDiscoItems(const gloox::JID&, const gloox::Disco::Items&, int) override {}
    void handleDiscoError(const gloox::JID& from, const gloox::Error* error, int context) override;

private:
    void Run();
    std::string RoomJid(const std::string& room) const;
    void Queue(std::function<void()> command);

    BarePeerOptions m_options;
    std::unique_ptr<gloox::Client> m_client;
    std::unique_ptr<gloox::MUCRoom> m_room;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_connected { false };
    std::atomic<bool> m_disconnected { false };
    std::atomic<bool> m_joined { false };
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_commands;
    std::vector<std::string> m_bodies;
    std::vector<std::string> m_replayedStamps;
    std::map<std::string, std::string> m_realJids; // nick -> real bare JID
    std::map<std::string, int> m_departures;       // nick -> unavailable presences seen
    std::function<void(const std::string&, const std::string&)> m_onBody;
    std::vector<std::string> m_features; // under m_mutex: of the last disco answer
    int m_discoAnswers = 0;              // under m_mutex
};
