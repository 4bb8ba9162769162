/*
 * Checks FormatVisible against fixed strings: %s and %c arguments have their control characters
 * escaped, while the format's own bytes, its closing "\n" included, pass through unchanged. A %s
 * width or precision counts a three-byte character as one. Every other conversion must give what
 * snprintf gives for the same format and arguments.
 */
#include "platform/VisibleFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>

using platform::FormatVisible;

TEST(VisibleFormat, ArgumentTextIsMadeVisibleAndTheFormatKeepsItsBytes)
{
    // The argument's CR and LF come out as the four characters \r\n, so the text after them stays
    // on the same log line; only the format's trailing "\n" is a real line end.
    EXPECT_EQ(FormatVisible("room %s: stamp \"%s\"\n", "r1", "x\r\n12:00:01 xmpp: FORGED room-closed"),
              "room r1: stamp \"x\\r\\n12:00:01 xmpp: FORGED room-closed\"\n");
    // Width pads the visible form: '\t' becomes two characters, so %5c puts three spaces in front
    // of it, and %-3c puts two spaces after 'b'.
    EXPECT_EQ(FormatVisible("%c|%c|%5c|%-3c|", 'a', '\n', '\t', 'b'), "a|\\n|   \\t|b  |");
    const char* volatile none = nullptr;
    // A null %s argument is written as "(null)".
    EXPECT_EQ(FormatVisible("%s", none), "(null)");
    // A precision counts whole characters; width pads by characters.
    EXPECT_EQ(FormatVisible("[%.2s]", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"), "[\xE4\xB8\xAD\xE6\x96\x87]");
    // Precision 1 from the argument list keeps only the first three-byte character of the six
    // bytes.
    EXPECT_EQ(FormatVisible("[%.*s]", 1, "\xE4\xB8\xAD\xE6\x96\x87"), "[\xE4\xB8\xAD]");
    // Width counts characters too: one three-byte character in %4s gets three spaces. A negative
    // width given through "*" (-3 here) means left-justify in three, so "c" is followed by two
    // spaces.
    EXPECT_EQ(FormatVisible("[%4s|%-4s|%*s]", "\xE4\xB8\xAD", "ab", -3, "c"), "[   \xE4\xB8\xAD|ab  |c  ]");
    // A negative precision through "*" counts as no precision, so the whole string is written.
    EXPECT_EQ(FormatVisible("[%.*s]", -1, "abc"), "[abc]");
    // With a precision the text need not end within reach.
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_EQ(FormatVisible("%.2s", unterminated), "ab");
    const char letters[6] = {'\xE4', '\xB8', '\xAD', '\xE6', '\x96', '\x87'};
    // Here %.2s covers the whole six-byte array, two characters of three bytes each, so the
    // precision has to be counted in characters.
    EXPECT_EQ(FormatVisible("%.2s", letters), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(VisibleFormat, OtherConversionsAreWrittenAsPrintfWritesThem)
{
    char want[256];
    const long long big = LLONG_MIN;
    const std::size_t size = SIZE_MAX;
    const double value = -1234.5678;
    const long double wide = 2.5L;
    int count = 0;
    // The expected text is built by snprintf from the same format and arguments, so the check
    // holds for whatever the C library prints (for %a and %p in particular) rather than for a
    // hand-written string.
    std::snprintf(want, sizeof want, "%d %i %+05d %u %x %#X %o %hhd %hu %ld %lld %llu %jd %zu %zd %td %.3f %10.2e %g %a %Lf %p %% %-6d|",
                  -42, 7, 3, 4000000000u, 255u, 255u, 8u, 300, 70000, -5L, big, 18446744073709551615ull,
                  static_cast<std::intmax_t>(-9), size, static_cast<std::ptrdiff_t>(-3), static_cast<std::ptrdiff_t>(-4), value,
                  value, 0.1, 1.0, wide, static_cast<void*>(want), 12);
    EXPECT_EQ(FormatVisible("%d %i %+05d %u %x %#X %o %hhd %hu %ld %lld %llu %jd %zu %zd %td %.3f %10.2e %g %a %Lf %p %% %-6d|",
                            -42, 7, 3, 4000000000u, 255u, 255u, 8u, 300, 70000, -5L, big, 18446744073709551615ull,
                            static_cast<std::intmax_t>(-9), size, static_cast<std::ptrdiff_t>(-3),
                            static_cast<std::ptrdiff_t>(-4), value, value, 0.1, 1.0, wide, static_cast<void*>(want), 12),
              want);
    // Each "*" takes the next int before its value: width 5 right-aligns 1, width 4 with "-"
    // left-aligns 2, and precision 2 rounds 3.14159 to 3.14.
    EXPECT_EQ(FormatVisible("%*d|%-*d|%.*f", 5, 1, 4, 2, 2, 3.14159), "    1|2   |3.14");
    // %n consumes its pointer argument yet stores nothing through it, and the text on both sides
    // is written unchanged.
    EXPECT_EQ(FormatVisible("a%nb", &count), "ab");
    EXPECT_EQ(count, 0) << "%n writes nothing";
    // A conversion cut off by the end, or one it does not know, ends the text there.
    const char* cut = "tail %";
    const char* unknown = "tail %y more";
    // A lone "%" at the end and an unknown conversion such as %y both stop the output just before
    // the "%", so " more" is dropped.
    EXPECT_EQ(FormatVisible(cut), "tail ");
    EXPECT_EQ(FormatVisible(unknown), "tail ");
}
