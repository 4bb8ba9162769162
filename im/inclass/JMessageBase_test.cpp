/*
 * Tests the metronome messages: the exact bytes each Serialize writes, and a table of payloads the
 * parser accepts or refuses, with every output it leaves behind. A last test takes a beat message
 * through both writing and parsing.
 */
#include "im/inclass/JMessageBase.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(MetronomeMessages, SerializeToTheExactBytes)
{
    TMetronomeOpen open;
    open.MessageCode = "5000";
    open.Serialize();
    // The styled writer sorts keys, indents by three spaces and ends with a newline; a change in
    // the writer's output breaks these byte comparisons.
    EXPECT_EQ(open.text, "{\n   \"MessageCode\" : \"5000\"\n}\n");

    TMetronomeClose close;
    close.MessageCode = "5001";
    close.Serialize();
    EXPECT_EQ(close.text, "{\n   \"MessageCode\" : \"5001\"\n}\n");

    TMetronomeSetParamBeat beat;
    beat.MessageCode = "5002";
    beat.Denominator = 4;
    beat.Numerator = 3;
    beat.Serialize();
    EXPECT_EQ(beat.text, "{\n   \"Denominator\" : 4,\n   \"MessageCode\" : \"5002\",\n   \"Numerator\" : 3\n}\n");

    TMetronomeSetParamFreqence tempo;
    tempo.MessageCode = "5003";
    tempo.Frequence = 120;
    tempo.Serialize();
    EXPECT_EQ(tempo.text, "{\n   \"Frequence\" : 120,\n   \"MessageCode\" : \"5003\"\n}\n");
}

// One row of the parse table; the value fields are what the parser holds afterwards and default to
// its initial 0.
struct ParseCase {
    const char* name;
    std::string text;
    int result;
    std::string code; // what the code output holds afterwards; it starts as "before"
    int denominator = 0;
    int numerator = 0;
    int frequence = 0;
};

class MetronomeParse : public testing::TestWithParam<ParseCase> { };

TEST_P(MetronomeParse, ReadsOrRefuses)
{
    const ParseCase& c = GetParam();
    TMetronomeParserMessage parser(c.text);
    // Seeded with "before" so each row can tell whether Parse wrote code at all.
    std::string code = "before";
    EXPECT_EQ(parser.Parse(code), c.result);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(parser.Denominator, c.denominator);
    EXPECT_EQ(parser.Numerator, c.numerator);
    EXPECT_EQ(parser.Frequence, c.frequence);
}

// The rows trace the reading rules. "4/4" keeps its leading 4 and "x" gives 0, while "99999999999"
// saturates to INT_MAX. A refusal after MessageCode is read leaves the code in the output, while a
// refusal before it leaves "before". The lambda names each case by its name field.
INSTANTIATE_TEST_SUITE_P(Cases, MetronomeParse,
    testing::Values(
        ParseCase { "Open", R"({"MessageCode":"5000"})", 0, "5000" },
        ParseCase { "Close", R"({"MessageCode":"5001"})", 0, "5001" },
        ParseCase { "BeatAsTexts", R"({"MessageCode":"5002","Denominator":"8","Numerator":"6"})", 0, "5002", 8, 6 },
        ParseCase { "BeatAsNumbers", R"({"MessageCode":"5002","Denominator":8,"Numerator":6})", 0, "5002", 8, 6 },
        ParseCase { "BeatLeadingDigits", R"({"MessageCode":"5002","Denominator":"4/4","Numerator":"x"})", 0, "5002", 4, 0 },
        ParseCase { "Tempo", R"({"MessageCode":"5003","Frequence":120})", 0, "5003", 0, 0, 120 },
        ParseCase { "TempoSaturates", R"({"MessageCode":"5003","Frequence":"99999999999"})", 0, "5003", 0, 0, INT_MAX },
        ParseCase { "TempoWithoutFrequence", R"({"MessageCode":"5003"})", -1, "5003" },
        ParseCase { "UnknownCode", R"({"MessageCode":"5009"})", -1, "5009" },
        ParseCase { "Empty", "", -1, "before" },
        // Text that is not JSON is a failure, not a success with nothing done.
        ParseCase { "NotJson", "metronome on", -1, "before" },
        ParseCase { "NotAnObject", "[5000]", -1, "before" },
        ParseCase { "CodeIsAnObject", R"({"MessageCode":{"x":1}})", -1, "before" },
        ParseCase { "BeatValueIsAnArray", R"({"MessageCode":"5002","Denominator":[4],"Numerator":3})", -1, "5002" },
        ParseCase { "TempoIsAnObject", R"({"MessageCode":"5003","Frequence":{}})", -1, "5003" }),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(MetronomeMessages, BeatRoundTrips)
{
    // The writer emits the beat as JSON integers, and the parser reads them back through their
    // decimal text.
    TMetronomeSetParamBeat beat;
    beat.MessageCode = "5002";
    beat.Numerator = 6;
    beat.Denominator = 8;
    beat.Serialize();
    TMetronomeParserMessage parser(beat.text);
    std::string code;
    ASSERT_EQ(parser.Parse(code), 0);
    EXPECT_EQ(parser.Numerator, 6);
    EXPECT_EQ(parser.Denominator, 8);
}

} // namespace
