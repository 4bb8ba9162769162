// The courseware display hosted in a plain window, headless, converting through a stand-in office
// program: the counter, paging by command, click, wheel and keys, the busy state, the failures and
// their boxes, and the open dialog.
#include "classroom/courseware/TCourseDisplayDialog.h"

#include "av/office/TBroltPPt.h"
#include "av/office/testing/OfficeStandIn.h"
#include "classroom/courseware/testing/HostedDisplay.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "tests/support/Stack.h"
#include "ui/core/Controls.h"
#include "ui/core/Services.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace melno::test;
using melno::ui::Kit;
using melno::ui::MouseAction;
using melno::ui::MouseButton;

namespace {

const CSize kSize(640, 480);
constexpr std::uint32_t kRed = 0xD02020, kGreen = 0x20A040, kBlue = 0x2040D0;

fs::path Name(const std::wstring& name) { return melno::ui::ToUtf8(name); }

// A stand-in office program that hands out `pdf` as its conversion.
StandInOffice Converting(const fs::path& pdf)
{
    StandInOffice office;
    office.pdf = pdf;
    return office;
}

class CoursewareDisplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { melno::resources::RegisterProgramResources(); }

    void SetUp() override
    {
        melno::ui::DialogService::SetProvider(&m_dialogs);
        WriteColourPdf(m_dir.Path() / "three.pdf", {kRed, kGreen, kBlue});
        std::ofstream(m_dir.Path() / "deck.pptx") << "presentation";
        m_settings.profileFolder = m_dir.Path() / "profile";
        m_settings.bound = 10s;
        UseOffice(Converting(m_dir.Path() / "three.pdf"));
        ASSERT_TRUE(m_hosted.Create());
    }
    void TearDown() override { melno::ui::DialogService::SetProvider(nullptr); }

    void UseOffice(StandInOffice office)
    {
        WriteStandInOffice(m_dir.Path() / "office", office);
        m_settings.program = (m_dir.Path() / "office").string();
        UseSettings();
    }
    void UseSettings()
    {
        OfficeSettings settings = m_settings;
        m_hosted.display.SetOfficeFactory([settings] { return std::make_unique<TBroltPPt>(settings); });
    }

    // Opens deck.pptx through the file dialog and waits for the conversion's end.
    void Convert()
    {
        m_dialogs.AnswerFileDialog((m_dir.Path() / "deck.pptx").wstring());
        ASSERT_TRUE(Display().OpenPresentation());
        EXPECT_TRUE(Display().IsBusy());
        ASSERT_TRUE(Kit::RunUntil([&] { return !Display().IsBusy(); }, 15s));
        Kit::ProcessPendingMessages();
    }

    TCourseDisplayDialog& Display() { return m_hosted.display; }
    HWND Top() { return m_hosted.host.m_hWnd; }
    std::uint32_t Pixel(int x, int y) { return Kit::PixelAt(Top(), x, y) & 0xFFFFFF; }
    void Click(CPoint at)
    {
        Kit::InjectMouse(Top(), {MouseAction::Press, MouseButton::Left, at});
        Kit::InjectMouse(Top(), {MouseAction::Release, MouseButton::Left, at});
    }
    void Key(UINT key)
    {
        Kit::InjectKey(Top(), key, true);
        Kit::InjectKey(Top(), key, false);
    }
    std::vector<std::wstring> BoxTexts()
    {
        std::vector<std::wstring> texts;
        for (const auto& box : m_dialogs.MessageBoxes())
            texts.push_back(box.text);
        return texts;
    }

    TempDir m_dir{"courseware"};
    melno::ui::ScriptedDialogProvider m_dialogs;
    OfficeSettings m_settings;
    HostedDisplay m_hosted{m_dir.Path() / "Course", kSize};
};

TEST_F(CoursewareDisplayTest, HostedChildWithHiddenControlsAndAnEmptyPage)
{
    EXPECT_EQ(::GetParent(Display().m_hWnd), Top());
    EXPECT_TRUE(Display().GetStyle() & WS_CHILD);
    for (UINT id : {melno::resources::IDC_COURSE_PREVIOUS, melno::resources::IDC_COURSE_NEXT,
                    melno::resources::IDC_COURSE_COUNTER}) {
        ASSERT_NE(Display().GetDlgItem(id), nullptr) << id;
        EXPECT_FALSE(Display().GetDlgItem(id)->IsWindowVisible()) << id;
    }
    // d = (640 - 214) / 2 = 213; the controls lie 82 to 50 pixels above the bottom.
    EXPECT_EQ(Display().m_previousArrow.m_rect, CRect(213, 398, 245, 430));
    EXPECT_EQ(Display().m_nextArrow.m_rect, CRect(395, 398, 427, 430));
    EXPECT_FALSE(Display().m_previousArrow.m_normal.IsNull());

    EXPECT_EQ(Display().CounterText(), L"0/0");
    Display().ShowNextPage();
    Display().ShowPreviousPage();
    EXPECT_EQ(Display().CurrentPage(), 0);
    Kit::PaintAll();
    EXPECT_EQ(Pixel(100, 100), 0x223A64u); // the empty page, COLORREF 0x643A22
}

TEST_F(CoursewareDisplayTest, ConvertedSlidesPageByCommandClickWheelAndKeys)
{
    // Pictures of an earlier presentation go; other files stay.
    fs::create_directories(m_dir.Path() / "Course");
    std::ofstream(m_dir.Path() / "Course" / Name(L"幻灯片7.PNG")) << "old";
    std::ofstream(m_dir.Path() / "Course" / "notes.txt") << "kept";

    Convert();
    EXPECT_EQ(Display().SlideCount(), 3);
    EXPECT_EQ(Display().CounterText(), L"1/3");
    EXPECT_EQ(m_hosted.toolBar.readyMessages, 1);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_FALSE(fs::exists(m_dir.Path() / "Course" / Name(L"幻灯片7.PNG")));
    EXPECT_TRUE(fs::exists(m_dir.Path() / "Course" / "notes.txt"));
    Kit::PaintAll();
    EXPECT_EQ(Pixel(100, 100), kRed);

    HWND next = Display().GetDlgItem(melno::resources::IDC_COURSE_NEXT)->m_hWnd;
    HWND previous = Display().GetDlgItem(melno::resources::IDC_COURSE_PREVIOUS)->m_hWnd;
    struct Step {
        const char* what;
        std::function<void()> act;
        int page;
    };
    auto wheel = [&](int delta, UINT keys) {
        Kit::InjectMouse(Top(), {MouseAction::Wheel, MouseButton::Left, {300, 200}, delta, keys});
    };
    const Step steps[] = {
        {"next command", [&] { Display().SendMessage(WM_COMMAND, MAKEWPARAM(1068, BN_CLICKED), LPARAM(next)); }, 1},
        {"previous command",
         [&] { Display().SendMessage(WM_COMMAND, MAKEWPARAM(1081, BN_CLICKED), LPARAM(previous)); }, 0},
        {"previous on the first page", [&] { Display().ShowPreviousPage(); }, 0},
        {"click in the right half", [&] { Click({500, 100}); }, 1},
        {"click in the left half", [&] { Click({100, 100}); }, 0},
        {"click on the next arrow", [&] { Click({410, 410}); }, 1},
        {"wheel backward", [&] { wheel(-WHEEL_DELTA, 0); }, 2},
        {"next on the last page", [&] { Display().ShowNextPage(); }, 2},
        {"wheel backward with Ctrl", [&] { wheel(-WHEEL_DELTA, MK_CONTROL); }, 1},
        {"wheel forward", [&] { wheel(WHEEL_DELTA, 0); }, 0},
        {"right key", [&] { Key(VK_RIGHT); }, 1},
        {"down key", [&] { Key(VK_DOWN); }, 2},
        {"left key", [&] { Key(VK_LEFT); }, 1},
        {"up key", [&] { Key(VK_UP); }, 0},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(Display().CurrentPage(), step.page) << step.what;
    }
    EXPECT_EQ(Display().CounterText(), L"1/3");

    // A focused child of the display: the arrow keys still page, once a press.
    CButton child;
    ASSERT_TRUE(child.Create(L"child", WS_CHILD | WS_VISIBLE, CRect(0, 0, 40, 20), &Display(), 4000));
    child.SetFocus();
    Key(VK_RIGHT);
    EXPECT_EQ(Display().CurrentPage(), 1);
    Key(VK_LEFT);
    EXPECT_EQ(Display().CurrentPage(), 0);
    // Enter leaves the embedded display alone.
    Key(VK_RETURN);
    EXPECT_TRUE(::IsWindow(Display().m_hWnd));

    Display().ShowNextPage();
    Kit::PaintAll();
    EXPECT_EQ(Pixel(100, 100), kGreen);
    EXPECT_EQ(Display().CounterText(), L"2/3");
}

TEST_F(CoursewareDisplayTest, WhileBusyOnlyTheKeysPageAndASecondPresentationIsRefused)
{
    Convert();
    ASSERT_EQ(Display().SlideCount(), 3);

    // The next converter waits for a release and then writes nothing.
    StandInOffice waiting;
    waiting.releaseFile = m_dir.Path() / "release";
    UseOffice(waiting);
    m_dialogs.AnswerFileDialog((m_dir.Path() / "deck.pptx").wstring());
    ASSERT_TRUE(Display().OpenPresentation());
    ASSERT_TRUE(Display().IsBusy());
    // Before the worker's empty list arrives the old slides are still there to page.
    Click({500, 100});
    Kit::InjectMouse(Top(), {MouseAction::Wheel, MouseButton::Left, {300, 200}, -WHEEL_DELTA, 0});
    EXPECT_EQ(Display().CurrentPage(), 0);
    Key(VK_RIGHT);
    EXPECT_EQ(Display().CurrentPage(), 1);

    EXPECT_FALSE(Display().OpenPresentation());
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"正在打开PPT！！！"});
    EXPECT_EQ(m_dialogs.FileDialogs().size(), 2u);

    std::ofstream(m_dir.Path() / "release") << "go";
    ASSERT_TRUE(Kit::RunUntil([&] { return !Display().IsBusy(); }, 15s));
    EXPECT_EQ(BoxTexts().back(), L"PPT打开失败，请选择正确的文件或者文件异常!");
    EXPECT_EQ(Display().CounterText(), L"0/0");
    EXPECT_EQ(m_hosted.toolBar.readyMessages, 1);
}

TEST_F(CoursewareDisplayTest, FailuresShowTheirBoxAndLeaveNoSlides)
{
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::wstring box;
    };
    const Case cases[] = {
        {"no office program",
         [&] {
             m_settings.program = "melno-no-such-office";
             UseSettings();
         },
         L"请安装OFFICE(完整版本)或者 最新的WPS"},
        {"a file the office program cannot read", [&] { UseOffice({}); }, L"PPT打开失败，请选择正确的文件或者文件异常!"},
        {"a converter that never ends",
         [&] {
             WriteEndlessOffice(m_dir.Path() / "office", m_dir.Path() / "pid");
             m_settings.program = (m_dir.Path() / "office").string();
             m_settings.bound = 500ms;
             UseSettings();
         },
         L"PPT转换失败！请确认PPT是否被另外进程打开或者文件异常(推荐重启)！！！"},
    };
    for (const Case& c : cases) {
        UseOffice(Converting(m_dir.Path() / "three.pdf"));
        Convert();
        ASSERT_EQ(Display().SlideCount(), 3) << c.what;
        c.prepare();
        const std::size_t boxes = m_dialogs.MessageBoxes().size();
        Convert();
        ASSERT_EQ(m_dialogs.MessageBoxes().size(), boxes + 1) << c.what;
        EXPECT_EQ(BoxTexts().back(), c.box) << c.what;
        EXPECT_EQ(Display().CounterText(), L"0/0") << c.what;
        EXPECT_TRUE(ListSlideFiles(Display().m_slideFolder).empty()) << c.what;
        m_settings.bound = 10s;
    }
    EXPECT_EQ(m_hosted.toolBar.readyMessages, 3);
}

TEST_F(CoursewareDisplayTest, APresentationPastItsPageBoundShowsItsFirstPagesAndSaysSo)
{
    m_settings.maxPages = 2;
    UseSettings();
    Convert();
    EXPECT_EQ(Display().SlideCount(), 2);
    EXPECT_EQ(Display().CounterText(), L"1/2");
    EXPECT_EQ(m_hosted.toolBar.readyMessages, 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"PPT页数过多，只显示前2页"});
    Kit::PaintAll();
    EXPECT_EQ(Pixel(100, 100), kRed);
}

TEST_F(CoursewareDisplayTest, OpenDialogAsksForPresentationsAndCancellingStartsNothing)
{
    m_dialogs.AnswerFileDialog(std::nullopt);
    EXPECT_FALSE(Display().OpenPresentation());
    EXPECT_FALSE(Display().IsBusy());
    const auto dialogs = m_dialogs.FileDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, melno::ui::FileDialogKind::Open);
    using Filter = std::pair<std::wstring, std::wstring>;
    EXPECT_EQ(dialogs[0].filters, std::vector<Filter>{Filter(L"PowerPoint Files (*.ppt;*pptx)", L"*.ppt;*.pptx")});
    Kit::ProcessPendingMessages();
    EXPECT_FALSE(fs::exists(m_dir.Path() / "Course"));
    EXPECT_TRUE(m_dialogs.MessageBoxes().empty());
}

TEST_F(CoursewareDisplayTest, PointerAtTheBottomEdgeAsksForTheToolBar)
{
    int asked = 0;
    Display().SetShowToolBarHandler([&] { ++asked; });
    Kit::InjectMouse(Top(), {MouseAction::Move, MouseButton::Left, {300, kSize.cy - 6}});
    EXPECT_EQ(asked, 0);
    Kit::InjectMouse(Top(), {MouseAction::Move, MouseButton::Left, {300, kSize.cy - 5}});
    EXPECT_EQ(asked, 1);
}

} // namespace
