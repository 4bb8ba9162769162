/*
 * Connects the in-class layer to a CXMPPClient through one object. Its constructor installs
 * everything and its destructor removes it again. The object registers a sender policy run before
 * room dispatch and serves as the room-state service that replays stored state to late joiners. It
 * also becomes the in-class client the senders use. The policy and the replay each take a fresh
 * TRoomSession snapshot, so changes to the session apply from the next message on.
 */
#include "im/inclass/XmppInClass.h"

#include "im/inclass/InClassClient.h"
#include "im/inclass/InClassRouting.h"
#include "im/inclass/InClassSenders.h"
#include "im/xmpp/CXMPPClient.h"
#include "services/storage/TRoomSession.h"

namespace inclass {

namespace {

class Wiring : public XmppInClassWiring, public IInClassClient, public IRoomStateService {
public:
    explicit Wiring(CXMPPClient& client)
        : m_client(client)
    {
        // A message passes only when both the room check and the message check accept it; && skips
        // the message check once the room check fails.
        m_client.SetSenderPolicy([this](unsigned char msgtype, const std::string& msg, const ImMessageOrigin& origin) {
            const TRoomSession session = TRoomSession::Instance().Snapshot();
            return AcceptInClassRoom(msgtype, origin.room, origin.realJid, session)
                && AcceptInClassMessage(msgtype, msg, origin.realJid, session, m_client.GetDomain());
        });
        m_client.SetRoomStateService(this);
        SetInClassClient(this);
    }
    ~Wiring() override
    {
        // The global client is cleared only while it is still this object, so a Wiring installed
        // later is not removed by an older one.
        if (InClassClient() == this)
            SetInClassClient(nullptr);
        m_client.SetRoomStateService(nullptr);
        m_client.SetSenderPolicy(nullptr);
    }

    // IInClassClient
    bool IsLoggedIn() override { return m_client.IsLoggedIn(); }
    void SendRoomMessage(int msgtype, const std::string& room, const std::string& text) override
    {
        // Only the low 8 bits of the msgtype are sent; for example, 297 goes out as 41.
        m_client.SendRoomMessage(static_cast<unsigned char>(msgtype & 0xFF), room, text);
    }
    void SendRoomClosed(const std::string& room) override { m_client.SendRoomClosed(room); }
    void SetRoomMemberHand(const std::string& room, const std::string& memberId, bool raised) override
    {
        m_client.SetRoomMemberHand(room, memberId, raised);
    }

    // IRoomStateService, receive thread. The room state itself passed the policy (lecturer only);
    // each replayed message is checked again against the same sender.
    void ApplyRoomState(const std::string& msg, const ImMessageOrigin& origin) override
    {
        // Room state this client sent itself, or that comes delayed, is not replayed.
        if (origin.own || origin.delayed)
            return;
        // Each replayed body goes back through the handlers with the original origin, so it is
        // handled as if it had just been received from that sender.
        ReplayRoomState(msg, origin.realJid, TRoomSession::Instance().Snapshot(), m_client.GetDomain(),
                        [&](const std::string& body) { m_client.DispatchToHandlers(false, body, origin); });
    }
    void SendRoomState(const std::string& room, const std::string& memberJid) override
    {
        ::SendRoomState(room, memberJid);
    }

private:
    CXMPPClient& m_client;
};

} // namespace

std::unique_ptr<XmppInClassWiring> InstallInClassRouting(CXMPPClient& client)
{
    return std::make_unique<Wiring>(client);
}

} // namespace inclass
