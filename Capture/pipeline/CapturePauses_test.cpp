/*
 * Checks CapturePauses::Shift across the 32-bit tick wrap, dropping of buffers captured during a
 * pause, repeated Pause and stray Resume calls, Restamp with and without pauses, and Reset.
 */
#include "Capture/pipeline/CapturePauses.h"

#include <gtest/gtest.h>

namespace {

// 2^32 - 4096, so offsets of 4096 and more lie past the wrap.
constexpr std::uint32_t kNearWrap = 0xFFFFF000u; // 4096 ms before the tick count wraps

struct Case {
    const char* what;
    std::uint32_t captured;
    std::optional<std::uint32_t> stamped;
};

// Two pauses: 1000..3000 and 5000..5500, the second one across the tick count's wrap.
TEST(CapturePauses, TimesAfterAPauseContinueFromItsStart)
{
    CapturePauses pauses;
    pauses.Pause(kNearWrap + 1000);
    pauses.Resume(kNearWrap + 3000);
    pauses.Pause(kNearWrap + 5000);
    pauses.Resume(kNearWrap + 5500);
    // A pause's start tick is dropped, its resume tick is kept. After the first pause times move
    // back 2000 (3000 becomes 1000); after both, 2500 (6000 becomes 3500), though the second span
    // straddles the wrap.
    const Case cases[] = {
        {"before any pause", kNearWrap + 999, kNearWrap + 999},
        {"at a pause's start", kNearWrap + 1000, std::nullopt},
        {"during a pause", kNearWrap + 2999, std::nullopt},
        {"at the resume", kNearWrap + 3000, kNearWrap + 1000},
        {"between the pauses", kNearWrap + 4000, kNearWrap + 2000},
        {"during the pause across the wrap", kNearWrap + 5200, std::nullopt},
        {"after both, past the wrap", kNearWrap + 6000, kNearWrap + 3500},
    };
    for (const Case& c : cases) {
        const auto stamped = pauses.Shift(std::int32_t(c.captured));
        ASSERT_EQ(stamped.has_value(), c.stamped.has_value()) << c.what;
        if (stamped)
            EXPECT_EQ(std::uint32_t(*stamped), *c.stamped) << c.what;
    }
}

TEST(CapturePauses, CapturedDuringAPauseIsDroppedAndAResetForgetsThePauses)
{
    CapturePauses pauses;
    pauses.Resume(100); // not paused: nothing happens
    EXPECT_EQ(pauses.Shift(200), 200);
    pauses.Pause(1000);
    pauses.Pause(1500); // already paused: the first start holds
    EXPECT_TRUE(pauses.IsPaused());
    EXPECT_EQ(pauses.Shift(999), 999) << "captured before the pause, encoded during it";
    EXPECT_FALSE(pauses.Shift(1200).has_value());
    pauses.Resume(4000);
    EXPECT_EQ(pauses.Shift(999), 999) << "captured before the pause, encoded after the resume";
    // 4100 less the 3000 ms paused from 1000 to 4000 gives 1100.
    EXPECT_EQ(pauses.Shift(4100), 1100);

    std::int32_t timestamp = 1200;
    EXPECT_FALSE(CapturePauses::Restamp(&pauses, timestamp));
    timestamp = 1200;
    EXPECT_TRUE(CapturePauses::Restamp(nullptr, timestamp));
    EXPECT_EQ(timestamp, 1200);

    pauses.Reset();
    EXPECT_FALSE(pauses.IsPaused());
    EXPECT_EQ(pauses.Shift(4100), 4100);
}

} // namespace
