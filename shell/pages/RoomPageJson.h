#pragma once
// The JSON texts of a room's page (the hall's room chat and the live room's chat panel): the room's
// messages and its members. The room is named by the key of the client's room table (the name
// without the conference domain). A room the client has not entered, or an empty list, gives "null"
// and a line feed. Neither builder tests the login state.
//
// UI thread.
#include "shell/pages/ImPageSource.h"

#include <string>

// {"allMucmsg": [{"jid": user, "msg", "nickname", "time", "isfrom": 1 another's, 0 own}, ...]}
std::string BuildRoomMessagesJson(const std::string& room, IImPageSource& source = ProcessImPageSource());

// {"Friends": [{"jid", "nick", "state", "ishand": 1 raised, else 0}, ...]}
std::string BuildRoomMembersJson(const std::string& room, IImPageSource& source = ProcessImPageSource());
