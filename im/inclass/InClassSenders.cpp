/*
 * Holds the process-wide XMPP client pointer and the free send functions that the pages and
 * live-room windows call. SetInClassClient publishes the client, and every sender loads it again
 * on each call. A sender called while the pointer is null does nothing. Most senders build their
 * payload from TRoomSession::Instance and go through SendImMessageIfLoggedIn, which also drops the
 * message while the client is logged out.
 */
#include "im/inclass/InClassSenders.h"

#include "im/inclass/InClassClient.h"
#include "im/inclass/RoomState.h"
#include "im/inclass/SpeakerControl.h"
#include "im/inclass/TMessageBase.h"
#include "im/inclass/TRoomStateCache.h"
#include "services/storage/TRoomSession.h"

#include <atomic>

namespace inclass {

namespace {
// Atomic because it is set on one thread and read on both the UI and the receive thread; the
// client it points to is never deleted here.
std::atomic<IInClassClient*> s_client { nullptr };
}

void SetInClassClient(IInClassClient* client) { s_client.store(client); }

IInClassClient* InClassClient() { return s_client.load(); }

} // namespace inclass

void SendImMessageIfLoggedIn(int msgtype, std::string room, std::string text)
{
    // Loaded once, so the null check, the login check and the send all use the same client.
    inclass::IInClassClient* client = inclass::InClassClient();
    if (!client || !client->IsLoggedIn())
        return;
    client->SendRoomMessage(msgtype, room, text);
}

void SendRoomLeaveNotice(std::string room)
{
    inclass::IInClassClient* client = inclass::InClassClient();
    if (client && client->IsLoggedIn())
        client->SendRoomClosed(room);
}

void SendBeginSilentNotice(std::string)
{
    TRoomSession& session = TRoomSession::Instance();
    // The room is always the session's, whatever the page passed.
    SendImMessageIfLoggedIn(37, session.GetRoomID(), inclass::MakeBeginSilentNotice(session));
}

void SendStudentSpeakerStart(std::string, std::string studentId)
{
    const TRoomSession& session = TRoomSession::Instance();
    SendImMessageIfLoggedIn(42, session.GetRoomID(), inclass::MakeStudentSpeakerStart(session, studentId));
}

void SendStudentSpeakerEnd(std::string, std::string studentId)
{
    const TRoomSession& session = TRoomSession::Instance();
    SendImMessageIfLoggedIn(43, session.GetRoomID(), inclass::MakeStudentSpeakerEnd(session, studentId));
}

void SendHandRaised(std::string room, std::string studentId)
{
    SendImMessageIfLoggedIn(39, room, inclass::MakeHandRaised(TRoomSession::Instance(), studentId));
}

void SendHandLowered(std::string room, std::string studentId)
{
    SendImMessageIfLoggedIn(40, room, inclass::MakeHandLowered(TRoomSession::Instance(), studentId));
}

void SendHandsCleared(std::string room)
{
    SendImMessageIfLoggedIn(41, room, inclass::MakeHandsCleared(TRoomSession::Instance()));
}

void SetRoomMemberHand(std::string room, std::string memberId, bool raised)
{
    if (inclass::IInClassClient* client = inclass::InClassClient())
        client->SetRoomMemberHand(room, memberId, raised);
}

void SendAnswerCardMessage(TMessageBase& message)
{
    // Serialize must run first: it is what fills message.text.
    message.Serialize();
    SendImMessageIfLoggedIn(33, TRoomSession::Instance().GetRoomID(), message.text);
}

void SendRoomState(const std::string& room, const std::string& user)
{
    inclass::IInClassClient* client = inclass::InClassClient();
    if (!client)
        return;
    // Nothing comes back when all four cached payloads are empty, and then nothing is sent.
    auto state = inclass::MakeRoomState(TRoomStateCache::Instance(), user);
    if (state)
        client->SendRoomMessage(51, room, *state);
}
