/*
 * Tests the room state end to end. Helpers build real metronome payloads and bodies, MakeRoomState
 * fills a state from a TRoomStateCache, and Apply runs ApplyRoomState as the local user "s1",
 * collecting what it dispatches and what it returns. The cases cover the empty cache, the exact
 * bytes of a state, the replay order, who acts on a live state, and refused bodies.
 */
#include "im/inclass/RoomState.h"

#include "im/inclass/InClassJson.h"
#include "im/inclass/InClassTesting.h"
#include "im/inclass/JMessageBase.h"
#include "im/inclass/SpeakerControl.h"
#include "im/inclass/TRoomStateCache.h"

#include <gtest/gtest.h>

namespace {

using inclass::ReplayedMessage;

// The helpers use the message classes themselves, so expected payloads are byte for byte what
// those classes serialise to.
std::string Open()
{
    TMetronomeOpen open;
    open.MessageCode = "5000";
    open.Serialize();
    return open.text;
}

std::string Beat(int numerator, int denominator)
{
    TMetronomeSetParamBeat beat;
    beat.MessageCode = "5002";
    beat.Numerator = numerator;
    beat.Denominator = denominator;
    beat.Serialize();
    return beat.text;
}

std::string Tempo(int bpm)
{
    TMetronomeSetParamFreqence tempo;
    tempo.MessageCode = "5003";
    tempo.Frequence = bpm;
    tempo.Serialize();
    return tempo.text;
}

std::string Body(const std::string& msg, int msgtype)
{
    Json::Value body(Json::objectValue);
    body["msg"] = msg;
    body["msgtype"] = msgtype;
    return inclass::WriteStyledJson(body);
}

std::vector<ReplayedMessage> Apply(const std::string& body, bool own, bool delayed, bool* isRoomState = nullptr)
{
    std::vector<ReplayedMessage> seen;
    // The own user id is fixed at "s1"; isRoomState, when given, receives the return value.
    bool result = inclass::ApplyRoomState(body, own, delayed, "s1", [&](const ReplayedMessage& m) { seen.push_back(m); });
    if (isRoomState)
        *isRoomState = result;
    return seen;
}

TEST(TRoomStateCache, NothingCachedSendsNoRoomState)
{
    TRoomStateCache cache;
    EXPECT_FALSE(inclass::MakeRoomState(cache, "s1"));
    cache.SetPlayMessage(Open());
    // After Reset the cache counts as empty again.
    cache.Reset();
    EXPECT_FALSE(inclass::MakeRoomState(cache, "s1"));
}

TEST(TRoomStateCache, OnlyTheOpenMessageTravelsAndReplaysAsMetronome)
{
    TRoomStateCache cache;
    cache.SetPlayMessage(Open());
    auto state = inclass::MakeRoomState(cache, "s1");
    ASSERT_TRUE(state);
    // The inner payload appears as an escaped JSON string, the keys are sorted, and the three
    // empty members are present as "".
    EXPECT_EQ(*state,
        "{\n   \"METRONOMEHZ\" : \"\",\n   \"METRONOMEPLAY\" : \"{\\n   \\\"MessageCode\\\" : \\\"5000\\\"\\n}\\n\",\n"
        "   \"METRONOMETEMPO\" : \"\",\n   \"RTMPURL\" : \"\",\n   \"TOJID\" : \"s1\"\n}\n");

    auto replay = inclass::ReadRoomState(*state, "s1");
    ASSERT_EQ(replay.size(), 1u);
    EXPECT_EQ(replay[0].msgtype, 34);
    EXPECT_EQ(replay[0].msg, Open());
}

TEST(TRoomStateCache, NewcomerReplaysSpeakerThenTempoBeatAndOpen)
{
    TRoomStateCache cache;
    // The speaker payload is built for msgtype 35, and replay[0] is expected to carry 35, the type
    // GetMMType finds in it.
    std::string speaker = inclass::MakeSpeakerControl(35, inclass::testing::LessonSession(), "rtmp://host2.test:9935/lc/r1_t1_c1");
    cache.SetSpeakerMessage(speaker);
    cache.SetBeatMessage(Beat(3, 4));
    cache.SetFrequencyMessage(Tempo(96));
    cache.SetPlayMessage(Open());

    bool isRoomState = false;
    // Wrapped in a msgtype-51 body, as it would arrive from the room.
    auto replay = Apply(Body(*inclass::MakeRoomState(cache, "s1"), 51), false, false, &isRoomState);
    EXPECT_TRUE(isRoomState);
    ASSERT_EQ(replay.size(), 4u);
    EXPECT_EQ(replay[0].msgtype, 35);
    EXPECT_EQ(replay[0].msg, speaker);
    EXPECT_EQ(replay[1].msg, Tempo(96));
    EXPECT_EQ(replay[2].msg, Beat(3, 4));
    EXPECT_EQ(replay[3].msg, Open());
    for (std::size_t i = 1; i < replay.size(); ++i)
        EXPECT_EQ(replay[i].msgtype, 34);
}

TEST(ApplyRoomState, OnlyTheNamedNewcomerActsOnALiveRoomState)
{
    TRoomStateCache cache;
    cache.SetPlayMessage(Open());
    std::string forS1 = Body(*inclass::MakeRoomState(cache, "s1"), 51);
    std::string forS2 = Body(*inclass::MakeRoomState(cache, "s2"), 51);

    bool isRoomState = false;
    EXPECT_EQ(Apply(forS1, false, false, &isRoomState).size(), 1u);
    EXPECT_TRUE(isRoomState);
    // A state named for s2 still counts as a room state, even though s1 replays nothing.
    EXPECT_TRUE(Apply(forS2, false, false, &isRoomState).empty());
    EXPECT_TRUE(isRoomState);
    EXPECT_TRUE(Apply(forS1, true, false, &isRoomState).empty()); // the teacher's own echo
    EXPECT_TRUE(isRoomState);
    EXPECT_TRUE(Apply(forS1, false, true, &isRoomState).empty()); // room history
    EXPECT_TRUE(isRoomState);
}

struct BadStateCase {
    const char* name;
    std::string body;
    bool isRoomState;
};

class ApplyBadRoomState : public testing::TestWithParam<BadStateCase> { };

TEST_P(ApplyBadRoomState, DropsWithoutReplaying)
{
    // Seeded with the opposite of the expected result, so the check proves that Apply wrote it.
    bool isRoomState = !GetParam().isRoomState;
    EXPECT_TRUE(Apply(GetParam().body, false, false, &isRoomState).empty());
    EXPECT_EQ(isRoomState, GetParam().isRoomState);
}

// The first four cases are refused at the body, so they are not room states. The rest are 51
// bodies whose state yields nothing: text that is not JSON, a member that is an object, or a
// speaker payload for which GetMMType gives -1, including one whose "MMType" is an action name.
INSTANTIATE_TEST_SUITE_P(Cases, ApplyBadRoomState,
    testing::Values(
        BadStateCase { "OtherType", Body("{}", 34), false },
        BadStateCase { "BodyNotJson", "msgtype 51", false },
        BadStateCase { "MsgtypeIsText", R"({"msg":"{}","msgtype":"51"})", false },
        BadStateCase { "MsgIsObject", R"({"msg":{"TOJID":"s1"},"msgtype":51})", false },
        BadStateCase { "StateNotJson", Body("not json", 51), true },
        BadStateCase { "ValueIsObject", Body(R"({"TOJID":"s1","RTMPURL":{"MMType":35}})", 51), true },
        BadStateCase { "SpeakerTextNotJson", Body(R"({"TOJID":"s1","RTMPURL":"not json"})", 51), true },
        BadStateCase { "SpeakerTypeIsAName", Body(R"({"TOJID":"s1","RTMPURL":"{\"MMType\":\"TEACHER_BEGIN_SPEAKER\"}"})", 51), true }),
    [](const testing::TestParamInfo<BadStateCase>& info) { return info.param.name; });

TEST(ReadMessageBody, KeepsTheLowEightBitsAndDropsWrongTypes)
{
    // 290 is 256 + 34, and only the low 8 bits are kept.
    auto body = inclass::ReadMessageBody(R"({"msg":"x","msgtype":290})");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->msgtype, 34);
    EXPECT_EQ(body->msg, "x");
    // An empty object reads as msgtype 0 with an empty msg.
    auto bare = inclass::ReadMessageBody("{}");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->msgtype, 0);
    EXPECT_EQ(bare->msg, "");
    EXPECT_FALSE(inclass::ReadMessageBody(R"({"msg":"x","msgtype":[34]})"));
    // Integral, but beyond the int range, so it is refused.
    EXPECT_FALSE(inclass::ReadMessageBody(R"({"msg":"x","msgtype":99999999999})"));
    EXPECT_FALSE(inclass::ReadMessageBody(R"(["msg"])"));
}

} // namespace
