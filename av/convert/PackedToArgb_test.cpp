#include "av/convert/PackedToArgb.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(Bgr24RowToArgb, MatchesThePlainLoopAndStaysInsideTheRow)
{
    EXPECT_EQ(([] {
                  const std::uint8_t pixel[] = {0x10, 0x20, 0x30};
                  std::uint32_t out = 0;
                  melno::av::Bgr24RowToArgb(pixel, &out, 1);
                  return out;
              }()),
              0xff302010u);
    std::mt19937 random(7);
    for (int width = 0; width <= 70; ++width) {
        SCOPED_TRACE(width);
        // Exactly the row's bytes, so a read past them is ASan's to report; a guard after the output.
        std::vector<std::uint8_t> row(std::size_t(width) * 3);
        for (auto& byte : row)
            byte = std::uint8_t(random());
        std::vector<std::uint32_t> want(std::size_t(width) + 4, 0xdeadbeef), got = want;
        melno::av::Bgr24RowToArgbPlain(row.data(), want.data(), width);
        melno::av::Bgr24RowToArgb(row.data(), got.data(), width);
        ASSERT_EQ(got, want);
    }
}

} // namespace
