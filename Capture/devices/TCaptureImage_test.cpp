/*
 * Tests WriteRawBitmap by reading the file back byte by byte: the header fields at their bitmap
 * offsets, each row's pixels and padding, and that invalid input creates no file.
 */
#include "Capture/devices/TCaptureImage.h"

#include "Capture/testing/CaptureTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Reads a little-endian 32-bit field, as the bitmap header stores them.
std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

TEST(WriteRawBitmap, PadsRowsOfThreeTimesWidthToFourBytes)
{
    TempFolder dir;
    const int width = 5, height = 3; // 15-byte rows, 16 in the file
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = std::uint8_t(i + 1);
    const auto path = dir.Path() / "x.bmp";
    TCaptureImage(path.string(), width, height, pixels.data(), int(pixels.size()));
    const auto bytes = ReadAll(path);
    // 54 header bytes plus 3 rows of 16 padded bytes gives 102.
    ASSERT_EQ(bytes.size(), 54u + 16 * 3);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Le32(bytes, 2), bytes.size());
    EXPECT_EQ(Le32(bytes, 10), 54u);
    EXPECT_EQ(Le32(bytes, 14), 40u);
    EXPECT_EQ(Le32(bytes, 18), 5u);
    EXPECT_EQ(Le32(bytes, 22), 3u);
    // Offset 28 holds the bits per pixel.
    EXPECT_EQ(bytes[28], 24);
    for (int y = 0; y < height; ++y) {
        // Both sides are bottom-up, so each source row of 15 bytes appears unchanged, followed by
        // one zero padding byte.
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(bytes[54 + y * 16 + i], pixels[std::size_t(y) * 15 + i]);
        EXPECT_EQ(bytes[54 + y * 16 + 15], 0);
    }
}

TEST(WriteRawBitmap, WritesNothingForMissingInput)
{
    TempFolder dir;
    std::vector<std::uint8_t> pixels(4 * 4 * 3, 7);
    struct Case {
        std::string name;
        int width, height;
        const void* pixels;
        int bytes;
    };
    const std::vector<Case> cases = {
        {"", 4, 4, pixels.data(), 48},
        {"null.bmp", 4, 4, nullptr, 48},
        {"zero-width.bmp", 0, 4, pixels.data(), 48},
        {"zero-bytes.bmp", 4, 4, pixels.data(), 0},
        {"short.bmp", 4, 4, pixels.data(), 47},
    };
    for (const Case& c : cases) {
        // The empty-name case passes an empty path, so it has no file to check for; the check on
        // the whole folder below covers it.
        const std::string path = c.name.empty() ? std::string() : (dir.Path() / c.name).string();
        WriteRawBitmap(path, c.width, c.height, c.pixels, c.bytes);
        if (!c.name.empty()) {
            EXPECT_FALSE(std::filesystem::exists(path)) << c.name;
        }
    }
    // An empty folder shows that no case, the empty path included, wrote anything.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    // A folder that does not exist: skipped without a crash.
    WriteRawBitmap((dir.Path() / "missing" / "x.bmp").string(), 4, 4, pixels.data(), 48);
}

} // namespace
