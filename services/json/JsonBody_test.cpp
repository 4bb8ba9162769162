/*
 * Tests pin the shared JSON layout and parser down to exact bytes. They cover message bodies,
 * UTF-8 left as written, escaping limited to quotes, backslashes and control bytes, and byte
 * equality with jsoncpp's StyledWriter on an ASCII document of mixed kinds. They also cover the
 * parser's accept and refuse rules, including the 64-level nesting bound, and FindMember's
 * object-only lookup. Whole strings are compared, so any change to spacing, key order or the final
 * line feed fails here.
 */
#include "services/json/JsonBody.h"

#include <json/writer.h>

#include <gtest/gtest.h>

namespace {

using melno::json::FindMember;
using melno::json::ParseJson;
using melno::json::QuoteJsonString;
using melno::json::WriteStyledJson;

Json::Value Body(const std::string& msg, int msgtype)
{
    Json::Value body(Json::objectValue);
    body["msgtype"] = msgtype; // inserted out of order on purpose: the writer sorts
    body["msg"] = msg;
    return body;
}

TEST(JsonBody, MessageBodyLayout)
{
    // Keys come out as msg before msgtype although msgtype was inserted first, and an empty string
    // still prints as two quotes.
    EXPECT_EQ(WriteStyledJson(Body("x", 4)), "{\n   \"msg\" : \"x\",\n   \"msgtype\" : 4\n}\n");
    EXPECT_EQ(WriteStyledJson(Body("", 45)), "{\n   \"msg\" : \"\",\n   \"msgtype\" : 45\n}\n");
}

TEST(JsonBody, KeepsUtf8AndEscapesOnlyQuotesBackslashesAndControls)
{
    EXPECT_EQ(WriteStyledJson(Body("你好 😀", 1)), "{\n   \"msg\" : \"你好 😀\",\n   \"msgtype\" : 1\n}\n");
    EXPECT_EQ(QuoteJsonString("a\"b\\c/d\n\t\r\b\f\x01\x1f"), "\"a\\\"b\\\\c/d\\n\\t\\r\\b\\f\\u0001\\u001F\"");
    // A payload that is itself a JSON document survives the round trip.
    const std::string inner = WriteStyledJson(Body("in \"quotes\"", 34));
    // The outer msg is a whole styled document with line feeds and escaped quotes, so parsing must
    // give it back byte for byte.
    const auto parsed = ParseJson(WriteStyledJson(Body(inner, 34)));
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["msg"].asString(), inner);
}

// For ASCII text, the classic styled writer of jsoncpp itself is an independent reference.
TEST(JsonBody, MatchesJsoncppStyledWriterOnAsciiDocuments)
{
    Json::Value root(Json::objectValue);
    root["MMType"] = 35;
    root["URL"] = "rtmp://127.0.0.1:9935/lc/r_u_c";
    root["b"] = true;
    root["n"] = Json::Value();
    root["neg"] = -7;
    // 2^40 does not fit in 32 bits, so this goes through the 64-bit unsigned path.
    root["big"] = Json::UInt64(1) << 40;
    root["empty"] = Json::Value(Json::objectValue);
    root["none"] = Json::Value(Json::arrayValue);
    root["short"].append(1);
    root["short"].append("two");
    // Thirty numbers up to 29000 take well over 74 columns, so "long" is written one item per line
    // while "short" stays on one line.
    for (int i = 0; i < 30; ++i)
        root["long"].append(i * 1000);
    root["nested"]["inner"]["deep"] = "x";
    // An array holding a non-empty object is never put on one line, even though it is short.
    root["nested"]["list"].append(Json::Value(Json::objectValue));
    root["nested"]["list"][0]["k"] = 1;
    root["nested"]["list"].append(2);
    Json::Value arrays(Json::arrayValue);
    arrays.append(Json::Value(Json::arrayValue));
    arrays[0].append(1);
    root["arrays"] = arrays;

    Json::StyledWriter reference;
    EXPECT_EQ(WriteStyledJson(root), reference.write(root));
    // A scalar document still ends with a line feed, and an empty object is "{}" rather than an
    // opened and closed block.
    EXPECT_EQ(WriteStyledJson(Json::Value(3)), "3\n");
    EXPECT_EQ(WriteStyledJson(Json::Value(Json::objectValue)), "{}\n");
}

TEST(JsonBody, ParseRejectsWhatIsNotJson)
{
    struct Case {
        std::string text;
        bool ok;
    };
    // The 65-level case is refused and the 64-level case accepted, which marks the bound exactly.
    // Brackets inside strings, even after an escaped quote, do not count toward it.
    const Case cases[] = {
        { "", false },
        { "   ", false },
        { "hello", false },
        { "{\"msg\":", false },
        { std::string(5000, '['), false }, // nested past the depth bound
        { std::string(65, '[') + std::string(65, ']'), false },
        { std::string(64, '[') + std::string(64, ']'), true },
        { "[\"" + std::string(200, '[') + "\"]", true }, // brackets inside a string do not nest
        { "[\"\\\"" + std::string(200, '{') + "\"]", true },
        { "{}", true },
        { "[1,2]", true },
        { "12", true },
        { "{\"a\":1} trailing", true },
        { "// note\n{\"a\":1}", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseJson(c.text).has_value(), c.ok) << c.text.substr(0, 40);
}

TEST(JsonBody, FindMemberOnlyInObjects)
{
    const auto object = ParseJson(R"({"msg":"x"})");
    ASSERT_TRUE(object);
    ASSERT_NE(FindMember(*object, "msg"), nullptr);
    EXPECT_EQ(FindMember(*object, "msgtype"), nullptr);
    // A string value is not an object, so its text is never searched as a key.
    EXPECT_EQ(FindMember(Json::Value("msg"), "msg"), nullptr);
    EXPECT_EQ(FindMember(Json::Value(Json::arrayValue), "msg"), nullptr);
}

} // namespace
