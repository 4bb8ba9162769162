#pragma once
// The live-room windows' and answer-card dialogs' way to send an in-class message to the lesson
// room: the message goes out only while the XMPP client is logged in and the room is joined;
// otherwise it is dropped. The caller learns nothing of the outcome.
//
// UI thread.
#include <string>

void SendImMessage(int msgtype, std::string room, std::string text);
