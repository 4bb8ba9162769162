/*
 * Exercises the mlib plain functions with GoogleTest: each test calls one group of functions on
 * small inputs and checks the returned pointers and text against hand-worked values. UTF-8
 * decoding runs as a parameterized suite with one named case per input shape. NULL pointers, zero
 * counts and destinations too small for the whole result sit beside ordinary inputs, so each
 * function's cut-off and NULL rules are checked along with its normal output.
 */
#include "mlib/MxFunctions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mlib;

// Maps a NULL result to the visible text "<null>", so a call that wrongly returns NULL fails the
// comparison with readable output instead of a std::u16string being built from a null pointer.
std::u16string Text(const char16_t* p) { return p ? std::u16string(p) : std::u16string(u"<null>"); }

TEST(MxFunctions, BoundedCopiesStayTerminated) {
    char16_t dst[10];
    // With count 4 only three characters fit before the terminator, so "abcdef" becomes "abc";
    // with count 1 only the terminator fits.
    EXPECT_EQ(Text(StrCpyT(dst, u"abcdef", 4)), u"abc");
    EXPECT_EQ(Text(StrCpyT(dst, u"abcdef", 1)), u"");
    EXPECT_EQ(Text(StrCpyW(dst, u"abcdef", 10)), u"abcdef");
    EXPECT_EQ(Text(StrCpyNW(dst, u"abcdef", 2, 10)), u"ab");
    // StrCpyNW stops at whichever limit comes first: n = 2 gives "ab", while n = 8 with count 4
    // still leaves room for only three characters.
    EXPECT_EQ(Text(StrCpyNW(dst, u"abcdef", 8, 4)), u"abc");
    EXPECT_EQ(StrT2W(dst, u"abc", 0), nullptr);
    EXPECT_EQ(StrCpyT(nullptr, u"abc", 4), nullptr);
    EXPECT_EQ(StrCpyT(dst, nullptr, 4), nullptr);

    char narrow[4];
    EXPECT_STREQ(lstrcpyA(narrow, "abcdef", 4), "abc");
    unsigned char bytes[3] = {};
    const unsigned char source[5] = {1, 2, 3, 4, 5};
    // The destination holds 3 bytes while n asks for 5; the test checks that the third source byte
    // arrived.
    Memcpy(bytes, source, 3, 5);
    EXPECT_EQ(bytes[2], 3);
}

struct Utf8Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
};

// Decoding follows the standard: four-byte sequences above U+FFFF, malformed input as U+FFFD.
class Utf8Decode : public testing::TestWithParam<Utf8Case> {};

// Converts each case's bytes into a 32-unit buffer and compares the whole terminated result with
// the expected UTF-16 text.
TEST_P(Utf8Decode, ToWide) {
    const Utf8Case& c = GetParam();
    char16_t dst[32];
    Utf8ToWide(dst, c.utf8.c_str(), 32);
    EXPECT_EQ(std::u16string(dst), c.utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decode,
    testing::Values(Utf8Case{"Ascii", "abc", u"abc"},
                    Utf8Case{"Chinese", "\xE6\x9B\xB2\xE8\xB0\xB1", u"曲谱"},
                    Utf8Case{"AboveBmp", "\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
                    Utf8Case{"LoneContinuation", "a\x80z", u"a\uFFFDz"},
                    Utf8Case{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
                    Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                    Utf8Case{"TruncatedAtEnd", "ab\xE6\x9B", u"ab\uFFFD"},
                    Utf8Case{"TruncatedMidText", "\xE6\x9Bx", u"\uFFFDx"},
                    Utf8Case{"AboveMaximum", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}),
    [](const auto& info) { return info.param.name; });

TEST(MxFunctions, WideToUtf8EncodesPairsAndReplacesLoneSurrogates) {
    char dst[32];
    // U+1F3B5 is stored as a surrogate pair in UTF-16 and must come out as one four-byte UTF-8
    // sequence, not two encoded halves.
    EXPECT_STREQ(WideToUtf8(dst, u"\U0001F3B5", 32), "\xF0\x9F\x8E\xB5");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_STREQ(WideToUtf8(dst, lone, 32), "a\xEF\xBF\xBD" "b");
}

TEST(MxFunctions, ConversionsCutWholeCharactersAndAcceptNull) {
    char narrow[6];
    // 曲 and 谱 take three bytes each: only one fits before the terminator.
    EXPECT_STREQ(WideToANSI(narrow, u"曲谱", 6), "\xE6\x9B\xB2");
    char16_t wide[3];
    // The pair for U+1F3B5 takes two units plus the terminator, exactly count 3, so the following
    // "x" is dropped; with count 2 the pair would not fit whole and the result is empty.
    EXPECT_EQ(std::u16string(ANSIToWide(wide, "\xF0\x9F\x8E\xB5x", 3)), u"\U0001F3B5");
    EXPECT_EQ(std::u16string(ANSIToWide(wide, "\xF0\x9F\x8E\xB5x", 2)), u"");  // no half pair

    EXPECT_EQ(Utf8ToWide(nullptr, "abc", 4), nullptr);
    // A NULL source leaves the destination pointer as the result rather than NULL.
    EXPECT_EQ(Utf8ToWide(wide, nullptr, 3), wide);
    EXPECT_EQ(WideToUtf8(nullptr, u"abc", 4), nullptr);
    EXPECT_EQ(WideToUtf8(narrow, nullptr, 6), narrow);
    EXPECT_EQ(StrA2W(wide, "a", 0), nullptr);
    EXPECT_EQ(StrW2A(nullptr, u"a", 4), nullptr);

    char out[16];
    EXPECT_STREQ(U82A(out, "\xE6\x9B\xB2", 16), "\xE6\x9B\xB2");
    // Since ANSI is UTF-8 here, the invalid byte 0xFF in the input is written out as the
    // three-byte encoding of U+FFFD.
    EXPECT_STREQ(A2U8(out, "a\xFFz", 16), "a\xEF\xBF\xBDz");
    EXPECT_STREQ(T2U8(out, u"曲", 16), "\xE6\x9B\xB2");
    EXPECT_EQ(std::u16string(U82T(wide, "ab", 3)), u"ab");
}

TEST(MxFunctions, Numbers) {
    EXPECT_EQ(ATOI(u"12abc"), 12);
    EXPECT_EQ(ATOI(nullptr), 0);
    EXPECT_EQ(ATOI64(u"1099511627776"), 1099511627776LL);
    EXPECT_DOUBLE_EQ(ATOF(u"2.5"), 2.5);
    EXPECT_DOUBLE_EQ(ATOF(nullptr), 0.0);

    char16_t dst[16];
    EXPECT_EQ(std::u16string(ITOA(-42, 10, dst, 16)), u"-42");
    // With count 3, "12345" keeps two digits plus the terminator.
    EXPECT_EQ(std::u16string(ITOA(12345, 10, dst, 3)), u"12");
    EXPECT_EQ(std::u16string(I64TOA(1LL << 40, dst, 16)), u"1099511627776");
    EXPECT_EQ(std::u16string(FTOA(1.5, dst, 16)), u"1.500000");

    EXPECT_EQ(HexCharToDecimal(u'7'), 7);
    EXPECT_EQ(HexCharToDecimal(u'b'), 11);
    EXPECT_EQ(HexCharToDecimal(u'F'), 15);
    // A character that is not a hex digit gives 0, the same as '0'.
    EXPECT_EQ(HexCharToDecimal(u'g'), 0);
}

TEST(MxFunctions, IsNumber) {
    for (const char16_t* yes : {u"3.14", u"42", u"0"}) EXPECT_TRUE(IsNumber(yes)) << Text(yes).size();
    // Only unsigned decimal digits with at most one inner dot count as a number: a leading or
    // trailing dot, a sign, letters and the empty text are all rejected.
    for (const char16_t* no : {u".5", u"5.", u"1.2.3", u"-1", u"", u"1a"}) EXPECT_FALSE(IsNumber(no));
    EXPECT_FALSE(IsNumber(nullptr));
}

struct PowerCase {
    int base, exponent;
    long long want;
};

TEST(MxFunctions, PowerOfZeroExponentIsOne) {
    // 2 to the 200th is far past the 64-bit range, so the result saturates at LLONG_MAX.
    const PowerCase cases[] = {{2, 10, 1024}, {0, 3, 0},   {5, 0, 1},  {0, 0, 1}, {5, 1, 5},
                               {-2, 3, -8},   {2, -1, 0}, {3, 2, 9}, {2, 62, 1LL << 62},
                               {2, 200, LLONG_MAX}};
    for (const auto& c : cases) EXPECT_EQ(Power(c.base, c.exponent), c.want) << c.base << "^" << c.exponent;
}

TEST(MxFunctions, DivideRoundsHalfAwayFromZero) {
    // Worked cases: 7/2 = 3.5 rounds to 4 and -7/2 to -4, 7/3 = 2.33 rounds down to 2, and -8/3 =
    // -2.67 rounds to -3.
    const long long cases[][3] = {{7, 2, 4}, {-7, 2, -4}, {5, 0, 0}, {7, 3, 2}, {-8, 3, -3}, {6, 3, 2}};
    for (const auto& c : cases) EXPECT_EQ(Divide(c[0], c[1]), c[2]) << c[0] << "/" << c[1];
}

TEST(MxFunctions, HexText) {
    char out[16];
    const unsigned char bytes[] = {0x05, 0xAB};
    EXPECT_STREQ(ByteToHex(bytes, 2, out, 16, true), "05 AB ");
    EXPECT_STREQ(ByteToHex(bytes, 2, out, 16, false), "05AB");
    // With size 5, "05 " and its terminator take 4 bytes; adding "AB " would need 7, so the narrow
    // form drops that whole piece.
    EXPECT_STREQ(ByteToHex(bytes, 2, out, 5, true), "05 ");  // stops at the first piece that does not fit

    char16_t wide[16];
    EXPECT_EQ(std::u16string(ByteToHexString(bytes, 2, wide, 16, true)), u"05 AB ");
    // The wide form cuts by character instead: count 6 holds "05 AB" plus the terminator, losing
    // only the trailing space.
    EXPECT_EQ(std::u16string(ByteToHexString(bytes, 2, wide, 6, true)), u"05 AB");
    EXPECT_EQ(std::u16string(ByteToHexString(bytes, 2, wide, 16, false)), u"05AB");
    EXPECT_EQ(std::u16string(ByteToHexString(nullptr, 2, wide, 16, false)), u"");

    unsigned char decoded[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Pairs may be separated by spaces and case-insensitive; the lone trailing "c" decodes as
    // 0x0C, the return value counts the three decoded bytes, and the unused fourth byte is set to
    // 0.
    EXPECT_EQ(HexStringToByte(u"0A 1b c", decoded, 4), 3);
    EXPECT_EQ(decoded[0], 0x0A);
    EXPECT_EQ(decoded[1], 0x1B);
    EXPECT_EQ(decoded[2], 0x0C);
    EXPECT_EQ(decoded[3], 0);
    // The output length bounds the decode: only two of the three pairs are written.
    EXPECT_EQ(HexStringToByte(u"AABBCC", decoded, 2), 2);
    EXPECT_EQ(HexStringToByte(nullptr, decoded, 2), 0);
    EXPECT_EQ(HexStringToByte(u"AA", nullptr, 2), 0);
}

// Values worked by hand from the hash rules.
TEST(MxFunctions, Hashes) {
    EXPECT_EQ(GetStringHashCode(nullptr), -1);
    EXPECT_EQ(GetStringHashCode(""), 0);
    EXPECT_EQ(GetStringHashCode("a"), 97);
    // The hash folds each byte in as h * 131 + c, so "ab" gives 97 * 131 + 98.
    EXPECT_EQ(GetStringHashCode("ab"), 97 * 131 + 98);
    // A byte above 127 counts as a negative value.
    EXPECT_EQ(GetStringHashCode("\xFF"), 0x7FFFFFFF);
    EXPECT_EQ(GetStringHashCodeT(u"ab"), GetStringHashCode("ab"));
    EXPECT_EQ(GetStringHashCodeT(nullptr), -1);

    EXPECT_EQ(GetStringHashCodeA(nullptr), -1);
    EXPECT_EQ(GetStringHashCodeA(""), 1);
    // h = 1 ^ ((1 << 8) + (1 + 0 + 4) * 97) = 1 ^ 741 = 740
    EXPECT_EQ(GetStringHashCodeA("a"), 740);

    EXPECT_EQ(GetStringHashCodeB(nullptr), -1);
    // GetStringHashCodeB shifts four bits per character, so two characters give (97 << 4) + 98.
    EXPECT_EQ(GetStringHashCodeB("ab"), (97 << 4) + 98);
    // Eight characters push bits into the top nibble, which folds back in.
    unsigned int h = 0;
    // Recomputes the expected value in the test using the same shift-and-fold rule, so the test
    // does not rely on a fixed constant.
    for (const char c : std::string("abcdefgh")) {
        h = (h << 4) + static_cast<unsigned int>(c);
        if (const unsigned int g = h & 0xF0000000u) h = (h ^ (g >> 24)) & ~g;
    }
    EXPECT_EQ(GetStringHashCodeB("abcdefgh"), static_cast<int>(h));
}

TEST(MxFunctions, ResizeBuffersKeepWhatFits) {
    char* narrow = new char[4]{'a', 'b', 'c', 0};
    // Shrinking to 3 characters keeps "ab" plus the terminator; growing keeps the whole text.
    narrow = ResizeBufferA(narrow, 3);
    EXPECT_STREQ(narrow, "ab");
    delete[] narrow;

    char16_t* wide = new char16_t[3]{u'a', u'b', 0};
    wide = ResizeBufferT(wide, 10);
    EXPECT_EQ(std::u16string(wide), u"ab");
    wide = ResizeBufferW(wide, 2);
    EXPECT_EQ(std::u16string(wide), u"a");
    delete[] wide;
    EXPECT_EQ(ResizeBufferA(nullptr, 4), nullptr);
}

TEST(MxFunctions, CurrentPathNamesTheProgramFolder) {
    char16_t path[4096];
    GetCurrentPath(path, 4096);
    const std::u16string text(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), u'/');
    // A leading '/' shows the path is absolute on Linux.
    EXPECT_EQ(text.front(), u'/');
    EXPECT_GT(GetMemory(), 0.0f);
}

TEST(MxFunctions, QuickSort) {
    std::vector<int> values = {3, 1, 2};
    QuickSort(values.data(), 0, 2);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    values = {3, 1, 2};
    // When first is past last the range is empty and the values stay as they were.
    QuickSort(values.data(), 2, 0);
    EXPECT_EQ(values, (std::vector<int>{3, 1, 2}));

    std::srand(7);
    std::vector<int> many;
    // A fixed seed and a narrow range of 50 values over 500 items give many duplicates, and the
    // result is checked against std::sort.
    for (int i = 0; i < 500; ++i) many.push_back(std::rand() % 50 - 25);
    std::vector<int> sorted = many;
    std::sort(sorted.begin(), sorted.end());
    QuickSort(many.data(), 0, static_cast<int>(many.size()) - 1);
    EXPECT_EQ(many, sorted);
}

}  // namespace
