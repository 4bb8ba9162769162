/*
 * Tests for the message body: writing the styled layout directly and through
 * CXMPPClient::WrapBody, reading good bodies or refusing bad ones from a table of cases, and
 * CXMPPClient::ParseBody, which must leave its outputs alone when the body does not parse.
 */
#include "im/xmpp/MessageBody.h"

#include "im/xmpp/CXMPPClient.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBody, WritesTheStyledBody)
{
    // The styled layout uses a three-space indent, " : " between key and value, backslash-escaped
    // quotes inside "msg", and ends with a line feed.
    EXPECT_EQ(WriteMessageBody("hi \"you\"", 4), "{\n   \"msg\" : \"hi \\\"you\\\"\",\n   \"msgtype\" : 4\n}\n");
    std::string text = "上课";
    // WrapBody rewrites the string in place and is expected to give the same layout as
    // WriteMessageBody, with non-ASCII text written unescaped.
    CXMPPClient::WrapBody(text, 1);
    EXPECT_EQ(text, "{\n   \"msg\" : \"上课\",\n   \"msgtype\" : 1\n}\n");
}

struct ReadCase {
    const char* body;
    bool ok;
    unsigned char msgtype;
    const char* msg;
    BodyError error;
};

// What a peer can put in a body: the rules for good bodies, and a clean refusal for the
// kinds that used to throw on the receive thread.
TEST(MessageBody, ReadsOrRefuses)
{
    // Worked numbers: 290 is 256 + 34, so it keeps 34; 257 keeps 1; -1 keeps 255; 35.9 truncates
    // to 35; true reads as 1; the number 12 in "msg" reads as the text "12". 2147483648 is one
    // past the int maximum, so it is refused rather than reduced.
    const ReadCase cases[] = {
        { R"({"msg":"x","msgtype":34})", true, 34, "x", {} },
        { R"({"msg":"x","msgtype":290})", true, 34, "x", {} },   // low 8 bits
        { R"({"msg":"x","msgtype":257})", true, 1, "x", {} },
        { R"({"msg":"x","msgtype":-1})", true, 255, "x", {} },
        { R"({"msg":"x"})", true, 0, "x", {} },                  // missing msgtype reads 0
        { R"({"msgtype":4})", true, 4, "", {} },                 // missing msg reads ""
        { R"({"msg":null,"msgtype":null})", true, 0, "", {} },
        { R"({"msg":"x","msgtype":35.9})", true, 35, "x", {} },
        { R"({"msg":12,"msgtype":true})", true, 1, "12", {} },
        { "not json", false, 0, "", BodyError::NotJson },
        { "", false, 0, "", BodyError::NotJson },
        { "[1,2]", false, 0, "", BodyError::NotObject },
        { "\"text\"", false, 0, "", BodyError::NotObject },
        { R"({"msg":"x","msgtype":"34"})", false, 0, "", BodyError::BadMsgType },
        { R"({"msg":"x","msgtype":[34]})", false, 0, "", BodyError::BadMsgType },
        { R"({"msg":"x","msgtype":{"a":1}})", false, 0, "", BodyError::BadMsgType },
        { R"({"msg":"x","msgtype":2147483648})", false, 0, "", BodyError::BadMsgType },
        { R"({"msg":"x","msgtype":-2147483649})", false, 0, "", BodyError::BadMsgType },
        { R"({"msg":"x","msgtype":1e300})", false, 0, "", BodyError::BadMsgType },
        { R"({"msg":{"a":1},"msgtype":4})", false, 0, "", BodyError::BadMsg },
        { R"({"msg":["a"],"msgtype":4})", false, 0, "", BodyError::BadMsg },
    };
    for (const ReadCase& c : cases) {
        // Each failure message names the body that caused it.
        SCOPED_TRACE(c.body);
        const auto read = ReadMessageBody(c.body);
        // ASSERT ends the case on a mismatch, so Value() is never read from a refusal and Error()
        // never from a success.
        ASSERT_EQ(read.IsOk(), c.ok);
        if (c.ok) {
            EXPECT_EQ(read.Value().msgtype, c.msgtype);
            EXPECT_EQ(read.Value().msg, c.msg);
        } else {
            EXPECT_EQ(read.Error(), c.error);
        }
    }
}

TEST(MessageBody, ParseBodyLeavesOutputsOnFailure)
{
    std::string msg = "before";
    unsigned char msgtype = 7;
    // A failed parse must keep the "before" and 7 set above.
    EXPECT_FALSE(CXMPPClient::ParseBody("{broken", msg, msgtype));
    EXPECT_EQ(msg, "before");
    EXPECT_EQ(msgtype, 7);
    // Writing and then parsing gives back the same text and type.
    EXPECT_TRUE(CXMPPClient::ParseBody(WriteMessageBody("round trip", 42), msg, msgtype));
    EXPECT_EQ(msg, "round trip");
    EXPECT_EQ(msgtype, 42);
}

} // namespace
