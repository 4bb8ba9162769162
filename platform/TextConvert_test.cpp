/*
 * Checks encoding to and decoding from UTF-8 across the planes, that each malformed sequence
 * becomes the expected number of replacement characters, and that VisibleText escapes controls,
 * cuts only on whole characters and leaves its own output unchanged.
 */
#include "platform/TextConvert.h"

#include <gtest/gtest.h>

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

TEST(TextConvert, EncodesStandardUtf8)
{
    EXPECT_EQ(Utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(Utf16ToUtf8(u"\u4E2D"), "\xE4\xB8\xAD");
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    // A high surrogate with nothing after it becomes one U+FFFD.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD") << "lone surrogate";
    // A lone low surrogate is replaced, and the unit after it is still converted.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDE00)) + u"a"), "\xEF\xBF\xBD" "a");
}

TEST(TextConvert, DecodesStandardUtf8)
{
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(Utf8ToUtf16("\xE4\xB8\xAD\xE6\x96\x87"), u"中文");
}

TEST(TextConvert, MalformedInputBecomesReplacementCharacters)
{
    struct Case {
        std::string bytes;
        std::u16string want;
    };
    // Each maximal valid prefix becomes one U+FFFD, and so does each byte that cannot start one:
    // the encoded surrogate gives three, as 0xA0 is outside the range allowed after 0xED and both
    // later bytes are stray.
    const Case cases[] = {
        { "\xF0\x9F\x98", u"\uFFFD" },             // cut by the end: nothing read beyond it
        { "\xE4\xB8", u"\uFFFD" },
        { "\xC3" "A", u"\uFFFDA" },                // bad continuation byte
        { "\x80", u"\uFFFD" },                     // stray continuation byte
        { "\xC0\xAF", u"\uFFFD\uFFFD" },           // overlong
        { "\xED\xA0\xBD", u"\uFFFD\uFFFD\uFFFD" }, // encoded surrogate
        { "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD" }, // above U+10FFFF
        { "\xFF", u"\uFFFD" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.bytes), c.want) << "input of " << c.bytes.size() << " bytes";
}

TEST(TextConvert, RoundTripsEveryPlane)
{
    // U+10FFFF is the highest code point, so the round trip reaches the limit of the 4-byte form.
    const std::u16string text = u"a\u00E9\u4E2D\U0001F600\U0010FFFF";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    EXPECT_EQ(platform::SanitizeUtf8("ok\xC3"), "ok\xEF\xBF\xBD");
}

TEST(TextConvert, VisibleTextShowsEveryControlCharacterAndCutsWholeCharacters)
{
    struct Case {
        std::string text;
        std::size_t maxCharacters;
        std::string want;
    };
    // The limit counts characters, not bytes: with 3, the 4-byte character after "ab" is kept
    // whole and "c" is dropped.
    const Case cases[] = {
        {"stamp\r\n12:00:01 xmpp: FORGED", std::string::npos, "stamp\\r\\n12:00:01 xmpp: FORGED"},
        {"a\tb", std::string::npos, "a\\tb"},
        {std::string("nul\0end", 7), std::string::npos, "nul\\x00end"},
        {"\x1B[31mred\x7F", std::string::npos, "\\x1B[31mred\\x7F"},
        {"next\xC2\x85line", std::string::npos, "next\\u0085line"},               // C1 NEL
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", std::string::npos, "ls\\u2028ps\\u2029"}, // line, paragraph separators
        {"C:\\dir\\file \xE4\xB8\xAD", std::string::npos, "C:\\dir\\file \xE4\xB8\xAD"}, // kept as they are
        {"bad\xC3", std::string::npos, "bad\xEF\xBF\xBD"},
        {"\xE4\xB8\xAD\xE6\x96\x87", 1, "\xE4\xB8\xAD"}, // a cut keeps whole characters
        {"ab\xF0\x9F\x98\x80" "c", 3, "ab\xF0\x9F\x98\x80"},
        {"\r\nx", 1, "\\r"},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        // Feeding the expected output back with no limit holds only because VisibleText never
        // escapes a backslash.
        EXPECT_EQ(platform::VisibleText(c.text, c.maxCharacters), c.want) << c.want;
        // Once visible, text passes through again unchanged.
        EXPECT_EQ(platform::VisibleText(c.want), c.want);
    }
}
