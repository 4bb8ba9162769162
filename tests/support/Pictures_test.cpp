// The reader of a test pattern's bars on small pictures: the camera's and the lesson's bars as a
// screen shows them (scaled, scrolled, their seams blended by the encoding), and what else a
// published display area shows: flat frames of a covered camera, the tool bar's orange button and
// green level meter, which gave five clearly different bright colours where four passed.
#include "tests/support/Pictures.h"

#include "runtime/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace melno::test;

namespace {

constexpr std::uint32_t kGrey = 0x808080, kBlack = 0x000000, kAreaBlue = 0x233A52;

std::uint32_t Blend(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t mixed = 0;
    for (int shift : {16, 8, 0})
        mixed |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    return mixed;
}

// One row of pixels, `height` times.
Picture Rows(const std::vector<std::uint32_t>& row, int height = 4)
{
    Picture picture{int(row.size()), height, {}};
    for (int y = 0; y < height; ++y)
        picture.pixels.insert(picture.pixels.end(), row.begin(), row.end());
    return picture;
}

// Bars of `widths` side by side, `seam` pixels of the blend of two neighbours between them, the
// row turned left by `shift` pixels (a scrolled pattern).
std::vector<std::uint32_t> BarRow(const std::vector<std::uint32_t>& colours, const std::vector<int>& widths, int seam,
                                  int shift = 0)
{
    std::vector<std::uint32_t> row;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        for (int x = 0; x < widths[i] - seam; ++x)
            row.push_back(colours[i]);
        for (int x = 0; x < seam; ++x)
            row.push_back(Blend(colours[i], colours[(i + 1) % colours.size()]));
    }
    std::rotate(row.begin(), row.begin() + shift % int(row.size()), row.end());
    return row;
}
std::vector<std::uint32_t> EvenBars(const std::vector<std::uint32_t>& colours, int width, int seam, int shift = 0)
{
    return BarRow(colours, std::vector<int>(colours.size(), width), seam, shift);
}

std::vector<std::uint32_t> Flat(std::uint32_t colour, int width) { return std::vector<std::uint32_t>(width, colour); }

std::vector<std::uint32_t> operator+(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A row through the teacher's tool bar as a student's room shows it: the strip, the beat buttons
// (the chosen one orange, blended at its edges), the teal start button with white text, the level
// meter's five lit bars in green.
std::vector<std::uint32_t> ToolBarRow()
{
    const std::uint32_t strip = 0x384E64, orange = 0xE28424, teal = 0x2096A0, green = 0x33B105;
    std::vector<std::uint32_t> row = Flat(strip, 60) + Flat(0xE69645, 2) + Flat(orange, 45) + Flat(0xC86E1E, 2) +
                                     Flat(strip, 8) + Flat(teal, 20) + Flat(0xFFFFFF, 4) + Flat(teal, 20) + Flat(strip, 300);
    for (int bar = 0; bar < 5; ++bar)
        row = row + Flat(green, 5) + Flat(0x28C80A, 1) + Flat(0xF0F0F0, 2);
    return row + Flat(strip, 40);
}

// `top` above `bottom`, of one width.
Picture Stacked(Picture top, const Picture& bottom)
{
    top.pixels.insert(top.pixels.end(), bottom.pixels.begin(), bottom.pixels.end());
    top.height += bottom.height;
    return top;
}

struct Case {
    const char* name;
    Picture picture;
    const BarPattern& pattern;
    bool found;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class FindBarsTest : public ::testing::TestWithParam<Case> {};

TEST_P(FindBarsTest, FindsThePatternsBarsInTheirOrderOnly)
{
    const Case& c = GetParam();
    const BarsSeen seen = FindBars(c.picture, {0, 0, c.picture.width, c.picture.height}, c.pattern, 1);
    std::ostringstream told;
    told << seen;
    EXPECT_EQ(seen.found, c.found) << told.str();
}

const std::vector<std::uint32_t>& Camera() { return kCameraBars.colours; }
const std::vector<std::uint32_t>& Lesson() { return kLessonBars.colours; }

INSTANTIATE_TEST_SUITE_P(
    Pictures, FindBarsTest,
    ::testing::Values(
        // The teacher's small camera box: 250 pixels, bars about 31 wide, at any scroll.
        Case{"CameraInTheSmallBox", Rows(Flat(kAreaBlue, 5) + EvenBars(Camera(), 31, 3) + Flat(kAreaBlue, 40)), kCameraBars, true},
        Case{"CameraScrolledIntoABar", Rows(EvenBars(Camera(), 31, 3, 17)), kCameraBars, true},
        Case{"CameraScrolledByASeam", Rows(EvenBars(Camera(), 31, 3, 29)), kCameraBars, true},
        Case{"CameraScrolledByFourPixels", Rows(EvenBars(Camera(), 31, 2, 4)), kCameraBars, true},
        // The camera filling a one-to-one room's big box.
        Case{"CameraInTheBigBox", Rows(EvenBars(Camera(), 105, 5, 60)), kCameraBars, true},
        // A covered camera: flat frames, and the tool bar beside them.
        Case{"FlatGrey", Rows(Flat(kGrey, 250)), kCameraBars, false},
        Case{"FlatBlack", Rows(Flat(kBlack, 250)), kCameraBars, false},
        Case{"ToolBar", Rows(ToolBarRow()), kCameraBars, false},
        Case{"FlatCameraAboveTheToolBar",
             Stacked(Rows(Flat(kGrey, 250) + Flat(kAreaBlue, 291)), Rows(ToolBarRow())), kCameraBars, false},
        // Part of the bars only (a line right of the student's own camera crossed five), or all of
        // them in another order.
        Case{"FiveOfTheCamerasBars", Rows(EvenBars({0xFF00FF, 0xFF0000, 0x0000FF, 0x000000, 0xFFFFFF}, 105, 5)), kCameraBars, false},
        Case{"CameraBarsReversed", Rows(EvenBars({0x000000, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0xFFFFFF}, 31, 3)),
             kCameraBars, false},
        // Runs in the order that are no bars: one far narrower, or a wide gap between two.
        Case{"OneBarNarrow", Rows(BarRow(Camera(), {31, 31, 31, 8, 31, 31, 31, 31}, 2)), kCameraBars, false},
        Case{"AGapBetweenTwoBars",
             Rows(EvenBars({0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00}, 31, 2) + Flat(kGrey, 20) +
                  EvenBars({0xFF00FF, 0xFF0000, 0x0000FF, 0x000000}, 31, 2)),
             kCameraBars, false},
        // The recorded lesson scaled up in the player, a speck of its moving squares in a bar.
        Case{"Lesson", Rows(Flat(0xDDE1E6, 2) + EvenBars(Lesson(), 114, 10) + Flat(0xDDE1E6, 2)), kLessonBars, true},
        Case{"LessonWithASpeck",
             Rows(EvenBars({0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF}, 114, 10) + Flat(0xFF00FF, 50) + Flat(kGrey, 8) +
                  Flat(0xFF00FF, 56) + Flat(0x00FFFF, 114)),
             kLessonBars, true},
        // The lesson's bars stay where they are: turned, they are no lesson; nor are they the camera.
        Case{"LessonTurned", Rows(EvenBars(Lesson(), 114, 10, 228)), kLessonBars, false},
        Case{"LessonIsNoCamera", Rows(EvenBars(Lesson(), 114, 10)), kCameraBars, false},
        Case{"CameraIsNoLesson", Rows(EvenBars(Camera(), 31, 3)), kLessonBars, false},
        Case{"FlatLesson", Rows(Flat(kGrey, 684)), kLessonBars, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Only the rows of the place are read, every `step`-th; a place past the picture's edges is cut to it.
TEST(FindBars, ReadsTheRowsOfThePlace)
{
    Picture picture = Rows(Flat(kGrey, 260), 30);
    const std::vector<std::uint32_t> bars = Flat(kAreaBlue, 5) + EvenBars(kCameraBars.colours, 31, 3) + Flat(kAreaBlue, 7);
    for (int y = 12; y < 18; ++y)
        std::copy(bars.begin(), bars.end(), picture.pixels.begin() + y * picture.width);

    const BarsSeen all = FindBars(picture, {-20, -20, 400, 400}, kCameraBars, 3);
    EXPECT_TRUE(all.found);
    EXPECT_EQ(all.row, 12);
    EXPECT_FALSE(FindBars(picture, {0, 0, 260, 12}, kCameraBars).found);
    EXPECT_FALSE(FindBars(picture, {0, 18, 260, 30}, kCameraBars).found);
    // Less than the whole row: a line through half the camera's picture shows half its bars.
    EXPECT_FALSE(FindBars(picture, {130, 0, 260, 30}, kCameraBars, 1).found);
    // A step over the rows that hold them.
    EXPECT_FALSE(FindBars(picture, {0, 0, 260, 30}, kCameraBars, 10).found);
    EXPECT_FALSE(FindBars(Picture{}, {0, 0, 10, 10}, kCameraBars).found);
}

// A picture written and read back is the same picture, every channel of every pixel in its place;
// what is no PPM reads as no picture.
TEST(PictureFiles, WriteAndReadBack)
{
    testsupport::TempDir folder("pictures");
    Picture picture{3, 2, {0x123456, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x000001}};
    ASSERT_TRUE(WritePicture(folder.Path() / "six.ppm", picture));
    const Picture read = ReadPicture(folder.Path() / "six.ppm");
    EXPECT_EQ(read.width, 3);
    EXPECT_EQ(read.height, 2);
    EXPECT_EQ(read.pixels, picture.pixels);
    std::ofstream(folder.Path() / "text.ppm") << "P3\n3 2\n255\n";
    EXPECT_TRUE(ReadPicture(folder.Path() / "text.ppm").pixels.empty());
    EXPECT_FALSE(WritePicture(folder.Path() / "no-such-folder" / "six.ppm", picture));
}

// What a failed look says: the row that came closest and its runs of bar colours.
TEST(FindBars, SaysWhatTheClosestRowShowed)
{
    std::ostringstream flat, part, found;
    flat << FindBars(Rows(Flat(kGrey, 100)), {0, 0, 100, 4}, kCameraBars);
    EXPECT_EQ(flat.str(), "no row shows the synthetic camera's bars in their order; the longest part of it in row 0: no bar colour");
    part << FindBars(Rows(Flat(kGrey, 10) + EvenBars({0x00FF00, 0xFF00FF, 0xFF0000}, 30, 0)), {0, 0, 100, 4}, kCameraBars);
    EXPECT_EQ(part.str(), "no row shows the synthetic camera's bars in their order; the longest part of it in row 0: G 10-40 M 40-70 R 70-100");
    found << FindBars(Rows(EvenBars(kCameraBars.colours, 10, 0)), {0, 0, 80, 4}, kCameraBars);
    EXPECT_EQ(found.str(), "the synthetic camera's bars in row 0: W 0-10 Y 10-20 C 20-30 G 30-40 M 40-50 R 50-60 B 60-70 K 70-80");
}

} // namespace
