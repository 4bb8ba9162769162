/*
 * Checks the answer-card messages in both directions. One parameterized suite serializes each
 * message type and compares the whole XML text. Another feeds hand-built documents to
 * AnswerCardParserMessage and checks the return value, the code and identity outputs, and the
 * question and answer getters. A last test parses what a serializer wrote. Document and Card build
 * the surrounding XML, so each case states only its header and body.
 */
#include "im/inclass/AnswerCardMessages.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds the exact text the serializer must produce: the declaration, a Melno root, header and
// body each on its own line indented by four spaces, and a closing newline. A change in the
// serializer's layout must be mirrored here.
std::string Document(const std::string& header, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Melno>\n    " + header + "\n    " + body + "\n</Melno>\n";
}

struct SerializeCase {
    const char* name;
    std::shared_ptr<TMessageBase> message;
    std::string text;
};

class AnswerCardSerialize : public testing::TestWithParam<SerializeCase> { };

// Serialize fills the message's text member. The comparison is on the whole string, so attribute
// order, quoting and escaping all count.
TEST_P(AnswerCardSerialize, PrintsTheExactDocument)
{
    const SerializeCase& c = GetParam();
    c.message->Serialize();
    EXPECT_EQ(c.message->text, c.text);
}

std::shared_ptr<TMessageBase> Base(const std::string& code)
{
    auto message = std::make_shared<TMessageBase>();
    message->MessageCode = code;
    return message;
}

std::shared_ptr<TMessageBase> NextQuestion(int number)
{
    auto message = std::make_shared<AnswerCardNextQueMessage>();
    message->QueSeqence = number;
    return message;
}

// The last argument names each test after its case's name field, so those names must stay unique
// and valid in a test name. In the cases, SendIdentity is 1 only for a sent answer (8003).
// AnswerIsEscaped shows that a quote, a less-than sign and an ampersand in an answer come out as
// &quot;, &lt; and &amp;.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerCardSerialize,
    testing::Values(
        SerializeCase { "Base", Base("8001"), Document(R"(<Header MessageCode="8001"/>)", "<Body/>") },
        SerializeCase { "BaseWithoutCode", Base(""), Document(R"(<Header MessageCode=""/>)", "<Body/>") },
        SerializeCase { "Start", std::make_shared<AnswerCardStartMessage>(),
            Document(R"(<Header MessageCode="8001"/>)", R"(<Body SendIdentity="0"/>)") },
        SerializeCase { "Stop", std::make_shared<AnswerCardStopMessage>(),
            Document(R"(<Header MessageCode="8002"/>)", R"(<Body SendIdentity="0"/>)") },
        SerializeCase { "SendAnswer", std::make_shared<AnswerCardSendAnswerMessage>("D", 12),
            Document(R"(<Header MessageCode="8003"/>)", R"(<Body SendIdentity="1" QueSeqence="12" Answer="D"/>)") },
        SerializeCase { "PubAnswer", std::make_shared<AnswerCardPubAnswerMessage>("B", 2),
            Document(R"(<Header MessageCode="8004"/>)", R"(<Body SendIdentity="0" QueSeqence="2" PubAnswer="B"/>)") },
        SerializeCase { "NextQuestion", NextQuestion(3),
            Document(R"(<Header MessageCode="8005"/>)", R"(<Body SendIdentity="0" QueSeqence="3"/>)") },
        SerializeCase { "AnswerIsEscaped", std::make_shared<AnswerCardSendAnswerMessage>("\"<&", 1),
            Document(R"(<Header MessageCode="8003"/>)", R"(<Body SendIdentity="1" QueSeqence="1" Answer="&quot;&lt;&amp;"/>)") }),
    [](const testing::TestParamInfo<SerializeCase>& info) { return info.param.name; });

// question and answer default to -1 and empty, the values the getters are expected to return when
// Parse read neither.
struct ParseCase {
    const char* name;
    std::string text;
    int result;
    std::string code;
    int identity;
    int question = -1;
    std::string answer = "";
};

class AnswerCardParse : public testing::TestWithParam<ParseCase> { };

// code and identity start as "before" and 7. This lets a case tell whether Parse left them
// untouched (Empty), reset them to "" and -1 (NotXml, OtherRoot), or set them from the document.
TEST_P(AnswerCardParse, ReadsOrRefuses)
{
    const ParseCase& c = GetParam();
    AnswerCardParserMessage parser(c.text);
    std::string code = "before";
    int identity = 7;
    EXPECT_EQ(parser.Parse(code, identity), c.result);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(identity, c.identity);
    EXPECT_EQ(parser.GetQuestionNumber(), c.question);
    EXPECT_EQ(parser.GetAnswer(), c.answer);
}

// Unlike Document, this builds a compact one-line document with no encoding, so the parser is also
// tried on a layout the serializer does not write.
std::string Card(const std::string& code, const std::string& bodyAttributes)
{
    return "<?xml version=\"1.0\"?><Melno><Header MessageCode=\"" + code + "\"/><Body " + bodyAttributes + "/></Melno>";
}

// Identity follows the code, not the attribute: AnswerIdentityFromCode expects 1 for 8003 with
// SendIdentity 0, and StopFromAnyIdentity expects 0 for 8002 with SendIdentity 1.
// NonNumericQuestion "x1" still succeeds, with question 0. NextWithoutIdentity fails with identity
// -1. An 8004 lacking either the question or PubAnswer fails, and so does an unknown code such as
// 8006.
INSTANTIATE_TEST_SUITE_P(Cases, AnswerCardParse,
    testing::Values(
        ParseCase { "Start", Card("8001", R"(SendIdentity="0")"), 0, "8001", 0 },
        ParseCase { "StopFromAnyIdentity", Card("8002", R"(SendIdentity="1")"), 0, "8002", 0 },
        ParseCase { "StudentAnswer", Card("8003", R"(SendIdentity="1" QueSeqence="12" Answer="D")"), 0, "8003", 1, 12, "D" },
        ParseCase { "AnswerIdentityFromCode", Card("8003", R"(SendIdentity="0" QueSeqence="2" Answer="B")"), 0, "8003", 1, 2, "B" },
        ParseCase { "Published", Card("8004", R"(SendIdentity="0" QueSeqence="4" PubAnswer="A")"), 0, "8004", 0, 4, "A" },
        ParseCase { "PublishedWithoutAnswer", Card("8004", R"(SendIdentity="0" QueSeqence="4")"), -1, "8004", 0 },
        ParseCase { "PublishedWithoutQuestion", Card("8004", R"(SendIdentity="0" PubAnswer="A")"), -1, "8004", 0 },
        ParseCase { "Next", Card("8005", R"(SendIdentity="0" QueSeqence="5")"), 0, "8005", 0, 5 },
        ParseCase { "NextWithoutIdentity", Card("8005", R"(QueSeqence="5")"), -1, "8005", -1 },
        ParseCase { "NonNumericQuestion", Card("8005", R"(SendIdentity="0" QueSeqence="x1")"), 0, "8005", 0, 0 },
        ParseCase { "UnknownCode", Card("8006", R"(SendIdentity="0")"), -1, "8006", 0 },
        ParseCase { "Empty", "", -1, "before", 7 },
        ParseCase { "NotXml", "<Melno><Header", -1, "", -1 },
        ParseCase { "OtherRoot", "<Other><Header MessageCode=\"8001\"/></Other>", -1, "", -1 },
        ParseCase { "NoHeaderCode", "<Melno><Header/><Body SendIdentity=\"0\"/></Melno>", -1, "", -1 }),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// Round trip: answer "C" for question 7 must come back unchanged. This ties the serializer's
// attribute names to the ones the parser reads.
TEST(AnswerCardMessages, ParserReadsWhatTheSerializerWrites)
{
    AnswerCardPubAnswerMessage published("C", 7);
    published.Serialize();
    AnswerCardParserMessage parser(published.text);
    std::string code;
    int identity = -1;
    ASSERT_EQ(parser.Parse(code, identity), 0);
    EXPECT_EQ(code, "8004");
    EXPECT_EQ(parser.GetAnswer(), "C");
    EXPECT_EQ(parser.GetQuestionNumber(), 7);
}

} // namespace
