/*
 * Checks that a TMediaClock counts ticks from its first reading, carrying across the 32-bit wrap,
 * and that the process audio and video clocks never go back.
 */
#include "Capture/MediaClocks.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaClocks, CountsFromTheFirstReadingAcrossTheTickWrap)
{
    TMediaClock clock;
    EXPECT_EQ(clock.Read(0xFFFFFF00u), 0);
    EXPECT_EQ(clock.Read(0xFFFFFF64u), 100);
    // From 0xFFFFFF00 to 0x64 across the wrap is 0x100 + 0x64 = 356 ticks.
    EXPECT_EQ(clock.Read(0x00000064u), 100 + 0x100);
    EXPECT_EQ(clock.Read(0x00000064u), 356);
}

TEST(MediaClocks, ProcessClocksStartAtZeroAndNeverGoBack)
{
    const int audio = AudioClockMs();
    const int video = VideoClockMs();
    EXPECT_GE(audio, 0);
    EXPECT_LE(audio, AudioClockMs());
    EXPECT_LE(video, VideoClockMs());
}

} // namespace
