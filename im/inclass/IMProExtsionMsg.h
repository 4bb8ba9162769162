#pragma once
// The hand-raising handler of the live-room chat panel, registered for 37, 39 and 41: records raised
// hands in the room's member list and tells the chat panel to redraw it.
//
//   39 hand raised     -> SetRoomMemberHand(RoomID, StudentJid, true); post 6027
//   41 hands cleared   -> SetRoomMemberHand(RoomID, "", false);        post 6027, then 6032
//   37 and the rest    -> nothing (40 is the video pane's)
// Each only inside a message of that msgtype.
#include "im/inclass/InClassClient.h"
#include "im/xmpp/IMMessageEventHandler.h"

#include <string>

inline constexpr UINT kNotifyRoomPresence = 6027; // the chat panel redraws its member list
inline constexpr UINT kNotifyHandsCleared = 6032;

class IMProExtsionMsg : public IMMessageEventHandler {
public:
    // owner may be null (nothing is posted); post is the window kit's PostMessage.
    IMProExtsionMsg(HWND owner, inclass::WindowPoster post);
    // Receive thread, under the handler lock: posts, never sends. The sender was checked before
    // dispatch, for the message's msgtype (origin.msgtype): a 39 or 41 inside a message of another
    // msgtype is dropped.
    void OnMessage(std::string msg, const ImMessageOrigin& origin = {}) override;

private:
    void Post(UINT message);

    HWND m_owner;
    inclass::WindowPoster m_post;
};
