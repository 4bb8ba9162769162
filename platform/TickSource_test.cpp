/*
 * Checks that a manual source moves only by Advance and Set and wraps at 2^32, and that the system
 * source is a single object reading the tick count.
 */
#include "platform/Thread.h"
#include "platform/TickSource.h"

#include <gtest/gtest.h>

namespace {

using platform::ManualTickSource;
using platform::TickSource;

TEST(TickSourceTest, ManualSourceMovesOnlyWhenToldAndWraps)
{
    struct Case {
        std::uint32_t start;
        std::uint32_t advance;
        std::uint32_t now;
    };
    // In the last case 0xFFFFFF00 + 0x200 wraps to 0x100, and 0x100 - 0xFFFFFF00 is again 0x200
    // modulo 2^32.
    const Case cases[] = {
        { 0, 0, 0 },
        { 1000, 250, 1250 },
        { 0xFFFFFF00u, 0x200, 0x100 }, // past 2^32 it wraps, as GetTickCount does
    };
    for (const Case& c : cases) {
        ManualTickSource source(c.start);
        EXPECT_EQ(source.Now(), c.start);
        source.Advance(c.advance);
        EXPECT_EQ(source.Now(), c.now);
        // Elapsed time across the wrap is the unsigned difference.
        EXPECT_EQ(source.Now() - c.start, c.advance);
    }
    ManualTickSource source;
    source.Set(42);
    EXPECT_EQ(source.Now(), 42u);
}

TEST(TickSourceTest, SystemSourceIsTheTickCount)
{
    TickSource& system = TickSource::System();
    EXPECT_EQ(&system, &TickSource::System());
    std::uint32_t before = platform::GetTickCount();
    std::uint32_t now = system.Now();
    std::uint32_t after = platform::GetTickCount();
    // Measured from before, the reading must lie between the two tick counts, compared in
    // wrap-safe unsigned terms.
    EXPECT_LE(now - before, after - before);
}

} // namespace
