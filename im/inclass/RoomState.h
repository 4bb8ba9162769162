#pragma once
// The room state (msgtype 51): the teacher's last speaker-control and metronome payloads, sent to
// the whole room for one newcomer named in "TOJID", who replays them to its own handlers.
//
//   "RTMPURL"        the speaker-control payload
//   "METRONOMEHZ"    the tempo message ("5003")
//   "METRONOMETEMPO" the beat message ("5002")
//   "METRONOMEPLAY"  the open or close message ("5000", "5001")
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TRoomStateCache;

namespace inclass {

// The room-state payload for the participant `toUser`, or nothing when the cache is empty.
std::optional<std::string> MakeRoomState(const TRoomStateCache& cache, const std::string& toUser);

struct ReplayedMessage {
    unsigned char msgtype = 0;
    std::string msg;
};

// The messages a room-state payload replays for `ownUserId`, in the order speaker control (its own
// "MMType"), tempo, beat, open-or-close (34 each). Empty when the payload is meant for someone
// else, is not a JSON object, or a value is not a text.
std::vector<ReplayedMessage> ReadRoomState(const std::string& msg, const std::string& ownUserId);

// A message body {"msg", "msgtype"} as received: "msgtype" is kept to its low 8 bits (missing: 0),
// "msg" is a text (missing: ""). Nothing for a body that is not a JSON object or whose members
// have other types.
struct MessageBody {
    std::string msg;
    unsigned char msgtype = 0;
};
std::optional<MessageBody> ReadMessageBody(const std::string& body);

// Receive thread. True when the body is a room state (msgtype 51), whatever else happens: then,
// unless it is an own echo or from the room history, the replayed messages for ownUserId are
// handed to `dispatch` in order.
bool ApplyRoomState(const std::string& body, bool own, bool delayed, const std::string& ownUserId,
                    const std::function<void(const ReplayedMessage&)>& dispatch);

} // namespace inclass
