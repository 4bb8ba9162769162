#include "Capture/pipeline/MediaClocks.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(MediaClocks, CountsFromTheFirstReadingAcrossTheTickWrap)
{
    TMediaClock clock;
    EXPECT_EQ(clock.Read(0xFFFFFF00u), 0);
    EXPECT_EQ(clock.Read(0xFFFFFF64u), 100);
    EXPECT_EQ(clock.Read(0x00000064u), 100 + 0x100);
    EXPECT_EQ(clock.Read(0x00000064u), 356);
}

std::atomic<std::uint32_t> g_tick{0};
std::uint32_t FakeTick() { return g_tick; }

TEST(MediaClocks, ProcessClocksCountTheTickSourceFromTheirOwnFirstUse)
{
    // The process clocks have not been read yet in this test program.
    SetMediaTickSource(FakeTick);
    struct Step {
        std::uint32_t tick;
        bool readVideo; // the video clock is first read at the second step
        int audio;
        int video;
    };
    const Step steps[] = {
        {0xFFFFFE00u, false, 0, -1},
        {0xFFFFFF00u, true, 0x100, 0},
        {0x00000100u, true, 0x300, 0x200}, // across the wrap
        {0x00000100u, true, 0x300, 0x200}, // no tick, no time
        {0x00001000u, true, 0x1200, 0x1100},
    };
    for (const Step& step : steps) {
        g_tick = step.tick;
        EXPECT_EQ(AudioClockMs(), step.audio) << std::hex << step.tick;
        if (step.readVideo)
            EXPECT_EQ(VideoClockMs(), step.video) << std::hex << step.tick;
    }
    SetMediaTickSource(nullptr);
}

} // namespace
