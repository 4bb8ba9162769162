// The room page texts from fixed lists: member and message fields with their number types, raised
// hands, a room that was never entered, and texts that are not valid UTF-8.
#include "shell/pages/RoomPageJson.h"

#include "im/json/JsonBody.h"
#include "shell/testing/FixedPageSource.h"

#include <gtest/gtest.h>

namespace {

Json::Value Parsed(const std::string& text)
{
    const auto value = melno::json::ParseJson(text);
    return value ? *value : Json::Value("not JSON: " + text);
}

TEST(RoomPageJson, MessagesCarryTheSenderAndTheNotOwnFlag)
{
    FixedPageSource source;
    source.roomMessages["r1"] = { { "hello", "09:00", "r1", "Ben", 1 }, { "自己", "09:01", "amy", "amy", 0 } };
    EXPECT_EQ(Parsed(BuildRoomMessagesJson("r1", source)), Parsed(R"({"allMucmsg": [
        {"jid": "r1", "msg": "hello", "nickname": "Ben", "time": "09:00", "isfrom": 1},
        {"jid": "amy", "msg": "自己", "nickname": "amy", "time": "09:01", "isfrom": 0}]})"));
}

TEST(RoomPageJson, MembersShowOneRaisedHand)
{
    FixedPageSource source;
    source.roomMembers["r1"] = { { "amy", "Amy", 0, false }, { "ben", "Ben", 0, true }, { "cat", "Cat", 5, false } };
    EXPECT_EQ(Parsed(BuildRoomMembersJson("r1", source)), Parsed(R"({"Friends": [
        {"jid": "amy", "nick": "Amy", "state": 0, "ishand": 0},
        {"jid": "ben", "nick": "Ben", "state": 0, "ishand": 1},
        {"jid": "cat", "nick": "Cat", "state": 5, "ishand": 0}]})"));
}

TEST(RoomPageJson, ARoomNotEnteredOrEmptyIsNull)
{
    FixedPageSource source;
    source.roomMessages["empty"] = {};
    for (const char* room : { "r9", "empty", "" }) {
        EXPECT_EQ(BuildRoomMessagesJson(room, source), "null\n") << room;
        EXPECT_EQ(BuildRoomMembersJson(room, source), "null\n") << room;
    }
}

TEST(RoomPageJson, NicknameAndTextDecodeAlike)
{
    // The same bytes reach both texts as the same characters; a malformed byte as U+FFFD.
    FixedPageSource source;
    source.roomMessages["r1"] = { { "老\xff", "09:00", "r1", "老\xff", 1 } };
    source.roomMembers["r1"] = { { "ben", "老\xff", 0, false } };
    const Json::Value messages = Parsed(BuildRoomMessagesJson("r1", source));
    const Json::Value members = Parsed(BuildRoomMembersJson("r1", source));
    EXPECT_EQ(messages["allMucmsg"][0]["msg"].asString(), "老\xef\xbf\xbd");
    EXPECT_EQ(messages["allMucmsg"][0]["nickname"].asString(), "老\xef\xbf\xbd");
    EXPECT_EQ(members["Friends"][0]["nick"].asString(), "老\xef\xbf\xbd");
}

} // namespace
