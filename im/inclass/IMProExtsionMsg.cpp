/*
 * Acts on hand-raising messages through a chain of checks. The message must be JSON with a numeric
 * MMType of 39 or 41, must parse as an object, must carry that MMType in a message of the same
 * msgtype, and must pass CheckInnerTypes. It then needs a text RoomID. Only after all of these
 * does it change hands through SetRoomMemberHand and post to the owner window through the injected
 * poster.
 */
#include "im/inclass/IMProExtsionMsg.h"

#include "im/inclass/HandlerScope.h"
#include "im/inclass/InClassJson.h"
#include "im/inclass/InClassSenders.h"
#include "im/inclass/SenderPolicy.h"
#include "im/inclass/SpeakerControl.h"
#include "runtime/Log.h"

using inclass::kTagInClass;

IMProExtsionMsg::IMProExtsionMsg(HWND owner, inclass::WindowPoster post)
    : m_owner(owner)
    , m_post(std::move(post))
{
}

// The message is skipped without a window or without a poster; the poster's own return value is
// ignored.
void IMProExtsionMsg::Post(UINT message)
{
    if (m_owner && m_post)
        m_post(m_owner, message, 0, 0);
}

void IMProExtsionMsg::OnMessage(std::string msg, const ImMessageOrigin& origin)
{
    // Marks this thread as inside a handler for the whole call, so blocking work started from here
    // refuses to run.
    inclass::HandlerScope scope;
    unsigned char type = 0;
    if (!ReadMMType(msg, type)) {
        LOG_WARN(kTagInClass, "hand-raising message dropped: not JSON with a numeric \"MMType\"");
        return;
    }
    // Any other MMType is ignored without a log entry.
    if (type != 39 && type != 41)
        return;
    auto root = inclass::ParseJsonObject(msg);
    // The sender was checked for the message's own msgtype: act only on what that msgtype carries.
    const bool carried = root && type == origin.msgtype && inclass::CheckInnerTypes(origin.msgtype, *root).accepted;
    if (!carried) {
        LOG_WARN(kTagInClass, "hand-raising message dropped: \"MMType\" %d in a message of type %d", type,
                 origin.msgtype);
        return;
    }
    auto room = inclass::JsonToText((*root)["RoomID"]);
    if (!room) {
        LOG_WARN(kTagInClass, "hand-raising message dropped: \"RoomID\" is not a text");
        return;
    }
    if (type == 39) {
        auto student = inclass::JsonToText((*root)["StudentJid"]);
        // An empty id would raise every member's hand.
        if (!student || student->empty()) {
            LOG_WARN(kTagInClass, "hand-raising message dropped: \"StudentJid\" is not a member id");
            return;
        }
        SetRoomMemberHand(*room, *student, true);
        Post(kNotifyRoomPresence);
        return;
    }
    // An empty member id clears every member's hand. The redraw is posted before the hands-cleared
    // notice.
    SetRoomMemberHand(*room, "", false);
    Post(kNotifyRoomPresence);
    Post(kNotifyHandsCleared);
}
