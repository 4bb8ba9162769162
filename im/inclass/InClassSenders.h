#pragma once
// The in-class control senders of the pages and the live-room windows. Each builds its payload
// from the room session (TRoomSession::Instance) and hands it to the XMPP client; nothing is sent
// while the client is not logged in, and a room the client has not joined drops it.
//
// Threads: the UI thread (window.external calls, live-room windows), except SetRoomMemberHand
// (receive thread, from the hand-raising handler) and SendRoomState (receive thread, from the room
// presence callback).
#include <string>

class TMessageBase;

// Sends text with msgtype to the room when the XMPP client is logged in; nothing otherwise.
void SendImMessageIfLoggedIn(int msgtype, std::string room, std::string text);

// 45 with an empty "msg": every receiver, the sender included, leaves the room.
void SendRoomLeaveNotice(std::string room);

// 37 to the session's room. The argument is not used.
void SendBeginSilentNotice(std::string unused);
// 42 and 43 to the session's room, for the student `studentId`. The first argument is not used.
void SendStudentSpeakerStart(std::string unused, std::string studentId);
void SendStudentSpeakerEnd(std::string unused, std::string studentId);
// 39, 40 and 41 to the room named by the page.
void SendHandRaised(std::string room, std::string studentId);
void SendHandLowered(std::string room, std::string studentId);
void SendHandsCleared(std::string room);

// The hand flag of a member of a room the client has ("" for every member). Not guarded by the
// login state.
void SetRoomMemberHand(std::string room, std::string memberId, bool raised);

// An answer-card message: serialised and sent with msgtype 33 to the session's room.
void SendAnswerCardMessage(TMessageBase& message);

// Sends the cached room state (51) to the lesson room for the newcomer `user`; nothing when
// nothing is cached.
void SendRoomState(const std::string& room, const std::string& user);
