/*
 * Checks PercentEncode case by case: empty input stays empty, unreserved characters pass through,
 * and spaces, separators, line breaks, UTF-8 bytes and percent signs become uppercase %XX.
 */
#include "services/http/UrlEncode.h"

#include <gtest/gtest.h>

TEST(PercentEncode, KeepsUnreservedAndEncodesEverythingElse)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"Az09-._~", "Az09-._~"},
        {"a b", "a%20b"},
        {"1&uuid=2", "1%26uuid%3D2"},
        {"x\r\ny", "x%0D%0Ay"},
        {"\xE4\xB8\xAD", "%E4%B8%AD"}, // one Chinese letter, UTF-8
        {"%/?#+", "%25%2F%3F%23%2B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}
