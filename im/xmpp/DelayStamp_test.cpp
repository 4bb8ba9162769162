// Delay stamps of replayed room texts read as the time they were sent, shown in local time as live
// texts are; the time zone is pinned so that the local time of each stamp is known.
#include "im/xmpp/DelayStamp.h"
#include "im/xmpp/TChatRoom.h"
#include "runtime/TestSupport.h"

#include <gtest/gtest.h>

namespace {

std::string LocalDateAndTime(std::time_t when) { return testsupport::LocalTimeText(when, "%Y-%m-%d %H:%M"); }

TEST(DelayStamp, StampsReadAsTheLocalTimeTheyWereSentAndOthersAreRefused)
{
    testsupport::ScopedTimeZone zone("<+02>-2"); // UTC+02:00
    const struct {
        const char* stamp;
        const char* local; // "" for a refused stamp
    } cases[] = {
        { "2026-12-15T08:30:05Z", "2026-12-15 10:30" },
        { "2026-12-15T08:30:59.999Z", "2026-12-15 10:30" }, // the fraction is dropped, not rounded
        { "2026-12-15T23:59:59.123456Z", "2026-12-16 01:59" },
        { "2026-12-15T01:10:00+08:00", "2026-12-14 19:10" }, // the day before, in UTC too
        { "2026-12-15T22:45:00-05:30", "2026-12-16 06:15" }, // the day after in UTC
        { "2026-12-15T10:30:05+02:00", "2026-12-15 10:30" },
        { "2026-12-15T08:30:05-00:00", "2026-12-15 10:30" },
        { "20261215T08:30:05", "2026-12-15 10:30" }, // the legacy form, UTC
        { "20261231T23:30:00", "2027-01-01 01:30" },
        { "2028-02-29T12:00:00Z", "2028-02-29 14:00" },
        { "1970-01-01T00:00:00Z", "1970-01-01 02:00" },
        { "", "" },
        { "yesterday", "" },
        { "2026-12-15", "" },
        { "2026-12-15T08:30:05", "" }, // no zone
        { "2026-12-15T08:30Z", "" },
        { "2026-12-15 08:30:05Z", "" },
        { "2026-12-15T08:30:05+0800", "" },
        { "2026-12-15T08:30:05+24:00", "" },
        { "2026-12-15T08:30:05+08", "" },
        { "2026-12-15T08:30:05.Z", "" },
        { "2026-12-15T08:30:05Z ", "" },
        { " 2026-12-15T08:30:05Z", "" },
        { "2026-13-15T08:30:05Z", "" },
        { "2027-02-29T12:00:00Z", "" },
        { "2026-12-15T24:00:00Z", "" },
        { "2026-12-15T08:60:05Z", "" },
        { "2026-12-15T08:30:60Z", "" },
        { "2026-1a-15T08:30:05Z", "" },
        { "20261215T08:30", "" },
        { "2026121T08:30:05", "" },
    };
    for (const auto& c : cases) {
        const std::optional<std::time_t> sent = ParseDelayStamp(c.stamp);
        if (!*c.local) {
            EXPECT_FALSE(sent) << '"' << c.stamp << "\" read as " << LocalDateAndTime(*sent);
            continue;
        }
        ASSERT_TRUE(sent) << c.stamp;
        EXPECT_EQ(LocalDateAndTime(*sent), c.local) << c.stamp;
        // The room's list shows the hour and minute alone, as for a live text.
        EXPECT_EQ(FormatHourMinute(*sent), std::string(c.local).substr(11)) << c.stamp;
    }
}

} // namespace
