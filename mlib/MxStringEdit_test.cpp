/*
 * Tests the search, substring, editing, case, trim, base-conversion and hex-dump members of
 * mlib::String with GoogleTest. Strings are built from UTF-16 literals, and results are compared
 * through Text, which prints a null String as "<null>" so that null and empty results stay
 * distinct. Table-driven tests loop over case arrays and stream the case's index or bounds into
 * each failure message.
 */
#include <gtest/gtest.h>

#include <string>

#include "mlib/MxByte.h"
#include "mlib/MxString.h"

namespace {

using mlib::String;

std::u16string Text(const String& s) { return s.IsNull() ? u"<null>" : std::u16string(s.toString()); }

TEST(MxStringSearch, FindAndIndex) {
    const String abc(u"abc");
    EXPECT_EQ(abc.Find(u""), abc.toString());  // an empty pattern is found at the start
    EXPECT_EQ(abc.Find(u"bc"), abc.toString() + 1);
    EXPECT_EQ(abc.Find(u"x"), nullptr);
    EXPECT_EQ(abc.Find(static_cast<const char16_t*>(nullptr)), nullptr);
    EXPECT_EQ(String().Find(u"a"), nullptr);
    // The mismatch at index 2 makes the search fall back through the failure table instead of
    // rescanning, and the match at 6 is still found.
    EXPECT_EQ(String(u"aabaabaaab").IndexOf(u"aaab"), 6);  // needs the failure table
    EXPECT_EQ(abc.IndexOf(String(u"c")), 2);
    EXPECT_EQ(abc.IndexOf(u'b'), 1);
    EXPECT_EQ(abc.Find(u'z'), -1);
    EXPECT_EQ(String().Find(u'a'), -1);
    // FindLast with a unit reports the last 'a', at index 2, not the first.
    EXPECT_EQ(String(u"abab").FindLast(u'a'), 2);

    // "aab" fits only once in "aabab", so the last occurrence is also the first.
    EXPECT_EQ(String(u"aabab").IndexOfLast(u"aab"), 0);
    EXPECT_EQ(String(u"abab").IndexOfLast(u"ab"), 2);
    EXPECT_EQ(String(u"abab").IndexOfLast(String(u"x")), -1);
    EXPECT_EQ(abc.IndexOfLast(u""), 3);  // an empty pattern: found at the end
    EXPECT_EQ(abc.FindLast(static_cast<const char16_t*>(nullptr)), nullptr);

    EXPECT_EQ(Text(String(u"a,b,c").Find(String(u","))), u",b,c");
    // FindLast returns a copy from the last separator to the end.
    EXPECT_EQ(Text(String(u"a,b,c").FindLast(String(u","))), u",c");
    EXPECT_EQ(Text(abc.Find(String(u"x"))), u"<null>");
}

TEST(MxStringSearch, CountAndNumberOccurrences) {
    // Counting restarts past each match, so the overlapping "aa" at 1 is not counted.
    EXPECT_EQ(String(u"aaaa").GetCountOfSubString(u"aa"), 2);
    EXPECT_EQ(String(u"abc").GetCountOfSubString(u"b"), 1);
    EXPECT_EQ(String(u"abc").GetCountOfSubString(static_cast<const char16_t*>(nullptr)), 0);
    EXPECT_EQ(String(u"abc").GetCountOfSubString(u""), 0);
    EXPECT_EQ(String().GetCountOfSubString(u"a"), 0);

    const String csv(u"a,b,c");
    // Each pair is {occurrence number, expected index}; a negative number acts as 0.
    const int cases[][2] = {{-3, 1}, {0, 1}, {1, 3}, {2, -1}};
    for (const auto& c : cases) EXPECT_EQ(csv.IndexOfSubString(u",", c[0]), c[1]) << c[0];
    EXPECT_EQ(String(u"aaaa").IndexOfSubString(String(u"aa"), 1), 2);
    EXPECT_EQ(csv.IndexOfSubString(u"", 0), -1);
}

struct Range {
    int first, last;
    std::u16string want;
};

TEST(MxStringSubstrings, GetSubStringAndFields) {
    const String text(u"abcdef");
    // Bounds are inclusive. A negative last means the end. A first at or past the length, or last
    // below first, gives a null String.
    const Range ranges[] = {{2, 3, u"cd"}, {-5, 1, u"ab"}, {4, 100, u"ef"}, {3, 2, u"<null>"},
                            {6, 8, u"<null>"}, {1, -1, u"bcdef"}};
    for (const auto& r : ranges) EXPECT_EQ(Text(text.GetSubString(r.first, r.last)), r.want) << r.first << "," << r.last;

    const String csv(u"a,b,c");
    // A pair (a, b) with a below b yields fields a + 1 to b, so (0, 1) gives "b" and (0, 2) gives
    // "b,c". A number past the two separators gives null.
    const Range fields[] = {{0, 0, u"a"}, {1, 1, u"b"}, {2, 2, u"c"}, {0, 1, u"b"},
                            {0, 2, u"b,c"}, {1, 0, u"<null>"}, {3, 3, u"<null>"}, {5, 7, u"<null>"}};
    for (const auto& f : fields)
        EXPECT_EQ(Text(csv.GetSubStringBySplit(u",", f.first, f.last)), f.want) << f.first << "," << f.last;
    // Field 1 lies between two adjacent separators, so its start equals its end.
    const String emptyField = String(u"a,,b").GetSubStringBySplit(u",", 1, 1);
    EXPECT_TRUE(emptyField.IsEmpty());
    EXPECT_FALSE(emptyField.IsNull());
    // A null separator has length 0 and is refused at once.
    EXPECT_TRUE(csv.GetSubStringBySplit(nullptr, 0, 0).IsNull());
}

TEST(MxStringSubstrings, LeftAndRight) {
    const String abc(u"abc");
    // Right(0) has nothing to copy and yields null, while Left(0) still allocates a buffer.
    EXPECT_TRUE(abc.Right(0).IsNull());
    const String left = abc.Left(0);
    EXPECT_FALSE(left.IsNull());
    EXPECT_TRUE(left.IsEmpty());
    EXPECT_EQ(Text(abc.Left(2)), u"ab");
    EXPECT_EQ(Text(abc.Left(9)), u"abc");
    EXPECT_EQ(Text(abc.Right(2)), u"bc");
    EXPECT_EQ(Text(abc.Right(9)), u"abc");
    EXPECT_TRUE(String().Left(2).IsNull());
}

TEST(MxStringEdit, ReplaceFirst) {
    String s(u"a-b-c");
    // The narrow form is taken before the edit, so the later toAnsi check shows it follows the new
    // text rather than holding "a-b-c".
    const char* side = s.toAnsi();
    ASSERT_NE(side, nullptr);
    EXPECT_TRUE(s.ReplaceFirst(u"-", u"+"));
    EXPECT_EQ(Text(s), u"a+b-c");
    EXPECT_STREQ(s.toAnsi(), "a+b-c");
    EXPECT_FALSE(s.ReplaceFirst(u"x", u"y"));
    EXPECT_FALSE(s.ReplaceFirst(nullptr, u"y"));
    EXPECT_FALSE(String().ReplaceFirst(u"a", u"b"));
    // An empty old text matches at 0 and inserts the new text at the front.
    EXPECT_TRUE(s.ReplaceFirst(u"", u">"));
    EXPECT_EQ(Text(s), u">a+b-c");
}

struct ReplaceCase {
    std::u16string text, oldText, newText, want;
};

// Each occurrence is replaced once, left to right, so texts that would make a repeat-from-the-
// start loop run forever end.
TEST(MxStringEdit, ReplaceEnds) {
    const ReplaceCase cases[] = {
        {u"a-b-c", u"-", u"+", u"a+b+c"},
        {u"a-b-c", u"-", u"--", u"a--b--c"},   // the new text contains the old one
        {u"aaa", u"a", u"aa", u"aaaaaa"},
        {u"abc", u"", u"x", u"xabc"},          // an empty old text inserts once
        {u"abc", u"x", u"y", u"abc"},
        {u"aXbXc", u"X", u"", u"abc"},
        {u"曲谱曲", u"曲", u"歌", u"歌谱歌"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        String s(c.text.c_str());
        s.Replace(c.oldText.c_str(), c.newText.c_str());
        EXPECT_EQ(Text(s), c.want) << i;
    }
}

TEST(MxStringEdit, CaseTrimReverse) {
    // Case changes move only ASCII letters and leave the Chinese unit alone.
    String s(u"ab曲Z1");
    s.MakeUpper();
    EXPECT_EQ(Text(s), u"AB曲Z1");
    s.MakeLower();
    EXPECT_EQ(Text(s), u"ab曲z1");

    String padded(u"  ab  ");
    padded.Trim();
    EXPECT_EQ(Text(padded), u"ab");
    String spaces(u"   ");
    spaces.TrimRight();
    EXPECT_TRUE(spaces.IsEmpty());
    EXPECT_FALSE(spaces.IsNull());
    // Trimming removes only spaces, so tabs survive.
    String tabs(u"\tab\t");
    tabs.Trim();
    EXPECT_EQ(Text(tabs), u"\tab\t");

    String r(u"abc");
    r.Reverse();
    EXPECT_EQ(Text(r), u"cba");
    // A null String passes through Reverse and Trim unchanged and stays null.
    String null;
    null.Reverse();
    null.Trim();
    EXPECT_TRUE(null.IsNull());
}

TEST(MxStringEdit, PrefixAndSuffix) {
    const String hello(u"Hello");
    // StartWith and EndWith ignore case only when the flag is set.
    EXPECT_TRUE(hello.StartWith(u"HE", true));
    EXPECT_FALSE(hello.StartWith(u"HE", false));
    EXPECT_TRUE(hello.StartWith(u"", false));
    // A prefix longer than the text is refused before any unit is compared.
    EXPECT_FALSE(hello.StartWith(u"Hello!", false));
    EXPECT_FALSE(hello.StartWith(nullptr, false));
    EXPECT_TRUE(hello.EndWith(u"LO", true));
    EXPECT_FALSE(hello.EndWith(u"LO", false));
    EXPECT_TRUE(hello.EndWith(u"llo", false));
    EXPECT_FALSE(hello.EndWith(u"xHello", true));
    EXPECT_FALSE(hello.EndWith(nullptr, true));
}

struct BaseCase {
    const char* name;
    String (*convert)(const String&);
    std::u16string in, want;
};

TEST(MxStringBases, Conversions) {
    // "-1" becomes 32 ones as an unsigned two's complement value. "1x1" still counts the x's
    // place. "10" gives "0A" because the binary is padded to a whole byte. "80000000" wraps to the
    // lowest int.
    const BaseCase cases[] = {
        {"DecimalToBinary", String::DecimalToBinary, u"5", u"00000101"},
        {"DecimalToBinary", String::DecimalToBinary, u"0", u"00000000"},
        {"DecimalToBinary", String::DecimalToBinary, u"256", u"0000000100000000"},
        {"DecimalToBinary", String::DecimalToBinary, u"-1", std::u16string(32, u'1')},
        {"BinaryToDecimal", String::BinaryToDecimal, u"101", u"5"},
        {"BinaryToDecimal", String::BinaryToDecimal, u"1x1", u"5"},
        {"BinaryToHex", String::BinaryToHex, u"101", u"5"},
        {"BinaryToHex", String::BinaryToHex, u"11111010", u"FA"},
        {"BinaryToHex", String::BinaryToHex, u"", u"<null>"},
        {"DecimalToHex", String::DecimalToHex, u"255", u"FF"},
        {"DecimalToHex", String::DecimalToHex, u"10", u"0A"},
        {"HexToDecimal", String::HexToDecimal, u"ff", u"255"},
        {"HexToDecimal", String::HexToDecimal, u"80000000", u"-2147483648"},
        {"HexToBinary", String::HexToBinary, u"A1", u"10100001"},
        {"HexToBinary", String::HexToBinary, u"A-1", u"10100001"},
        {"HexToBinary", String::HexToBinary, u"", u"<null>"},
    };
    // Each case calls its conversion through the function pointer on a String built from the
    // input.
    for (const auto& c : cases) EXPECT_EQ(Text(c.convert(String(c.in.c_str()))), c.want) << c.name;
    EXPECT_EQ(Text(String(u"12").DecimalToHex()), u"0C");
}

TEST(MxStringBases, HexDumps) {
    const unsigned char bytes[] = {0x0A, 0xFF};
    String s;
    s.ByteDataToHexString(bytes, 2, true);
    // The spaced form puts a space after every byte, the last included.
    EXPECT_EQ(Text(s), u"0A FF ");
    EXPECT_EQ(Text(String::ByteToHexString(bytes, 2, false)), u"0AFF");
    mlib::Byte data;
    data.SetData(bytes, 2);
    s.ByteDataToHexString(data, false);
    EXPECT_EQ(Text(s), u"0AFF");
    // 'A' is 0x41 and '\n' is 0x0A in the narrow form.
    EXPECT_EQ(Text(String(u"A\n").ToHexString()), u"410A");
    EXPECT_TRUE(String().ToHexString().IsNull());

    const String hex(u"0A 1b c");
    unsigned char out[4];
    // "0A 1b c" decodes to three bytes, fewer than the four offered.
    EXPECT_EQ(hex.HexStringToByteData(out, 4), 3u);
    const mlib::Byte decoded = hex.HexStringToByteData();
    EXPECT_EQ(decoded.GetLength(), 3);
    // The buffer keeps the text's unit count, 7, while the length is the 3 bytes decoded.
    EXPECT_EQ(decoded.GetBufferLength(), 7);
    EXPECT_EQ(decoded.GetAt(1), 0x1B);
}

}  // namespace
