// The live room's display area driven headless: every layout by role, mode, room kind, display mode,
// large box, minimised strips, tool-bar flag and width; the strips' minimise and maximise, the layout
// switcher and the swap button pressed as a user presses them; relayout ticks that change nothing
// moving and painting nothing; the answer card above the tool bar; the presentation commands of the
// tool bar reaching the courseware display.
#include "av/office/TBroltPPt.h"
#include "av/office/testing/OfficeStandIn.h"
#include "classroom/answercard/AnswerCardController.h"
#include "classroom/answercard/AnswerCardDialogs.h"
#include "classroom/liveroom/TPlayDispalyDialog.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "platform/TickSource.h"
#include "runtime/TestSupport.h"
#include "services/storage/TRoomSession.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

using namespace std::chrono_literals;
using namespace melno::resources;
using melno::ui::Kit;
using melno::ui::MouseAction;
using melno::ui::MouseButton;

namespace {

void Pump() { Kit::ProcessPendingMessages(); }

constexpr int kHeight = 630;

void Session(int role, int mode, int kind)
{
    TRoomSession& s = TRoomSession::Instance();
    s.Role = role;
    s.Mode = mode;
    s.RoomKind = kind;
}

bool Visible(const CWnd& w) { return w.m_hWnd && (w.GetStyle() & WS_VISIBLE) != 0; }

CRect ScreenRect(const CWnd& w)
{
    CRect r;
    w.GetWindowRect(&r);
    return r;
}

constexpr std::uint32_t kHighlight = 0x223A64; // a small box's pane

// The display area in a plain top-level window at (100, 50), `width` by 630, its layout timer
// stopped so that each tick is the test's own. The tests see it as a person does: where each box,
// strip and pop-up sits and whether it shows, which box is on top, the colours drawn and the
// messages the windows get; they change it as a person does (pointer moves and clicks, the tool bar
// hiding itself) or through the area's own calls and messages (SetDisplayMode, a courseware stream).
// Which window is which is known in this class only.
class Area {
public:
    explicit Area(int width)
    {
        host.Create(L"room", WS_POPUP, CRect(100, 50, 100 + width, 50 + kHeight), nullptr);
        EXPECT_TRUE(CreateChildDialog(area, IDD_PLAY_DISPLAY, &host));
        area.KillTimer(TPlayDispalyDialog::kLayoutTimer);
        Switcher().KillTimer(TLDragToolDialog::kIdleTimer);
        area.m_toolBar.m_ticks = &m_ticks;
        area.MoveWindow(0, 0, width, kHeight);
        area.ShowWindow(SW_SHOW);
        host.ShowWindow(SW_SHOW);
        Tick();
        Tick();
    }
    ~Area()
    {
        area.DestroyWindow();
        host.DestroyWindow();
        Pump();
    }

    // ---- which window is which
    CWnd& VideoBox() { return area.m_videoBox; }
    CWnd& CourseBox() { return area.m_courseBox; }
    CWnd& Strip(CWnd& box) { return Header(box); }
    CWnd& MinButton(CWnd& box) { return Header(box).m_minButton; }
    CWnd& MaxButton(CWnd& box) { return Header(box).m_maxButton; }
    CWnd& Pane() { return area.Pane(); }
    TCourseDisplayDialog& CourseView() { return area.m_courseBox.Display(); }
    TLiveRoomToolDialog& ToolBar() { return area.m_toolBar; }
    TLDragToolDialog& Switcher() { return area.m_modeSwitcher; }
    CWnd& SideBySideButton() { return area.m_modeSwitcher.m_sideBySideButton; }
    CWnd& BigSmallButton() { return area.m_modeSwitcher.m_bigSmallButton; }
    CWnd& SwapPopup() { return area.m_swapButton; }
    CWnd& SwapButton() { return area.m_swapButton.m_swapButton; }

    // ---- what a person sees
    // A window's rectangle in the area's client coordinates.
    CRect In(CWnd& window)
    {
        CRect r = ScreenRect(window);
        area.ScreenToClient(&r);
        return r;
    }
    // The colour drawn at a point of a window's client area (0xRRGGBB).
    std::uint32_t Colour(CWnd& window, CPoint point)
    {
        Kit::PaintAll();
        const CRect r = Kit::RectInTopLevel(window.m_hWnd);
        return Kit::PixelAt(Kit::TopLevelOf(window.m_hWnd), r.left + point.x, r.top + point.y) & 0xFFFFFF;
    }
    bool Highlighted(CWnd& window) { return Colour(window, CPoint(60, 95)) == kHighlight; }

    // ---- what a person does, and the area's own calls
    void Tick()
    {
        area.SendMessage(WM_TIMER, TPlayDispalyDialog::kLayoutTimer);
        Pump();
    }
    // A layout and its argument, as the room sets them; big/small first, so that the large box is
    // `large` (1: the courseware) in every layout.
    void Show(int mode, bool large)
    {
        area.SetDisplayMode(1, large);
        area.SetDisplayMode(mode, large);
        Tick();
    }
    // The tool bar hides itself two seconds after the pointer left it, and the layouts no longer
    // make room for it.
    void LetToolBarHide()
    {
        MoveTo({400, 200});
        ToolBar().SendMessage(WM_MOUSELEAVE);
        m_ticks.Advance(2001);
        ToolBar().SendMessage(WM_TIMER, 0);
        Pump();
    }
    // A press and release at a point of a window's client area (the user's click).
    static void Click(CWnd& window, CPoint point)
    {
        HWND top = Kit::TopLevelOf(window.m_hWnd);
        CPoint p = point;
        window.ClientToScreen(&p);
        CRect topRect;
        ::GetWindowRect(top, &topRect);
        p = p - topRect.TopLeft();
        Kit::InjectMouse(top, {MouseAction::Move, MouseButton::Left, p});
        Kit::InjectMouse(top, {MouseAction::Press, MouseButton::Left, p});
        Kit::InjectMouse(top, {MouseAction::Release, MouseButton::Left, p});
        Pump();
    }
    static void ClickCentre(CWnd& window)
    {
        CRect c;
        window.GetClientRect(&c);
        Click(window, CPoint((c.left + c.right) / 2, (c.top + c.bottom) / 2));
    }
    // A pointer move to a point of the host's client area.
    void MoveTo(CPoint point)
    {
        Kit::InjectMouse(host.m_hWnd, {MouseAction::Move, MouseButton::Left, point});
        Pump();
    }
    // A pointer move over a window, at a point of its client area.
    static void MoveOver(CWnd& window, CPoint point)
    {
        HWND top = Kit::TopLevelOf(window.m_hWnd);
        const CRect r = Kit::RectInTopLevel(window.m_hWnd);
        Kit::InjectMouse(top, {MouseAction::Move, MouseButton::Left, point + r.TopLeft()});
        Pump();
    }

    CWnd host;
    TPlayDispalyDialog area;

private:
    TVideoCourseBoxHeaderDialog& Header(CWnd& box)
    {
        return &box == &CourseBox() ? area.m_courseBox.m_header : area.m_videoBox.m_header;
    }
    platform::ManualTickSource m_ticks{1000};
};

class DisplayArea : public testing::Test {
protected:
    static void SetUpTestSuite() { RegisterProgramResources(); }
    void SetUp() override
    {
        Pump();
        melno::ui::DialogService::SetProvider(&provider);
        SetLiveRoomLinks(LiveRoomLinks{}); // nothing leaves the process
        Session(1, 0, 0);
        TRoomSession::Instance().ClassEnded = 0;
        TRoomSession::Instance().StreamHost2.clear(); // a student's pane plays no lecturer
    }
    void TearDown() override
    {
        Kit::SetMessageObserver(nullptr);
        Pump();
        melno::ui::DialogService::SetProvider(nullptr);
        ResetLiveRoomLinks();
    }
    melno::ui::ScriptedDialogProvider provider;
};

// ---- layouts -----------------------------------------------------------------------------------

TEST_F(DisplayArea, TeacherLayoutsByModeLargeBoxStripsToolBarAndWidth)
{
    struct Case {
        int width;
        int mode;
        unsigned char large, videoMin, courseMin, toolBar;
        CRect video, course;
        unsigned char videoHeader, courseHeader;
    };
    const Case cases[] = {
        // Big/small, the courseware large: at 840 the small box rises above the tool bar, wider not.
        {840, 1, 1, 0, 0, 1, {1, 330, 251, 528}, {1, 0, 840, 630}, 1, 0},
        {1000, 1, 1, 0, 0, 1, {1, 430, 251, 629}, {1, 0, 1000, 630}, 1, 0},
        {840, 1, 1, 0, 0, 0, {1, 430, 251, 629}, {1, 0, 840, 630}, 1, 0},
        // The minimised strip rises at 840 and wider.
        {840, 1, 1, 1, 0, 1, {1, 505, 251, 530}, {1, 0, 840, 630}, 1, 0},
        {1000, 1, 1, 1, 0, 1, {1, 505, 251, 530}, {1, 0, 1000, 630}, 1, 0},
        {1000, 1, 1, 1, 0, 0, {1, 605, 251, 630}, {1, 0, 1000, 630}, 1, 0},
        // The video large.
        {840, 1, 0, 0, 0, 1, {1, 0, 840, 630}, {1, 330, 251, 528}, 0, 1},
        {1000, 1, 0, 0, 1, 1, {1, 0, 1000, 630}, {1, 505, 251, 530}, 0, 1},
        {1000, 1, 0, 0, 0, 0, {1, 0, 1000, 630}, {1, 430, 251, 629}, 0, 1},
        // Side by side: the large-box byte puts the video on the right; the tool bar no longer
        // makes room.
        {840, 0, 1, 0, 0, 1, {420, 0, 840, 629}, {1, 0, 420, 629}, 0, 0},
        {1000, 0, 0, 0, 0, 0, {1, 0, 500, 629}, {500, 0, 1000, 629}, 0, 0},
        // Stacked: the video on top with the large-box byte set.
        {840, 2, 1, 0, 0, 1, {0, 0, 840, 315}, {0, 315, 840, 630}, 0, 0},
        {1000, 2, 0, 0, 0, 0, {0, 315, 1000, 630}, {0, 0, 1000, 315}, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.width) + " mode " + std::to_string(c.mode) + " large " +
                                  std::to_string(c.large) + " min " + std::to_string(c.videoMin) +
                                  std::to_string(c.courseMin) + " bar " + std::to_string(c.toolBar);
        Area a(c.width);
        if (c.toolBar == 0)
            a.LetToolBarHide();
        a.Show(c.mode, c.large);
        if (c.videoMin)
            Area::ClickCentre(a.MinButton(a.VideoBox()));
        if (c.courseMin)
            Area::ClickCentre(a.MinButton(a.CourseBox()));
        a.Tick();
        CWnd& video = a.VideoBox();
        CWnd& course = a.CourseBox();
        EXPECT_EQ(a.In(video), c.video) << label;
        EXPECT_EQ(a.In(course), c.course) << label;
        EXPECT_TRUE(Visible(video) && Visible(course)) << label;
        EXPECT_EQ(Visible(a.Strip(video)), c.videoHeader == 1) << label;
        EXPECT_EQ(Visible(a.Strip(course)), c.courseHeader == 1) << label;
        EXPECT_EQ(a.CourseView().BackgroundFlag(), c.courseHeader == 1) << label;
        // Under a shown strip the pane or the display starts 25 pixels down; a small pane is lit.
        if (c.videoHeader == 1) {
            EXPECT_EQ(ScreenRect(a.Pane()).top, ScreenRect(video).top + 25) << label;
            EXPECT_EQ(GetTopWindow(video.m_hWnd), a.Pane().m_hWnd) << label << ": the pane over the strip";
            if (!c.videoMin) {
                EXPECT_TRUE(a.Highlighted(a.Pane())) << label;
            }
        } else {
            EXPECT_FALSE(a.Highlighted(a.Pane())) << label;
        }
        if (c.courseHeader == 1) {
            EXPECT_EQ(ScreenRect(a.CourseView()).top, ScreenRect(course).top + 25) << label;
            EXPECT_EQ(GetTopWindow(course.m_hWnd), a.CourseView().m_hWnd) << label;
        }
        if (c.mode == 1) {
            EXPECT_EQ(GetTopWindow(a.area.m_hWnd), c.large ? video.m_hWnd : course.m_hWnd) << label;
        }
        if (c.mode == 0) {
            // Back in big/small the small video box sits on the bottom edge: side by side cleared
            // the tool bar's claim.
            a.area.SetDisplayMode(1, true);
            a.Tick();
            EXPECT_EQ(a.In(video), CRect(1, 430, 251, 629)) << label;
        }
    }
}

TEST_F(DisplayArea, StudentAndRecordingLayouts)
{
    struct Case {
        int role, mode, kind;
        bool stream;
        bool video, course; // shown
        CRect rect;          // of the one shown alone
    };
    const Case cases[] = {
        // A student of a live lesson: the video box alone in a group room, the courseware box alone
        // once a stream plays there.
        {0, 2, 1, false, true, false, {0, 0, 840, 629}},
        {0, 2, 0, true, false, true, {0, 0, 840, 629}},
        // Another user's recording: the video box over the whole area.
        {0, 3, 0, false, true, false, {0, 0, 840, 630}},
        {0, 3, 1, true, true, false, {0, 0, 840, 630}},
        // A teacher in modes 2 and 3 lays nothing out.
        {1, 2, 0, false, false, false, {}},
        {1, 3, 1, false, false, false, {}},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.role) + "/" + std::to_string(c.mode) + "/" + std::to_string(c.kind);
        Session(c.role, c.mode, c.kind);
        Area a(840);
        if (c.stream)
            a.area.SendMessage(WM_COURSEWARE_STREAM);
        a.Tick();
        EXPECT_EQ(Visible(a.VideoBox()), c.video) << label;
        EXPECT_EQ(Visible(a.CourseBox()), c.course) << label;
        if (c.video) {
            EXPECT_EQ(a.In(a.VideoBox()), c.rect) << label;
        }
        if (c.course) {
            EXPECT_EQ(a.In(a.CourseBox()), c.rect) << label;
        }
    }

    // A student of a one-to-one lesson: big/small until a stream plays in the courseware box, then
    // the courseware box alone for good.
    Session(0, 2, 0);
    Area a(840);
    EXPECT_TRUE(Visible(a.VideoBox()) && Visible(a.CourseBox()));
    EXPECT_EQ(a.In(a.CourseBox()), CRect(1, 0, 840, 630));
    a.area.SendMessage(WM_COURSEWARE_STREAM);
    a.Tick();
    EXPECT_FALSE(Visible(a.VideoBox()));
    EXPECT_EQ(a.In(a.CourseBox()), CRect(0, 0, 840, 629));
    a.area.SetDisplayMode(1, true);
    a.Tick();
    EXPECT_FALSE(Visible(a.VideoBox())) << "for good";
}

// ---- the strips, the switcher and the swap button ----------------------------------------------

TEST_F(DisplayArea, StripsMinimiseAndRestoreTheSmallBox)
{
    Area a(1000);
    a.LetToolBarHide();
    a.Tick();
    CWnd& video = a.VideoBox();
    EXPECT_TRUE(Visible(a.MinButton(video)));
    EXPECT_FALSE(Visible(a.MaxButton(video)));
    // The buttons sit on the 25-pixel square at the visible strip's right end.
    EXPECT_EQ(a.In(video).Width(), 250);
    const CRect box = ScreenRect(video);
    EXPECT_EQ(ScreenRect(a.MinButton(video)), CRect(box.right - 25, box.top, box.right, box.top + 25));

    // A press on the small box's strip and a drag over the courseware move no box.
    const CRect before = a.In(video);
    HWND top = a.host.m_hWnd;
    CPoint p = ScreenRect(video).TopLeft() + CPoint(20, 10) - CPoint(100, 50);
    Kit::InjectMouse(top, {MouseAction::Press, MouseButton::Left, p});
    Kit::InjectMouse(top, {MouseAction::Move, MouseButton::Left, p + CPoint(300, -200)});
    Kit::InjectMouse(top, {MouseAction::Release, MouseButton::Left, p + CPoint(300, -200)});
    Pump();
    EXPECT_EQ(a.In(video), before);
    a.Tick();
    EXPECT_EQ(a.In(video), before);

    Area::ClickCentre(a.MinButton(video));
    a.Tick();
    EXPECT_EQ(a.In(video), CRect(1, 605, 251, 630));
    EXPECT_TRUE(Visible(a.MaxButton(video)));
    EXPECT_FALSE(Visible(a.MinButton(video)));
    const CRect stripBox = ScreenRect(video);
    EXPECT_EQ(ScreenRect(a.MaxButton(video)), CRect(stripBox.right - 25, stripBox.top, stripBox.right, stripBox.bottom));
    a.Tick();
    EXPECT_EQ(a.In(video), CRect(1, 605, 251, 630)) << "minimised until restored";
    EXPECT_FALSE(Visible(a.SwapPopup())) << "no swap while a strip is minimised";

    Area::ClickCentre(a.MaxButton(video));
    a.Tick();
    EXPECT_EQ(a.In(video).Size(), CSize(250, 199));
    EXPECT_TRUE(Visible(a.MinButton(video)));
    EXPECT_TRUE(Visible(a.SwapPopup()));

    // The courseware box's strip does the same for the small courseware box.
    a.Show(1, false);
    Area::ClickCentre(a.MinButton(a.CourseBox()));
    a.Tick();
    EXPECT_EQ(a.In(a.CourseBox()), CRect(1, 605, 251, 630));
    EXPECT_TRUE(Visible(a.MaxButton(a.CourseBox())));
}

TEST_F(DisplayArea, SwitcherShowsTheOtherLayoutAndHidesOnTheFifthTick)
{
    Area a(840);
    TLDragToolDialog& switcher = a.Switcher();
    const auto layered = Kit::Layered(switcher.m_hWnd);
    EXPECT_TRUE(layered.layered && (layered.flags & LWA_ALPHA) && layered.alpha == 127);
    const auto swapLayered = Kit::Layered(a.SwapPopup().m_hWnd);
    EXPECT_TRUE(swapLayered.layered && (swapLayered.flags & LWA_ALPHA) && swapLayered.alpha == 127);

    // A move to the area's left edge shows it, 20 pixels in, 87 x 70.
    a.MoveTo({0, 100});
    ASSERT_TRUE(Visible(switcher));
    const CRect at = ScreenRect(switcher);
    EXPECT_EQ(at.TopLeft(), CPoint(120, 150));
    EXPECT_EQ(at.Size(), CSize(87, 70));
    EXPECT_TRUE(Visible(a.SideBySideButton()));
    EXPECT_FALSE(Visible(a.BigSmallButton()));
    // Low on the edge it stays at the area's middle height.
    a.MoveTo({0, 600});
    EXPECT_EQ(ScreenRect(switcher).top, 50 - 100 + (kHeight - 70) / 2);

    Area::ClickCentre(a.SideBySideButton());
    a.Tick();
    EXPECT_EQ(a.In(a.VideoBox()), CRect(420, 0, 840, 629)) << "side by side, the video on the right";
    switcher.SendMessage(WM_PAINT);
    EXPECT_TRUE(Visible(a.BigSmallButton()));
    EXPECT_FALSE(Visible(a.SideBySideButton()));
    Area::ClickCentre(a.BigSmallButton());
    a.Tick();
    // Side by side cleared the swap flag (and the tool-bar flag): back in big/small the video is large.
    EXPECT_EQ(a.In(a.VideoBox()), CRect(1, 0, 840, 630));
    EXPECT_EQ(a.In(a.CourseBox()).Size(), CSize(250, 199));

    // Hidden on the fifth idle tick; a move over it starts the count again.
    switcher.ShowWindow(SW_SHOW);
    Area::MoveOver(a.BigSmallButton(), CPoint(5, 5));
    for (int i = 1; i <= 3; ++i)
        switcher.SendMessage(WM_TIMER, TLDragToolDialog::kIdleTimer);
    Area::MoveOver(a.BigSmallButton(), CPoint(6, 5));
    for (int i = 1; i <= 4; ++i)
        switcher.SendMessage(WM_TIMER, TLDragToolDialog::kIdleTimer);
    EXPECT_TRUE(Visible(switcher));
    switcher.SendMessage(WM_TIMER, TLDragToolDialog::kIdleTimer);
    EXPECT_FALSE(Visible(switcher));
}

TEST_F(DisplayArea, SwapButtonExchangesTheBoxesAndSitsOffTheScreenOutsideBigSmall)
{
    struct Case {
        int mode;
        unsigned char large;
        unsigned char largeAfter;
    };
    // In side by side and stacked the swap flag is 0: a press gives big/small, courseware large.
    for (const Case c : {Case{1, 1, 0}, Case{1, 0, 1}, Case{0, 1, 1}, Case{2, 0, 1}}) {
        const std::string label = std::to_string(c.mode) + "/" + std::to_string(c.large);
        Area a(840);
        a.LetToolBarHide();
        a.Show(c.mode, c.large);
        a.Tick(); // the boxes' moves settled: the swap flag is the large-box byte again
        CWnd& swap = a.SwapPopup();
        if (c.mode == 1) {
            CWnd& small = c.large ? a.VideoBox() : a.CourseBox();
            const CRect s = ScreenRect(small);
            EXPECT_EQ(ScreenRect(swap), CRect(s.right - 55, s.top + 30, s.right - 5, s.top + 80)) << label;
        } else {
            EXPECT_EQ(ScreenRect(swap), CRect(-55, 30, -5, 80)) << label;
        }
        EXPECT_TRUE(Visible(swap)) << label;
        Area::ClickCentre(a.SwapButton());
        a.Tick();
        CWnd& large = c.largeAfter ? a.CourseBox() : a.VideoBox();
        CWnd& small = c.largeAfter ? a.VideoBox() : a.CourseBox();
        EXPECT_EQ(a.In(large), CRect(1, 0, 840, 630)) << label;
        EXPECT_EQ(a.In(small), CRect(1, 430, 251, 629)) << label << ": big/small";
    }
}

// ---- the tool bar ------------------------------------------------------------------------------

TEST_F(DisplayArea, ToolBarOnTheBottomEdgeShownByTheBottomBands)
{
    for (int width : {840, 1000, 700}) {
        Area a(width);
        EXPECT_TRUE(Visible(a.ToolBar())) << "the first ticks show it";
        // Centred, never left of the area.
        EXPECT_EQ(ScreenRect(a.ToolBar()), CRect(CPoint(100 + std::max(0, (width - 840) / 2), 50 + kHeight - 100),
                                                 CSize(840, 100)))
            << width;
    }

    Area a(840);
    a.LetToolBarHide();
    EXPECT_FALSE(Visible(a.ToolBar())) << "hidden two seconds after the pointer left it";
    a.Tick();
    EXPECT_FALSE(Visible(a.ToolBar())) << "a tick keeps it hidden";
    // The area's own bottom band (its left column: the boxes cover the rest).
    a.MoveTo({0, kHeight - 3});
    EXPECT_TRUE(Visible(a.ToolBar()));
    a.LetToolBarHide();
    // The large courseware display's bottom band shows it, and a shown bar lifts the small box.
    a.MoveTo({600, kHeight - 2});
    EXPECT_TRUE(Visible(a.ToolBar()));
    a.Tick();
    EXPECT_EQ(a.In(a.VideoBox()), CRect(1, 330, 251, 528));
    a.LetToolBarHide();
    // The video box's bottom band also makes the layouts give it room (side by side: the video box
    // on the left; back in big/small the small box rises above it).
    a.Show(0, false);
    a.MoveTo({300, kHeight - 3});
    EXPECT_TRUE(Visible(a.ToolBar()));
    a.area.SetDisplayMode(1, true);
    EXPECT_EQ(a.In(a.VideoBox()), CRect(1, 330, 251, 528));
}

TEST_F(DisplayArea, TicksThatChangeNothingMoveAndPaintNothing)
{
    struct Case {
        int mode;
        unsigned char large, videoMin, toolBar;
    };
    for (const Case c : {Case{1, 1, 0, 1}, Case{1, 0, 0, 0}, Case{1, 1, 1, 1}, Case{0, 1, 0, 0}, Case{2, 0, 0, 0}}) {
        const std::string label = std::to_string(c.mode) + "/" + std::to_string(c.large) + "/" +
                                  std::to_string(c.videoMin) + "/" + std::to_string(c.toolBar);
        Area a(840);
        if (c.toolBar == 0)
            a.LetToolBarHide();
        a.Show(c.mode, c.large);
        if (c.videoMin) {
            Area::ClickCentre(a.MinButton(a.VideoBox()));
            // The pointer leaves the strip: resting on the button now under it would show that
            // button's tip after its real-time delay, a paint no tick made.
            a.MoveTo({400, 200});
        }
        a.Tick();
        a.Tick();
        // Everything but the tool bar's own windows.
        auto watched = [&](HWND hwnd) {
            if (hwnd == a.SwapPopup().m_hWnd || hwnd == a.Switcher().m_hWnd)
                return true;
            for (HWND w = hwnd; w; w = ::GetParent(w)) {
                if (w == a.ToolBar().m_hWnd)
                    return false;
                if (w == a.area.m_hWnd)
                    return true;
            }
            return false;
        };
        std::map<UINT, int> seen;
        Kit::SetMessageObserver([&](const MSG& msg) {
            if (watched(msg.hwnd))
                ++seen[msg.message];
        });
        for (int i = 0; i < 10; ++i)
            a.Tick();
        Kit::SetMessageObserver(nullptr);
        for (UINT message : {UINT(WM_SIZE), UINT(WM_MOVE), UINT(WM_PAINT), UINT(WM_ERASEBKGND), UINT(WM_SHOWWINDOW)})
            EXPECT_EQ(seen[message], 0) << label << " message 0x" << std::hex << message;
        EXPECT_EQ(seen[WM_TIMER], 10) << label;
    }

    // A tick that does change a box repaints it.
    Area a(840);
    int paints = 0;
    Kit::SetMessageObserver([&](const MSG& msg) { paints += msg.message == WM_PAINT && msg.hwnd == a.VideoBox().m_hWnd; });
    a.Show(1, false);
    Kit::SetMessageObserver(nullptr);
    EXPECT_GE(paints, 1);
}

// ---- the answer card ---------------------------------------------------------------------------

TEST_F(DisplayArea, AnswerCardSitsAboveTheToolBarOrOnTheBottomEdge)
{
    AnswerCardController& cards = AnswerCardController::Instance();
    {
        Area a(840);
        TPlayDispalyDialog& d = a.area;
        EXPECT_EQ(cards.DisplayWindow(), d.m_hWnd);
        ASSERT_NE(cards.TeacherHandler(), nullptr) << "a teacher's handler";
        // The teacher's tool-bar command opens the card and places it at once.
        Area::ClickCentre(*a.ToolBar().GetDlgItem(IDC_TOOL_ANSWER_CARD));
        TransBackDialog* plate = cards.TeacherPlate();
        ASSERT_NE(plate, nullptr);
        const CRect w = ScreenRect(d);
        EXPECT_EQ(ScreenRect(*plate), CRect(w.right - 366, w.bottom - 100 - 147, w.right, w.bottom - 100));
        EXPECT_TRUE(Visible(*plate));
        EXPECT_EQ(ScreenRect(*plate->Card()), ScreenRect(*plate));

        a.LetToolBarHide();
        a.Tick();
        EXPECT_EQ(ScreenRect(*plate), CRect(w.right - 366, w.bottom - 147, w.right, w.bottom));
    }
    EXPECT_EQ(cards.TeacherPlate(), nullptr) << "closed with the area";
    EXPECT_EQ(cards.DisplayWindow(), nullptr);
    EXPECT_EQ(cards.TeacherHandler(), nullptr);

    // A student's card: opened and closed by the controller's messages; a second close does nothing.
    Session(0, 2, 0);
    {
        Area a(840);
        TPlayDispalyDialog& d = a.area;
        ASSERT_NE(cards.StudentHandler(), nullptr);
        d.SendMessage(WM_OPEN_STUDENT_CARD, reinterpret_cast<WPARAM>(cards.StudentHandler()));
        ASSERT_NE(cards.StudentPlate(), nullptr);
        // Neither shows before the tick places them (a card shown at once sat in the screen's
        // top-left corner until then, and clicks aimed at it there were lost when it moved).
        TransBackDialog& plate = *cards.StudentPlate();
        EXPECT_FALSE(Visible(*plate.Card()));
        EXPECT_FALSE(Visible(plate));
        a.Tick();
        const CRect w = ScreenRect(d);
        EXPECT_EQ(ScreenRect(plate), CRect(w.right - 366, w.bottom - 247, w.right, w.bottom - 100));
        EXPECT_TRUE(Visible(*plate.Card()));
        EXPECT_EQ(ScreenRect(*plate.Card()), ScreenRect(plate));
        d.SendMessage(WM_CLOSE_STUDENT_CARD);
        EXPECT_EQ(cards.StudentPlate(), nullptr);
        d.SendMessage(WM_CLOSE_STUDENT_CARD);
        a.Tick();
    }
}

// ---- presentations -----------------------------------------------------------------------------

TEST_F(DisplayArea, ToolBarOpensAPresentationInTheCoursewareBoxAndHearsItIsReady)
{
    testsupport::TempDir dir("display-area-courseware");
    melno::test::WriteColourPdf(dir.Path() / "two.pdf", {0xD02020, 0x2040D0});
    std::ofstream(dir.Path() / "deck.pptx") << "presentation";
    melno::test::StandInOffice office;
    office.pdf = dir.Path() / "two.pdf";
    office.releaseFile = dir.Path() / "release";
    melno::test::WriteStandInOffice(dir.Path() / "office", office);
    OfficeSettings settings;
    settings.program = (dir.Path() / "office").string();
    settings.profileFolder = dir.Path() / "profile";
    settings.bound = 20s;

    Area a(840);
    TCourseDisplayDialog& view = a.CourseView();
    EXPECT_EQ(view.GetParent(), &a.CourseBox());
    view.m_slideFolder = dir.Path() / "Course";
    view.SetOfficeFactory([settings] { return std::make_unique<TBroltPPt>(settings); });
    provider.AnswerFileDialog((dir.Path() / "deck.pptx").wstring());
    int ready = 0;
    Kit::SetMessageObserver([&](const MSG& msg) { ready += msg.message == WM_COURSEWARE_READY && msg.hwnd == a.ToolBar().m_hWnd; });
    Area::ClickCentre(*a.ToolBar().GetDlgItem(IDC_TOOL_SWITCH_COURSEWARE));
    ASSERT_TRUE(view.IsBusy());
    // The end of the class waits for the conversion.
    provider.AnswerMessageBox(IDYES);
    a.ToolBar().SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TOOL_END_CLASS, BN_CLICKED), 0);
    EXPECT_EQ(provider.MessageBoxes().back().text, L"正在打开课件，请稍后关闭");

    std::ofstream(dir.Path() / "release") << "go";
    ASSERT_TRUE(Kit::RunUntil([&] { return !view.IsBusy(); }, 20s));
    Pump();
    Kit::SetMessageObserver(nullptr);
    EXPECT_EQ(view.SlideCount(), 2);
    // The ready message reached the tool bar, which tells the pane.
    EXPECT_EQ(ready, 1);
}

} // namespace
