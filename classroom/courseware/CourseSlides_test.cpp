// Listing, ordering and deleting the slide pictures; the courseware address.
#include "classroom/courseware/CourseSlides.h"
#include "classroom/courseware/CoursewareDownload.h"

#include "tests/support/Stack.h"
#include "ui/core/Gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using melno::test::TempDir;

namespace {

// Wide names become UTF-8 paths, the form ListSlideFiles reads back with FromUtf8, so the Chinese
// names survive the round trip.
fs::path Name(const std::wstring& name) { return melno::ui::ToUtf8(name); }

// Creates or truncates the file and writes the given bytes.
void Touch(const fs::path& path, const std::string& bytes = "x") { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::wstring> Names(const CourseSlides& slides)
{
    std::vector<std::wstring> names;
    for (const auto& slide : slides)
        names.push_back(slide->m_fileName);
    return names;
}

TEST(CourseSlides, ListsPicturesInSlideOrderAndDeletesOnlyThem)
{
    TempDir dir("slides");
    const fs::path course = dir.Path() / "Course";
    fs::create_directories(course / "sub");
    // Written out of order; sorting must give 1 to 12, with 10 to 12 after 9 because they are one
    // character longer.
    for (int slide : {10, 3, 1, 12, 7, 2, 11, 5, 9, 4, 8, 6})
        Touch(course / Name(L"幻灯片" + std::to_wstring(slide) + L".PNG"));
    // notes.txt has no picture extension; pic.JpEg, placed in a sub-folder, checks both
    // case-insensitive matching and the recursion.
    Touch(course / "notes.txt");
    Touch(course / "sub" / "pic.JpEg");
    // A link to a folder outside, and a link to a picture outside: neither followed nor deleted.
    fs::create_directories(dir.Path() / "outside");
    Touch(dir.Path() / "outside" / "keep.png");
    fs::create_directory_symlink(dir.Path() / "outside", course / "elsewhere");
    fs::create_symlink(dir.Path() / "outside" / "keep.png", course / "linked.png");
    // A link loop ends nothing.
    fs::create_directory_symlink(course, course / "sub" / "loop");

    const CourseSlides slides = ListSlideFiles(course);
    // "pic.JpEg" is as long as the one-digit slides and reads as number 0 (nothing before its dot).
    std::vector<std::wstring> expected = {L"pic.JpEg"};
    for (int slide = 1; slide <= 12; ++slide)
        expected.push_back(L"幻灯片" + std::to_wstring(slide) + L".PNG");
    EXPECT_EQ(Names(slides), expected);
    ASSERT_EQ(slides.size(), 13u);
    // Index 1, because pic.JpEg takes index 0.
    EXPECT_EQ(slides[1]->m_fileTitle, L"幻灯片1");
    EXPECT_EQ(slides[1]->m_path, melno::ui::FromUtf8((course / Name(L"幻灯片1.PNG")).string()));

    // Afterwards nothing is listed, while the text file, the picture outside and the link itself
    // remain, none of them having been listed.
    DeleteSlideFiles(slides);
    EXPECT_TRUE(ListSlideFiles(course).empty());
    EXPECT_TRUE(fs::exists(course / "notes.txt"));
    EXPECT_TRUE(fs::exists(dir.Path() / "outside" / "keep.png"));
    EXPECT_TRUE(fs::is_symlink(course / "linked.png"));
}

TEST(CourseSlides, NamesWithoutNumberHaveOneFixedOrder)
{
    // Lengths are 2, 2, 4, 5, 5, 8, 8, 8 and 9. ab, xy, abcd, cover and notes have no number,
    // being too short or having no dot after the third character, and order by name within their
    // length. 幻灯片x.PNG reads 0 and so comes before 1 and 2.
    const std::vector<std::wstring> expected = {L"ab",          L"xy",          L"abcd",        L"cover",
                                                L"notes",       L"幻灯片x.PNG", L"幻灯片1.PNG", L"幻灯片2.PNG",
                                                L"幻灯片10.PNG"};
    std::vector<std::wstring> names = expected;
    std::reverse(names.begin(), names.end());
    for (int round = 0; round < 9; ++round) {
        // Rotating nine names by two each round gives nine distinct starting orders, and each must
        // sort to the same result.
        std::rotate(names.begin(), names.begin() + 2, names.end());
        std::vector<std::wstring> sorted = names;
        std::stable_sort(sorted.begin(), sorted.end(), CompareSlideNames);
        EXPECT_EQ(sorted, expected) << round;
    }
    // No pair may compare less in both directions, the asymmetry a strict weak ordering needs.
    for (const auto& a : expected)
        for (const auto& b : expected)
            EXPECT_FALSE(CompareSlideNames(a, b) && CompareSlideNames(b, a));
    EXPECT_EQ(SlideNumberOf(L"幻灯片12.PNG"), 12);
    EXPECT_EQ(SlideNumberOf(L"abcd"), std::nullopt);
    EXPECT_EQ(SlideNumberOf(L"ab.c"), std::nullopt);
}

TEST(CourseSlides, PictureThatDoesNotLoadStaysAsAnEmptyPage)
{
    TempDir dir("slides");
    // A PNG name holding non-picture bytes is listed by its extension, fails to load and stays in
    // the list as a null image.
    Touch(dir.Path() / Name(L"幻灯片1.PNG"), "not a picture");
    const CourseSlides slides = LoadSlideList(dir.Path());
    ASSERT_EQ(slides.size(), 1u);
    EXPECT_TRUE(slides[0]->IsNull());
}

TEST(CoursewareAddress, OnlyHttpAddressesOfAPlainFileName)
{
    struct Case {
        const char* address;
        bool taken;
        const char* host;
        int port;
        const char* path;
        const char* name;
    };
    // Accepted: http with a host, a port that defaults to 80, and a path ending in a file name.
    // Refused here: an empty or dot name, a backslash path with .., a port out of range or empty,
    // user information, other schemes, and no path.
    const Case cases[] = {
        {"http://127.0.0.1:8080/files/deck.pptx", true, "127.0.0.1", 8080, "/files/deck.pptx", "deck.pptx"},
        {"http://example.test/课件.ppt", true, "example.test", 80, "/课件.ppt", "课件.ppt"},
        {"http://127.0.0.1:8080/files/", false},
        {"http://127.0.0.1:8080/files/..", false},
        {"http://127.0.0.1:8080/.", false},
        {"http://127.0.0.1:8080/a\\..\\b.ppt", false},
        {"http://127.0.0.1:99999/deck.ppt", false},
        {"http://127.0.0.1:/deck.ppt", false},
        {"http://user@127.0.0.1/deck.ppt", false},
        {"https://127.0.0.1/deck.ppt", false},
        {"file:///etc/passwd", false},
        {"http://127.0.0.1", false},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseCoursewareAddress(c.address);
        // The ASSERT stops at the first wrong acceptance and names the address; only accepted
        // addresses have parts to compare.
        ASSERT_EQ(parsed.has_value(), c.taken) << c.address;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->host, c.host);
        EXPECT_EQ(parsed->port, c.port);
        EXPECT_EQ(parsed->path, c.path);
        EXPECT_EQ(parsed->fileName, c.name);
    }
}

} // namespace
