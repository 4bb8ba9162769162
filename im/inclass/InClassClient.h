#pragma once
// What the in-class layer needs of the XMPP client and of the window kit, as narrow doors: the
// program installs the real ones at start-up, tests install fakes.
#include "platform/WinTypes.h"

#include <functional>
#include <string>

namespace inclass {

class IInClassClient {
public:
    virtual ~IInClassClient() = default;
    // True from the start of a login until it is lost or ended (connecting counts).
    virtual bool IsLoggedIn() = 0;
    // Wraps text in the body {"msg", "msgtype"} and sends it to the room when it is joined;
    // otherwise drops it.
    virtual void SendRoomMessage(int msgtype, const std::string& room, const std::string& text) = 0;
    // Sends the room-closed message (45, empty "msg"); every receiver, the sender too, leaves.
    virtual void SendRoomClosed(const std::string& room) = 0;
    // Sets the hand flag of the member with that id, or of every member for "", in the room of
    // that name when the client has it; nothing otherwise.
    virtual void SetRoomMemberHand(const std::string& room, const std::string& memberId, bool raised) = 0;
};

// The client the senders use; null (the default) sends nothing. Set once at start-up.
void SetInClassClient(IInClassClient* client);
IInClassClient* InClassClient();

// Posts a window message (the window kit's PostMessage); false when it cannot be posted.
using WindowPoster = std::function<bool(HWND window, UINT message, WPARAM wParam, LPARAM lParam)>;

} // namespace inclass
