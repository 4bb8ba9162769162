/*
 * Builds and reads the room state, and reads the body envelope it travels in. MakeRoomState packs
 * the four cached payloads as text members of one object. ReadRoomState unpacks them into messages
 * to replay for the named user. ApplyRoomState chains ReadMessageBody and ReadRoomState for a
 * received body.
 */
#include "im/inclass/RoomState.h"

#include "im/inclass/InClassJson.h"
#include "im/inclass/SpeakerControl.h"
#include "im/inclass/TRoomStateCache.h"
#include "runtime/Log.h"

namespace inclass {

std::optional<std::string> MakeRoomState(const TRoomStateCache& cache, const std::string& toUser)
{
    std::string speaker = cache.GetSpeakerMessage();
    std::string beat = cache.GetBeatMessage();
    std::string frequency = cache.GetFrequencyMessage();
    std::string play = cache.GetPlayMessage();
    // One non-empty payload is enough; the empty ones are still written as "" and are skipped by
    // the reader.
    if (speaker.empty() && beat.empty() && frequency.empty() && play.empty())
        return std::nullopt;

    Json::Value root(Json::objectValue);
    root["RTMPURL"] = speaker;
    root["METRONOMEHZ"] = frequency;
    root["METRONOMETEMPO"] = beat;
    root["METRONOMEPLAY"] = play;
    root["TOJID"] = toUser;
    return WriteStyledJson(root);
}

std::vector<ReplayedMessage> ReadRoomState(const std::string& msg, const std::string& ownUserId)
{
    auto root = ParseJsonObject(msg);
    if (!root) {
        LOG_WARN(kTagInClass, "room state dropped: not a JSON object");
        return {};
    }
    auto toJid = JsonToText((*root)["TOJID"]);
    auto speaker = JsonToText((*root)["RTMPURL"]);
    auto beat = JsonToText((*root)["METRONOMETEMPO"]);
    auto frequency = JsonToText((*root)["METRONOMEHZ"]);
    auto play = JsonToText((*root)["METRONOMEPLAY"]);
    if (!toJid || !speaker || !beat || !frequency || !play) {
        LOG_WARN(kTagInClass, "room state dropped: a value is not a text");
        return {};
    }
    // A state for someone else is ignored without a log, since every state goes to the whole room.
    if (*toJid != ownUserId)
        return {};

    std::vector<ReplayedMessage> replay;
    if (!speaker->empty()) {
        // The speaker payload is replayed under the type it names itself; a payload for which
        // GetMMType gives -1 is left out.
        int type = GetMMType(*speaker);
        if (type != -1)
            replay.push_back({ static_cast<unsigned char>(type & 0xFF), *speaker });
    }
    // Tempo before beat, then open or close: the order in which the newcomer's handlers receive
    // them.
    for (const std::string* metronome : { &*frequency, &*beat, &*play }) {
        if (!metronome->empty())
            replay.push_back({ 34, *metronome });
    }
    return replay;
}

std::optional<MessageBody> ReadMessageBody(const std::string& body)
{
    auto root = ParseJsonObject(body);
    if (!root)
        return std::nullopt;
    const Json::Value& msg = (*root)["msg"];
    const Json::Value& msgtype = (*root)["msgtype"];
    // msgtype must be an integer that fits an int: 99999999999 is integral but is refused by
    // JsonToInt.
    if (!(msg.isNull() || msg.isString()) || !(msgtype.isNull() || msgtype.isIntegral()) || !JsonToInt(msgtype))
        return std::nullopt;
    MessageBody result;
    result.msg = msg.isString() ? msg.asString() : std::string();
    // Only the low byte is kept: 290 becomes 34.
    result.msgtype = static_cast<unsigned char>(*JsonToInt(msgtype) & 0xFF);
    return result;
}

bool ApplyRoomState(const std::string& body, bool own, bool delayed, const std::string& ownUserId,
                    const std::function<void(const ReplayedMessage&)>& dispatch)
{
    auto parsed = ReadMessageBody(body);
    if (!parsed || parsed->msgtype != 51)
        return false;
    // An own echo or a history entry counts as handled without its state being read.
    if (own || delayed)
        return true;
    for (const ReplayedMessage& message : ReadRoomState(parsed->msg, ownUserId))
        dispatch(message);
    return true;
}

} // namespace inclass
