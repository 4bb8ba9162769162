// The courseware display on an X server: the fixture presentation converted by LibreOffice shows
// its first slide with "1/3", as a person sees it, and pages by a click and a key.
#include "classroom/courseware/testing/HostedDisplay.h"
#include "resources/ProgramResources.h"
#include "tests/courseware/CoursewareFixture.h"
#include "tests/ui/DisplayFixture.h"
#include "ui/core/Services.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace melno::test;
using melno::ui::Kit;

namespace {

class CoursewareDisplayTest : public DisplayTest {};

// Some pixel of the rectangle is white (the counter's text).
bool HasWhite(const std::function<std::uint32_t(int, int)>& pixel, const CRect& rect)
{
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x)
            if (pixel(x, y) == 0xFFFFFF)
                return true;
    return false;
}

TEST_F(CoursewareDisplayTest, ConvertedSlideShowsWithItsCounter)
{
    melno::resources::RegisterProgramResources();
    TempDir dir("courseware-display");
    OfficeSettings settings;
    settings.profileFolder = dir.Path() / "profile";
    settings.bound = 90s;
    SetOfficeSettings(settings);

    const CPoint origin(60, 40);
    HostedDisplay hosted(dir.Path() / "Course", {480, 360}, origin);
    ASSERT_TRUE(hosted.Create());
    melno::ui::ScriptedDialogProvider dialogs;
    melno::ui::DialogService::SetProvider(&dialogs);
    dialogs.AnswerFileDialog(FixturePresentation().wstring());
    ASSERT_TRUE(hosted.display.OpenPresentation());
    ASSERT_TRUE(Kit::RunUntil([&] { return !hosted.display.IsBusy(); }, 120s));
    melno::ui::DialogService::SetProvider(nullptr);
    ASSERT_EQ(hosted.display.CounterText(), L"1/3");

    const CPoint page = origin + CPoint(100, 100);
    ASSERT_TRUE(Kit::RunUntil([&] { return NearColour(ScreenPixel(page.x, page.y), kSlideColours[0]); }, 10s))
        << std::hex << ScreenPixel(page.x, page.y);
    // "1/3" in white between the arrows.
    CRect counter(hosted.display.m_previousArrow.m_rect.right, hosted.display.m_previousArrow.m_rect.top,
                  hosted.display.m_nextArrow.m_rect.left, hosted.display.m_previousArrow.m_rect.bottom);
    counter.OffsetRect(origin.x, origin.y);
    EXPECT_TRUE(HasWhite([&](int x, int y) { return ScreenPixel(x, y); }, counter));
    const char* binary = std::getenv("MELNO_BINARY_DIR");
    ASSERT_NE(binary, nullptr);
    const fs::path shot = fs::path(binary) / "courseware-display.ppm";
    EXPECT_TRUE(Screen().SaveScreenshot(shot)) << shot;

    // A click in the right half, then the left arrow key.
    ClickAt(origin + CPoint(400, 150));
    EXPECT_TRUE(Kit::RunUntil([&] { return NearColour(ScreenPixel(page.x, page.y), kSlideColours[1]); }, 10s));
    EXPECT_EQ(hosted.display.CounterText(), L"2/3");
    Screen().Key(0xFF53); // XK_Right
    EXPECT_TRUE(Kit::RunUntil([&] { return NearColour(ScreenPixel(page.x, page.y), kSlideColours[2]); }, 10s));
    EXPECT_EQ(hosted.display.CounterText(), L"3/3");
}

} // namespace
