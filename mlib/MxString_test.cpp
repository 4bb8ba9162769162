/*
 * Tests the core of mlib::String with GoogleTest: null and empty states, constructors, assignment,
 * concatenation, comparison, indexing, buffers, the narrow and UTF-8 forms, number parsing and
 * Format. HasCapacity reads a String's buffer capacity from which indexes operator[] accepts, and
 * the tests use it to check when buffers are kept, reused or rebuilt. Text prints a null String as
 * "<null>". Format directives are covered by a parameterized suite, each case building its String
 * through the Fmt helper.
 */
#include "mlib/MxString.h"

#include <gtest/gtest.h>

#include <string>

#include "mlib/MxException.h"

namespace {

using mlib::MxBaseException;
using mlib::String;

std::u16string Text(const String& s) { return s.IsNull() ? u"<null>" : std::u16string(s.toString()); }

// The capacity shows through operator[], which accepts exactly the indexes below it.
::testing::AssertionResult HasCapacity(String& s, unsigned int capacity) {
    try {
        // A capacity of 0 skips this probe, since capacity - 1 would wrap to the largest unsigned
        // value.
        if (capacity > 0) s[capacity - 1];
    } catch (const MxBaseException&) {
        return ::testing::AssertionFailure() << "index " << capacity - 1 << " refused";
    }
    try {
        // The first index past the capacity must throw for the check to pass.
        s[capacity];
    } catch (const MxBaseException&) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "index " << capacity << " accepted";
}

TEST(MxString, StatesAndConstruction) {
    String null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_TRUE(null.IsEmpty());
    EXPECT_EQ(null.GetLength(), 0u);
    EXPECT_TRUE(String(u"").IsNull());
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).IsNull());

    String abc(u"abc");
    // Three units plus the terminator.
    EXPECT_TRUE(HasCapacity(abc, 4));
    String narrow("曲谱");
    EXPECT_EQ(Text(narrow), u"曲谱");
    String copy(abc);
    EXPECT_NE(copy.toString(), abc.toString());  // copies never share buffers
    EXPECT_EQ(Text(String(std::string("xy"))), u"xy");
    EXPECT_EQ(Text(String(-5)), u"-5");
    EXPECT_EQ(Text(String(4000000000u)), u"4000000000");
    // The 64-bit constructors keep the sign and the full range.
    EXPECT_EQ(Text(String(-(1LL << 40))), u"-1099511627776");
    EXPECT_EQ(Text(String(18446744073709551615ULL)), u"18446744073709551615");

    abc.ReleaseBuffer();
    EXPECT_TRUE(abc.IsNull());
    abc = u"again";
    EXPECT_EQ(Text(abc), u"again");
}

TEST(MxString, NumberConstructorsUseTheFormatBuffer) {
    String seven(7);
    EXPECT_EQ(Text(seven), u"7");
    EXPECT_TRUE(HasCapacity(seven, 515));  // format length 2, plus 512, plus the terminator
}

struct FixedCase {
    double value;
    int digits;
    std::u16string want;
};

TEST(MxString, FixedPointCutsWithoutRounding) {
    // Digits past the count are cut rather than rounded: 12.3456 with 2 gives 12.34 and -0.999
    // with 1 gives -0.9. Counts of -1 and 9 both give six decimals.
    const FixedCase cases[] = {{12.3456, 2, u"12.34"}, {12.5, 0, u"12"},       {3.0, -1, u"3.000000"},
                               {1.5, 9, u"1.500000"},  {-0.999, 1, u"-0.9"},   {2.0, 6, u"2.000000"}};
    for (const auto& c : cases) EXPECT_EQ(Text(String(c.value, c.digits)), c.want) << c.value << "," << c.digits;
    EXPECT_EQ(Text(String(0.25f, 1)), u"0.2");
}

TEST(MxString, AssignmentReusesTheBufferWhenTheTextFits) {
    String s;
    s = u"";
    EXPECT_TRUE(s.IsNull());  // an empty text keeps a null String null

    s = u"abc";
    s = u"";
    // Once a buffer exists, assigning an empty text keeps it, empty but not null.
    EXPECT_FALSE(s.IsNull());
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(HasCapacity(s, 4));

    s = u"xy";
    EXPECT_EQ(Text(s), u"xy");
    EXPECT_TRUE(HasCapacity(s, 4));  // same buffer
    s = u"longer";
    EXPECT_TRUE(HasCapacity(s, 7));  // exact new buffer

    // A null text on a String that already has a buffer leaves it empty, not null.
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_FALSE(s.IsNull());
    EXPECT_TRUE(s.IsEmpty());

    s = u'q';
    EXPECT_EQ(Text(s), u"q");
    s = "narrow";
    EXPECT_EQ(Text(s), u"narrow");
    s = std::string("std");
    EXPECT_EQ(Text(s), u"std");
    s = 42;
    EXPECT_EQ(Text(s), u"42");
    s = 1.5;
    EXPECT_EQ(Text(s), u"1.500000");

    String self(u"abcdef");
    self = self;
    EXPECT_EQ(Text(self), u"abcdef");
    // The source pointer lies in the String's own buffer, two units in, yet the result reads
    // "cdef".
    self = self.GetBuffer(2);  // a text inside the String's own buffer
    EXPECT_EQ(Text(self), u"cdef");
}

TEST(MxString, Concatenation) {
    const String abc(u"abc");
    EXPECT_EQ(Text(abc + u"de"), u"abcde");
    EXPECT_EQ(Text(abc + static_cast<const char16_t*>(nullptr)), u"abc");
    EXPECT_EQ(Text(abc + "曲"), u"abc曲");
    EXPECT_EQ(Text(abc + String(u"!")), u"abc!");
    EXPECT_EQ(Text(abc + std::string("s")), u"abcs");
    EXPECT_EQ(Text(abc + u'z'), u"abcz");
    // Appending to a null String gives just the appended text.
    EXPECT_EQ(Text(String() + u"x"), u"x");

    String s(u"ab");
    s += String();
    EXPECT_EQ(Text(s), u"ab");
    // Appending a String to itself doubles it.
    s += s;
    EXPECT_EQ(Text(s), u"abab");
    s.AppendNewLineAtBack();
    s.AppendNewLineAtFront();
    // AppendNewLineAtBack appends "\r\n" and AppendNewLineAtFront prepends it, so the text ends up
    // wrapped in them.
    EXPECT_EQ(Text(s), u"\r\nabab\r\n");
}

TEST(MxString, AppendsInPlaceOnlyWhenThereIsRoom) {
    String s(u"abcdef");
    s = u"ab";  // capacity 7, length 2
    s += u"cd";
    EXPECT_EQ(Text(s), u"abcd");
    EXPECT_TRUE(HasCapacity(s, 7));
    s += u"efg";  // 3 is not below 7 - 4: rebuilt with exact capacity
    EXPECT_EQ(Text(s), u"abcdefg");
    EXPECT_TRUE(HasCapacity(s, 8));

    String grown;
    // After ten single-unit appends the capacity is exactly the length plus the terminator.
    for (int i = 0; i < 10; ++i) grown += u'x';
    EXPECT_EQ(grown.GetLength(), 10u);
    EXPECT_TRUE(HasCapacity(grown, 11));
}

TEST(MxString, Comparison) {
    const String null, other(u"a");
    // A null String compares below any text and never equals one.
    EXPECT_EQ(null.Compare(other), -1);
    EXPECT_FALSE(null == other);
    EXPECT_FALSE(null == String());  // two null Strings are not equal
    EXPECT_EQ(String(u"b").Compare(u"aa"), -1);  // length first
    EXPECT_EQ(String(u"abc").Compare(u"abd"), -1);
    EXPECT_EQ(String(u"abd").Compare(u"abc"), 1);
    EXPECT_EQ(String(u"abc").Compare(static_cast<const char16_t*>(nullptr)), -1);
    EXPECT_TRUE(String(u"abc") == u"abc");
    EXPECT_EQ(String(u"\uFFFF").Compare(u"a"), 1);  // units compare unsigned

    // '0' (48) and 'P' (80) are 32 apart, so they compare equal without case.
    EXPECT_EQ(String(u"0").CompareNoCase(u"P"), 0);
    // The rule (equal or 32 apart, else the units' order) puts a (97) above B (66).
    EXPECT_EQ(String(u"a").CompareNoCase(u"B"), 1);
    EXPECT_EQ(String(u"Hello").CompareNoCase(u"hELLO"), 0);
    EXPECT_EQ(String::CompareCharNoCase('a', 'A'), 0);
    EXPECT_EQ(String::CompareCharNoCase(char16_t(u'a'), char16_t(u'c')), -1);
}

TEST(MxString, IndexPastTheCapacityThrows) {
    String abc(u"abc");
    // Index 3 holds the terminator and is still inside the capacity.
    EXPECT_EQ(abc[3], 0);  // the terminator is inside the capacity
    EXPECT_EQ(abc[2u], u'c');
    try {
        abc[4];
        FAIL() << "no exception";
    } catch (MxBaseException& e) {
        // A refused index throws with code -4, level 3 and a description naming the check.
        EXPECT_EQ(e.GetCode(), -4);
        EXPECT_EQ(e.GetLevel(), 3);
        EXPECT_EQ(std::u16string(e.GetDescription()),
                  u"Call Stack: String::[]; Location: \"if(uIndex>=getSize())\"");
    }
    String null;
    EXPECT_THROW(null[0], MxBaseException);
    // A negative index throws as well.
    EXPECT_THROW(abc[-1], MxBaseException);

    EXPECT_EQ(abc.GetAt(3), 0);
    EXPECT_EQ(abc.GetAt(2), u'c');
    // GetAt returns 0 for any index it refuses, and for a null String.
    EXPECT_EQ(abc.GetAt(-1), 0);
    EXPECT_EQ(null.GetAt(0), 0);
    abc.SetAt(1, u'X');
    abc.SetAt(3, u'!');  // capacity minus one: ignored, the terminator stays
    abc.SetAt(-1, u'!');
    EXPECT_EQ(Text(abc), u"aXc");
}

TEST(MxString, Buffers) {
    String s(u"abcdef");
    // Shrinking keeps the first three units and gives a capacity of 4.
    char16_t* fresh = s.ResizeBuffer(3);
    EXPECT_EQ(std::u16string(fresh), u"abc");
    EXPECT_TRUE(HasCapacity(s, 4));
    // ResetBuffer empties the text but keeps a buffer, so the String is not null.
    s.ResetBuffer();
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.IsNull());
    // A fresh block of 5 starts with a terminator and has a capacity of 6.
    char16_t* block = s.AllocBuffer(5);
    EXPECT_EQ(block[0], 0);
    EXPECT_TRUE(HasCapacity(s, 6));
    String null;
    // Resizing a null String allocates a buffer.
    null.ResizeBuffer(2);
    EXPECT_TRUE(HasCapacity(null, 3));
}

TEST(MxString, NarrowFormKeepsChineseWhole) {
    String s(u"曲谱abc");
    EXPECT_STREQ(s.toAnsi(), "曲谱abc");
    // Nine bytes: three for each Chinese character plus the three ASCII letters.
    EXPECT_EQ(s.GetAnsiLength(), 9u);
    EXPECT_EQ(static_cast<std::string>(s), "曲谱abc");
    const char* narrow = s;
    EXPECT_STREQ(narrow, "曲谱abc");
    EXPECT_EQ(String().toAnsi(), nullptr);
    EXPECT_EQ(String().GetAnsiLength(), 0u);
    // A null String converts to an empty std::string.
    std::string empty = String();
    EXPECT_EQ(empty, "");
}

TEST(MxString, SideBufferSurvivesInPlaceEdits) {
    String s(u"abcdef");
    s = u"abc";  // room for three more characters
    const char* before = s.toAnsi();
    s += u'd';  // in place
    // The narrow text taken earlier still reads "abc" after the in-place append.
    EXPECT_STREQ(before, "abc");
    EXPECT_EQ(s.GetAnsiLength(), 3u);  // the held text predates the append
    // Here the append no longer fits, so the String is rebuilt and the narrow length follows the
    // new text.
    s += u"xyz";  // rebuilt: the side buffer is dropped
    EXPECT_EQ(s.GetAnsiLength(), 7u);
}

TEST(MxString, NumberConversions) {
    EXPECT_EQ(String(u"12ab").toInt(), 12);
    EXPECT_EQ(String().toInt(), 0);
    // "-7" read as unsigned wraps to 2^32 - 7.
    EXPECT_EQ(String(u"-7").toUint(), 4294967289u);
    EXPECT_EQ(String(u"1099511627776").toInt64(), 1099511627776LL);
    EXPECT_DOUBLE_EQ(String(u"2.25").toDouble(), 2.25);
    EXPECT_DOUBLE_EQ(String().toDouble(), 0.0);
    // Only the first 511 bytes are read.
    EXPECT_EQ(String((std::u16string(509, u'0') + u"12").c_str()).toInt(), 12);
    // With 510 leading zeros only the '1' falls inside the 511 bytes read, and with 511 neither
    // digit does.
    EXPECT_EQ(String((std::u16string(510, u'0') + u"12").c_str()).toInt(), 1);
    EXPECT_EQ(String((std::u16string(511, u'0') + u"12").c_str()).toInt(), 0);
}

TEST(MxString, Utf8) {
    EXPECT_TRUE(String::FromUtf8(static_cast<const char*>(nullptr)).IsNull());
    // A four-byte UTF-8 sequence becomes a surrogate pair.
    EXPECT_EQ(Text(String::FromUtf8("\xE6\x9B\xB2\xF0\x9F\x8E\xB5")), u"曲\U0001F3B5");
    const unsigned char partial[] = "abcdef";
    EXPECT_EQ(Text(String::FromUtf8(partial, 3)), u"abc");
    // The invalid byte 0xFF becomes U+FFFD.
    EXPECT_EQ(Text(String::FromUtf8("a\xFF")), u"a\uFFFD");

    EXPECT_TRUE(String::ToUtf8(String()).IsEmpty());
    const mlib::Byte utf8 = String::ToUtf8(String(u"曲谱"));
    // Two Chinese characters take three UTF-8 bytes each.
    EXPECT_EQ(utf8.GetLength(), 6);
    EXPECT_STREQ(utf8.ToString(), "曲谱");
}

struct FormatCase {
    const char* name;
    std::u16string want;
    String (*make)();
};

// Formats into a fresh String so each case can be written as a single expression.
String Fmt(const char16_t* format, auto... args) {
    String s;
    s.Format(format, args...);
    return s;
}

class MxStringFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(MxStringFormat, Produces) { EXPECT_EQ(Text(GetParam().make()), GetParam().want); }

// %x keeps only the low byte (0x1234 gives "34"), and %c keeps the low byte and sign-extends it. A
// width is not parsed, and "%%" is not an escape, so "%%d" gives "%7".
INSTANTIATE_TEST_SUITE_P(
    Directives, MxStringFormat,
    testing::Values(
        FormatCase{"Decimal", u"n=-12", [] { return Fmt(u"n=%d", -12); }},
        FormatCase{"Unsigned", u"4294967295", [] { return Fmt(u"%u", -1); }},
        FormatCase{"HexLowByte", u"34", [] { return Fmt(u"%x", 0x1234); }},
        FormatCase{"HexUpper", u"FF", [] { return Fmt(u"%X", 255); }},
        FormatCase{"HexSmall", u"5", [] { return Fmt(u"%x", 5); }},
        FormatCase{"Double", u"2.500000", [] { return Fmt(u"%f", 2.5); }},
        FormatCase{"FloatArgument", u"0.250000", [] { return Fmt(u"%t", 0.25f); }},
        FormatCase{"CharLowByte", u"A", [] { return Fmt(u"%c", 0x141); }},
        FormatCase{"CharSignExtended", u"\xFFE9", [] { return Fmt(u"%c", 0xE9); }},
        FormatCase{"Wide", u"<曲谱>", [] { return Fmt(u"<%s>", u"曲谱"); }},
        FormatCase{"WidthIsNoDirective", u"%5d", [] { return Fmt(u"%5d", 7); }},
        FormatCase{"TrailingPercent", u"100%", [] { return Fmt(u"100%"); }},
        FormatCase{"DoublePercentNoEscape", u"%7", [] { return Fmt(u"%%d", 7); }},
        FormatCase{"Mixed", u"a1b2.000000c", [] { return Fmt(u"a%db%fc", 1, 2.0); }}),
    [](const auto& info) { return info.param.name; });

TEST(MxString, FormatEdges) {
    // A null %s argument gives an empty String that still has a buffer.
    String s = Fmt(u"%s", static_cast<const char16_t*>(nullptr));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(s.IsNull());

    const std::u16string longText(700, u'w');
    String big = Fmt(u"[%s]", longText.c_str());
    EXPECT_EQ(big.GetLength(), 702u);
    // W = 4 + 512 grows to the piece plus twice W: 700 + 1032, plus the terminator.
    EXPECT_TRUE(HasCapacity(big, 1733));

    String kept(u"x");
    kept.AllocBuffer(600);
    // The 600-unit buffer is large enough, so Format writes into it.
    kept.Format(u"%d", 1);
    EXPECT_TRUE(HasCapacity(kept, 601));  // a large enough buffer is kept
    EXPECT_EQ(Text(kept), u"1");

    String unchanged(u"abc");
    // A null format leaves the text as it was.
    unchanged.Format(nullptr);
    EXPECT_EQ(Text(unchanged), u"abc");

    String self(u"%d!");
    // The format is read from the same buffer that receives the result, and the output is still
    // "5!".
    self.Format(self.toString(), 5);  // the format lies in the String's own buffer
    EXPECT_EQ(Text(self), u"5!");
}

}  // namespace
