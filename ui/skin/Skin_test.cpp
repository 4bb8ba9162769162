// The skin layer headless: the player's three skins and their geometry, per-state pictures,
// notifications from clicks and drags, hosted child windows, clipped painting, self-deleting
// windows and the zip read in memory.
#include "ui/core/Kit.h"
#include "ui/core/KitTestSupport.h"
#include "ui/core/Pictures.h"
#include "ui/skin/WindowImplBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace melno::skin;
using namespace melno::ui;
using melno::ui::test::Argb;

namespace {

constexpr const char* kModule = "SkinTest";
// The resource ID under which SetUp registers the test zip and which TestWindow::GetResourceID
// returns; the two must agree for Create to find the skin.
constexpr UINT kZipId = 131;

// Reads a whole file as raw bytes; a file that cannot be opened gives an empty vector, not an
// error, and SkinArchive::Open refuses empty input.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A skinned window over one of the test zip's layouts: custom classes become plain sliders and
// window hosts; notifications are recorded.
class TestWindow : public WindowImplBase {
public:
    explicit TestWindow(std::wstring skin) : m_skin(std::move(skin)) {}
    std::wstring GetWindowClassName() const override { return L"SkinTestWindow"; }
    std::wstring GetSkinFile() const override { return m_skin; }
    UINT GetResourceID() const override { return kZipId; }
    // Maps the layout's custom class names to built-in controls and returns nullptr for any other
    // name. "SliderEx" goes through makeSlider when one is set, so a test can put its own slider
    // subclass into the layout.
    CControlUI* CreateControl(const std::wstring& name) override
    {
        if (name == L"SliderEx")
            return makeSlider ? makeSlider() : new CSliderUI();
        if (name == L"WndMediaDisplay" || name == L"WndPlayBar")
            return new CWindowHostUI();
        return nullptr;
    }
    // Records each notification as "type:name", with an empty name when there is no sender, then
    // passes it to the base class so its own handling still runs; the maximise and close tests
    // depend on that.
    void Notify(TNotifyUI& msg) override
    {
        notes.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L""));
        WindowImplBase::Notify(msg);
    }
    // Read only when CreateControl is asked for a "SliderEx", so it must be set before Create, as
    // the paint-hook test does.
    std::function<CSliderUI*()> makeSlider;
    std::vector<std::wstring> notes;

private:
    std::wstring m_skin;
};

class SkinTest : public ::testing::Test {
protected:
    // Each test gets a fresh resource module with the zip from MELNO_TEST_SKIN_ZIP registered in
    // it, so skins load from memory rather than from files.
    void SetUp() override
    {
        m_module = std::make_unique<ScopedResourceModule>(kModule);
        RegisterResource(kZipResourceType, kZipId, ReadAll(MELNO_TEST_SKIN_ZIP));
    }
    // The module goes first, then pending messages are pumped so nothing queued by one test's
    // windows runs during the next.
    void TearDown() override
    {
        m_module.reset();
        Kit::ProcessPendingMessages();
    }
    // A missing name fails the check without aborting, printing the name as UTF-8, and gives an
    // empty rectangle so the caller's comparison fails rather than dereferencing null.
    static CRect Pos(const WindowImplBase& w, const wchar_t* name)
    {
        CControlUI* c = w.FindControl(name);
        EXPECT_NE(c, nullptr) << ToUtf8(name);
        return c ? c->GetPos() : CRect();
    }
    // Integer midpoint, rounded down: for (0,0,35,24) this gives (17,12).
    static CPoint Centre(const CRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // The move comes first so the control is hot before the press, as a real pointer would make
    // it; pumping at the end lets the resulting notifications and system commands run before the
    // caller checks them.
    static void Click(HWND top, CPoint p)
    {
        Kit::InjectMouse(top, {MouseAction::Move, MouseButton::Left, p});
        Kit::InjectMouse(top, {MouseAction::Press, MouseButton::Left, p});
        Kit::InjectMouse(top, {MouseAction::Release, MouseButton::Left, p});
        Kit::ProcessPendingMessages();
    }
    std::unique_ptr<ScopedResourceModule> m_module;
};

TEST_F(SkinTest, ThePlayerSkinsLoadWithTheirGeometry)
{
    TestWindow player(L"MediaDlg.xml");
    // WS_CAPTION is requested here only to check below that the window drops it.
    ASSERT_TRUE(player.Create(nullptr, L"player", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0));
    CRect rect;
    player.GetWindowRect(&rect);
    EXPECT_EQ(rect.Size(), CSize(684, 477));
    EXPECT_FALSE(player.GetStyle() & WS_CAPTION) << "the skin draws the caption";
    MINMAXINFO info = Kit::MinMaxInfo(player.m_hWnd);
    EXPECT_EQ(info.ptMinTrackSize.x, 684);
    EXPECT_EQ(info.ptMinTrackSize.y, 477);
    // Only the bottom, 42, is set; it matches ConCaption's height and the top of LayoutClient.
    EXPECT_EQ(player.GetCaptionRect(), CRect(0, 0, 0, 42));
    // The vertical layout gives the caption 42 rows and the play bar 62; LayoutClient takes the
    // rest: 477 - 42 - 62 = 373 rows, from 42 to 415.
    EXPECT_EQ(Pos(player, L"ConCaption"), CRect(0, 0, 684, 42));
    EXPECT_EQ(Pos(player, L"PlayBar"), CRect(0, 415, 684, 477));
    EXPECT_EQ(Pos(player, L"LayoutClient"), CRect(0, 42, 684, 415));
    EXPECT_FALSE(player.FindControl(L"restorebtn")->IsVisible());
    // Creation sends exactly one notification, "windowinit", from the root ConAll.
    EXPECT_EQ(player.notes, std::vector<std::wstring>{L"windowinit:ConAll"});
    // Caption colour #FF4C70B1 and the video area's #FF283141, as painted.
    Kit::PaintAll();
    EXPECT_EQ(Kit::PixelAt(player.m_hWnd, 200, 20), Argb(RGB(0x4C, 0x70, 0xB1)));
    EXPECT_EQ(Kit::PixelAt(player.m_hWnd, 200, 200), Argb(RGB(0x28, 0x31, 0x41)));

    TestWindow bar(L"PlayBarSkin.xml");
    ASSERT_TRUE(bar.Create(nullptr, L"bar", WS_POPUP, 0));
    bar.GetWindowRect(&rect);
    EXPECT_EQ(rect.Size(), CSize(734, 62));
    EXPECT_EQ(Pos(bar, L"SliderPlay"), CRect(0, 0, 734, 20));
    EXPECT_EQ(Pos(bar, L"RowButtons"), CRect(0, 20, 734, 62));
    // SliderVoice's value and thumb come from the skin, while SliderPlay keeps CSliderUI's default
    // 10x10 thumb.
    EXPECT_EQ(bar.Find<CSliderUI>(L"SliderVoice")->GetValue(), 50);
    EXPECT_EQ(bar.Find<CSliderUI>(L"SliderVoice")->GetThumbSize(), CSize(16, 18));
    EXPECT_EQ(bar.Find<CSliderUI>(L"SliderPlay")->GetThumbSize(), CSize(10, 10));
    EXPECT_FALSE(bar.FindControl(L"BtnFull")->IsEnabled());
    EXPECT_FALSE(bar.FindControl(L"BtnPause")->IsVisible());
    EXPECT_EQ(bar.FindControl(L"PlayBtn")->GetToolTip(), L"播放");
    // The time text sits after the separator; the right-hand buttons end at the bar's right edge.
    EXPECT_GT(Pos(bar, L"TextUIMovieTime").left, Pos(bar, L"StopBtn").right);
    // BtnFull ends 10 pixels short of the bar's 734-pixel width, at 724.
    EXPECT_EQ(Pos(bar, L"BtnFull").right, 734 - 10);

    TestWindow popup(L"mediaselect.xml");
    ASSERT_TRUE(popup.Create(nullptr, L"popup", WS_POPUP, 0));
    popup.GetWindowRect(&rect);
    EXPECT_EQ(rect.Size(), CSize(35, 76));
    // Each button is 24 rows high, and the second starts at 23, overlapping the first by one row;
    // the third ends at 71, five rows above the window's bottom at 76.
    EXPECT_EQ(Pos(popup, L"BtnSuperDistinct"), CRect(0, 0, 35, 24));
    EXPECT_EQ(Pos(popup, L"BtnHigerDistinct"), CRect(0, 23, 35, 47));
    EXPECT_EQ(Pos(popup, L"BtnStandardDistinct"), CRect(0, 47, 35, 71));
    EXPECT_FALSE(popup.FindControl(L"BtnSuperDistinct")->IsEnabled());
    EXPECT_FALSE(popup.FindControl(L"BtnHigerDistinct")->IsEnabled());
    EXPECT_TRUE(popup.FindControl(L"BtnStandardDistinct")->IsEnabled());
}

TEST_F(SkinTest, AButtonsStatePicturesComeFromTheirSourceRectangles)
{
    TestWindow bar(L"PlayBarSkin.xml");
    ASSERT_TRUE(bar.Create(nullptr, L"bar", WS_POPUP | WS_VISIBLE, 0));
    auto* format = bar.Find<CButtonUI>(L"BtnFormat");
    ASSERT_NE(format, nullptr);
    auto picture = bar.GetImage("cd.png");
    ASSERT_TRUE(picture && picture->GetBPP() == 32);
    // A point on the badge's opaque outline, in each state's cell at x 0, 38 and 76.
    const CPoint inCell(2, 15);
    // Reads the 32-bit picture's bytes as blue, green, red, alpha and builds 0xFFRRGGBB; the
    // opacity check makes sure no blending can make the painted pixel differ from the source
    // pixel.
    auto expected = [&](int sourceX) {
        auto* p = static_cast<const std::uint8_t*>(picture->GetPixelAddress(sourceX + inCell.x, inCell.y));
        EXPECT_EQ(p[3], 255);
        return 0xFF000000u | (p[2] << 16) | (p[1] << 8) | p[0];
    };
    const CRect r = format->GetPos();
    const CPoint at(r.left + inCell.x, r.top + inCell.y);
    Kit::PaintAll();
    EXPECT_EQ(Kit::PixelAt(bar.m_hWnd, at.x, at.y), expected(0)) << "normal";
    // A move alone makes the button hot; the press that follows switches it to its pushed cell.
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Move, MouseButton::Left, Centre(r)});
    Kit::PaintAll();
    EXPECT_TRUE(format->IsHot());
    EXPECT_EQ(Kit::PixelAt(bar.m_hWnd, at.x, at.y), expected(38)) << "hot";
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Press, MouseButton::Left, Centre(r)});
    Kit::PaintAll();
    EXPECT_EQ(Kit::PixelAt(bar.m_hWnd, at.x, at.y), expected(76)) << "pushed";
    // Without these checks, equal cells would let a button stuck in one state pass.
    EXPECT_NE(expected(0), expected(38));
    EXPECT_NE(expected(38), expected(76));
    // Released so that no press is left held when the window is destroyed.
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Release, MouseButton::Left, Centre(r)});
}

TEST_F(SkinTest, ClicksAndSliderDragsComeBackAsNotificationsWithTheControlsName)
{
    TestWindow bar(L"PlayBarSkin.xml");
    ASSERT_TRUE(bar.Create(nullptr, L"bar", WS_POPUP | WS_VISIBLE, 0));
    bar.notes.clear();
    Click(bar.m_hWnd, Centre(Pos(bar, L"PlayBtn")));
    // BtnFull is disabled by the skin, as the first test checks, so this click produces no
    // notification.
    Click(bar.m_hWnd, Centre(Pos(bar, L"BtnFull"))); // disabled: nothing
    // A press that leaves the button before its release is no click.
    CRect stop = Pos(bar, L"StopBtn");
    // Pressed on StopBtn, then moved 40 pixels to its left and released there, so the release is
    // not over the button.
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Press, MouseButton::Left, Centre(stop)});
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Move, MouseButton::Left, {stop.left - 40, stop.top}});
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Release, MouseButton::Left, {stop.left - 40, stop.top}});
    EXPECT_EQ(bar.notes, std::vector<std::wstring>{L"click:PlayBtn"});

    // Drag the volume thumb to the far right: the maximum, told once on release.
    auto* voice = bar.Find<CSliderUI>(L"SliderVoice");
    CRect thumb = voice->GetThumbRect();
    bar.notes.clear();
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Press, MouseButton::Left, Centre(thumb)});
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Move, MouseButton::Left, {voice->GetPos().right + 30, thumb.top}});
    EXPECT_EQ(voice->GetValue(), 100);
    EXPECT_TRUE(bar.notes.empty());
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Release, MouseButton::Left, {voice->GetPos().right + 30, thumb.top}});
    EXPECT_EQ(bar.notes, std::vector<std::wstring>{L"valuechanged:SliderVoice"});
    EXPECT_EQ(voice->GetValue(), 100);
}

TEST_F(SkinTest, RestingOverAButtonShowsItsTooltipAtThePointer)
{
    TestWindow bar(L"PlayBarSkin.xml");
    ASSERT_TRUE(bar.Create(nullptr, L"bar", WS_POPUP | WS_VISIBLE, 0));
    // A known window origin at (100,200) lets the tooltip's screen position be compared with the
    // pointer's client point.
    bar.MoveWindow(100, 200, 734, 62);
    const CPoint at = Centre(Pos(bar, L"StopBtn"));
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Move, MouseButton::Left, at});
    auto tipShowing = [] {
        for (HWND top : Kit::TopLevelWindows())
            if (IsWindowVisible(top) && Kit::Text(top) == L"停止")
                return top;
        return HWND(nullptr);
    };
    // The tooltip appears only after the pointer rests, so the window is polled for up to five
    // seconds.
    ASSERT_TRUE(Kit::RunUntil([&] { return tipShowing() != nullptr; }, std::chrono::seconds(5)));
    CRect tip;
    ::GetWindowRect(tipShowing(), &tip);
    // The tip sits at or beyond the pointer's screen position, which is the window origin plus the
    // client point.
    EXPECT_GE(tip.left, 100 + at.x);
    EXPECT_GE(tip.top, 200 + at.y);
    // Leaving the button hides it.
    Kit::InjectMouse(bar.m_hWnd, {MouseAction::Move, MouseButton::Left, {400, 40}});
    EXPECT_EQ(tipShowing(), nullptr);
}

// With an 80-pixel slider and a 16-pixel thumb, x runs over 64 pixels from left+8. For example,
// left+9 gives 1/64 of 100, which rounds down to 1; left+40 gives 32/64, so 50; right-8 is
// left+72, so 100.
TEST_F(SkinTest, SliderValueFromAPoint)
{
    TestWindow bar(L"PlayBarSkin.xml");
    ASSERT_TRUE(bar.Create(nullptr, L"bar", WS_POPUP, 0));
    auto* voice = bar.Find<CSliderUI>(L"SliderVoice"); // 80 wide, thumb 16: half 8, travel 64
    const CRect r = voice->GetPos();
    struct Case {
        int x;
        int min, max;
        int expected;
    } cases[] = {
        {int(r.left), 0, 100, 0},      {int(r.left) + 8, 0, 100, 0},   {int(r.left) + 9, 0, 100, 1},
        {int(r.left) + 40, 0, 100, 50}, {int(r.right) - 8, 0, 100, 100}, {int(r.right) + 50, 0, 100, 100},
        {int(r.left) + 40, 7, 7, 7}, // a zero span gives the minimum
        {int(r.left) + 40, 0, 3'723'000, 1'861'500},
    };
    for (const auto& c : cases) {
        // The minimum is set before the maximum; the 7..7 case then leaves a zero span.
        voice->SetMinValue(c.min);
        voice->SetMaxValue(c.max);
        EXPECT_EQ(voice->ValueFromPoint({c.x, r.top}), c.expected) << c.x << " " << c.max;
    }
}

TEST_F(SkinTest, AHostedChildWindowFollowsItsControl)
{
    TestWindow player(L"MediaDlg.xml");
    ASSERT_TRUE(player.Create(nullptr, L"player", WS_POPUP | WS_VISIBLE, 0));
    CWnd child;
    // The child is created hidden and 1x1, so the rectangle and visibility checked below can only
    // come from SetHostedWindow.
    ASSERT_TRUE(child.Create(L"", WS_CHILD, CRect(0, 0, 1, 1), &player, 7));
    auto* host = player.Find<CWindowHostUI>(L"LayoutClient");
    ASSERT_NE(host, nullptr);
    host->SetHostedWindow(child.m_hWnd);
    EXPECT_EQ(Kit::RectInTopLevel(child.m_hWnd), CRect(0, 42, 684, 415));
    EXPECT_TRUE(child.IsWindowVisible());
    player.SetWindowPos(nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    // At 800x600 the caption keeps 42 rows and the bar 62, so the host spans 42 to 600 - 62 = 538.
    EXPECT_EQ(Kit::RectInTopLevel(child.m_hWnd), CRect(0, 42, 800, 538));
    // Hiding the bar's row gives its room to the video area.
    player.FindControl(L"PlayBar")->SetVisible(false);
    // With PlayBar hidden the vertical layout gives its 62 rows to LayoutClient, which now reaches
    // the bottom at 600.
    EXPECT_EQ(Kit::RectInTopLevel(child.m_hWnd), CRect(0, 42, 800, 600));
    host->SetVisible(false);
    EXPECT_FALSE(child.IsWindowVisible());
    host->SetVisible(true);
    EXPECT_TRUE(child.IsWindowVisible());
    // Hidden with its container.
    player.FindControl(L"ConVideo")->SetVisible(false);
    EXPECT_FALSE(child.IsWindowVisible());
    player.FindControl(L"ConVideo")->SetVisible(true);
    EXPECT_TRUE(child.IsWindowVisible());
}

// A slider whose status painting fills far more than its rectangle.
class GreedySlider : public CSliderUI {
public:
    void PaintStatusImage(CDC& dc) override
    {
        // Fills far beyond any control before the normal slider painting, so any paint outside the
        // clip would show as magenta.
        dc.FillSolidRect(CRect(-1000, -1000, 3000, 3000), RGB(255, 0, 255));
        CSliderUI::PaintStatusImage(dc);
    }
};

TEST_F(SkinTest, APaintHookChangesNoPixelOutsideItsControl)
{
    TestWindow bar(L"PlayBarSkin.xml");
    bar.makeSlider = [] { return new GreedySlider(); };
    ASSERT_TRUE(bar.Create(nullptr, L"bar", WS_POPUP | WS_VISIBLE, 0));
    Kit::PaintAll();
    const CRect slider = Pos(bar, L"SliderPlay");
    EXPECT_EQ(Kit::PixelAt(bar.m_hWnd, slider.left + 3, slider.top + 1), Argb(RGB(255, 0, 255)));
    // Points just under the slider, in the bar's middle and at its bottom-right corner must keep
    // the bar's background; the alpha is masked off.
    for (CPoint p : {CPoint(3, slider.bottom), CPoint(400, 40), CPoint(733, 61)})
        EXPECT_EQ(Kit::PixelAt(bar.m_hWnd, p.x, p.y) & 0xFFFFFF, 0xDEE2E7u) << p.x << "," << p.y;
}

TEST_F(SkinTest, ACaptionPressDragsTheWindowAndACaptionButtonDoesNot)
{
    TestWindow player(L"MediaDlg.xml");
    ASSERT_TRUE(player.Create(nullptr, L"player", WS_POPUP | WS_VISIBLE, 0));
    player.MoveWindow(100, 100, 684, 477);
    // (300,20) lies inside the 42-row caption; a move of (40,30) should carry the window from
    // (100,100) to (140,130).
    Kit::InjectMouse(player.m_hWnd, {MouseAction::Press, MouseButton::Left, {300, 20}});
    Kit::ProcessPendingMessages();
    Kit::InjectMouse(player.m_hWnd, {MouseAction::Move, MouseButton::Left, {340, 50}});
    Kit::InjectMouse(player.m_hWnd, {MouseAction::Release, MouseButton::Left, {340, 50}});
    CRect rect;
    player.GetWindowRect(&rect);
    EXPECT_EQ(rect.TopLeft(), CPoint(140, 130));
    // Below the caption nothing moves.
    Kit::InjectMouse(player.m_hWnd, {MouseAction::Press, MouseButton::Left, {300, 100}});
    Kit::ProcessPendingMessages();
    Kit::InjectMouse(player.m_hWnd, {MouseAction::Move, MouseButton::Left, {340, 150}});
    Kit::InjectMouse(player.m_hWnd, {MouseAction::Release, MouseButton::Left, {340, 150}});
    player.GetWindowRect(&rect);
    EXPECT_EQ(rect.TopLeft(), CPoint(140, 130));
    // The caption's buttons click; "maxbtn" maximises through the system command.
    player.notes.clear();
    Click(player.m_hWnd, Centre(Pos(player, L"maxbtn")));
    EXPECT_EQ(player.notes, std::vector<std::wstring>{L"click:maxbtn"});
    EXPECT_TRUE(player.IsZoomed());
}

// A window that deletes itself once its handle is gone.
class SelfDeleting : public TestWindow {
public:
    // The flag must outlive the object; the test passes a local that stays in scope.
    explicit SelfDeleting(bool* deleted) : TestWindow(L"MediaDlg.xml"), m_deleted(deleted) {}
    ~SelfDeleting() override { *m_deleted = true; }
    // The object deletes itself once its handle is destroyed, and the destructor then sets the
    // flag.
    void PostNcDestroy() override { delete this; }

private:
    bool* m_deleted;
};

TEST_F(SkinTest, AWindowDeletingItselfAfterItsCloseButtonIsGone)
{
    bool deleted = false;
    // Allocated and never deleted by the test; the handle is saved because the pointer dangles
    // once the close button has worked.
    auto* window = new SelfDeleting(&deleted);
    ASSERT_TRUE(window->Create(nullptr, L"player", WS_POPUP | WS_VISIBLE, 0));
    HWND hwnd = window->m_hWnd;
    CRect close = window->FindControl(L"closebtn")->GetPos();
    Click(hwnd, Centre(close));
    Kit::ProcessPendingMessages();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(SkinTest, TheZipIsReadInMemoryAndBadInputIsRefused)
{
    // Nothing is written: not in the temporary folder, not in the working folder.
    auto tmp = std::filesystem::temp_directory_path() / ("skin-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    auto before = std::distance(std::filesystem::directory_iterator("."), {});
    auto archive = SkinArchive::Open(ReadAll(MELNO_TEST_SKIN_ZIP));
    ASSERT_NE(archive, nullptr);
    // Every PNG or BMP entry must decode from memory.
    for (const auto& name : archive->Names())
        if (name.ends_with(".png") || name.ends_with(".bmp")) {
            EXPECT_NE(archive->Picture(name), nullptr) << name;
        }
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), before);
    ::unsetenv("TMPDIR");
    std::filesystem::remove_all(tmp);

    // The BMP thumb is an uncompressed 10x10 picture; names are keys, never paths.
    auto thumb = archive->Picture("thumb.bmp");
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(CSize(thumb->GetWidth(), thumb->GetHeight()), CSize(10, 10));
    // A relative path is just an unknown key and gives nothing.
    EXPECT_EQ(archive->Entry("../MediaDlg.xml"), nullptr);
    EXPECT_EQ(archive->Picture("missing.png"), nullptr);

    std::string error;
    EXPECT_EQ(SkinArchive::Open({}, &error), nullptr);
    // Only a local-header signature and two bytes: refused, with the error text filled in.
    EXPECT_EQ(SkinArchive::Open({'P', 'K', 3, 4, 0, 0}, &error), nullptr);
    EXPECT_FALSE(error.empty());
    auto cut = ReadAll(MELNO_TEST_SKIN_ZIP);
    // Half the archive is refused too.
    cut.resize(cut.size() / 2);
    EXPECT_EQ(SkinArchive::Open(cut, &error), nullptr);
}

TEST_F(SkinTest, AMissingSkinOrLayoutCreatesNoWindow)
{
    TestWindow missing(L"nothing.xml");
    // An unknown layout gives false and leaves no handle.
    EXPECT_FALSE(missing.Create(nullptr, L"x", WS_POPUP, 0));
    EXPECT_EQ(missing.m_hWnd, nullptr);
    // While `other`, a module with nothing registered in it, is in scope, Create finds no zip and
    // fails.
    ScopedResourceModule other("SkinTestEmpty");
    TestWindow noZip(L"MediaDlg.xml");
    EXPECT_FALSE(noZip.Create(nullptr, L"x", WS_POPUP, 0));
}

TEST(SkinStrings, ImagesAndColours)
{
    auto spec = ParseImageString(L"file='cd.png' dest='0,0,35,31' source='38,0,73,31'");
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->file, "cd.png");
    EXPECT_EQ(*spec->dest, CRect(0, 0, 35, 31));
    EXPECT_EQ(*spec->source, CRect(38, 0, 73, 31));
    EXPECT_EQ(ParseImageString(L"box.png")->file, "box.png");
    EXPECT_FALSE(ParseImageString(L""));
    // A value missing its closing quote is refused rather than read to the end of the text.
    EXPECT_FALSE(ParseImageString(L"file='cd.png"));
    EXPECT_EQ(ParseColour(L"#FF4C70B1")->colour, RGB(0x4C, 0x70, 0xB1));
    // A colour needs the leading '#', and every character after it must be a hex digit.
    EXPECT_FALSE(ParseColour(L"4C70B1"));
    EXPECT_FALSE(ParseColour(L"#GG4C70B1"));
}

} // namespace
