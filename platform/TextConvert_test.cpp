#include "platform/TextConvert.h"

#include <gtest/gtest.h>

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

TEST(TextConvert, EncodesStandardUtf8)
{
    EXPECT_EQ(Utf16ToUtf8(u"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(Utf16ToUtf8(u"\u4E2D"), "\xE4\xB8\xAD");
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD") << "lone surrogate";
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
    const std::u16string text = u"a\u00E9\u4E2D\U0001F600\U0010FFFF";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    EXPECT_EQ(platform::SanitizeUtf8("ok\xC3"), "ok\xEF\xBF\xBD");
}
