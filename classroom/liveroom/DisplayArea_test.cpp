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
#include "services/storage/TRoomSession.h"
#include "tests/support/Stack.h"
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

// The display area in a plain top-level window at (100, 50), `width` by 630, its layout timer
// stopped so that each tick is the test's own.
class Area {
public:
    explicit Area(int width)
    {
        host.Create(L"room", WS_POPUP, CRect(100, 50, 100 + width, 50 + kHeight), nullptr);
        EXPECT_TRUE(CreateChildDialog(area, IDD_PLAY_DISPLAY, &host));
        area.KillTimer(TPlayDispalyDialog::kLayoutTimer);
        area.m_modeSwitcher.KillTimer(TLDragToolDialog::kIdleTimer);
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
    void Tick()
    {
        area.SendMessage(WM_TIMER, TPlayDispalyDialog::kLayoutTimer);
        Pump();
    }
    // A box's rectangle in the area's client coordinates.
    CRect In(CWnd& box)
    {
        CRect r = ScreenRect(box);
        area.ScreenToClient(&r);
        return r;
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

    CWnd host;
    TPlayDispalyDialog area;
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
        // Side by side: the large-box byte puts the video on the right; the tool-bar flag is cleared.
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
        TPlayDispalyDialog& d = a.area;
        d.m_displayMode = c.mode;
        d.m_largeBox = c.large;
        d.m_videoMinimised = c.videoMin;
        d.m_courseMinimised = c.courseMin;
        d.m_toolBarFlag = c.toolBar;
        a.Tick();
        EXPECT_EQ(a.In(d.m_videoBox), c.video) << label;
        EXPECT_EQ(a.In(d.m_courseBox), c.course) << label;
        EXPECT_TRUE(Visible(d.m_videoBox) && Visible(d.m_courseBox)) << label;
        EXPECT_EQ(d.m_videoBox.m_headerShown, c.videoHeader) << label;
        EXPECT_EQ(Visible(d.m_videoBox.m_header), c.videoHeader == 1) << label;
        EXPECT_EQ(d.Pane().m_highlight, c.videoHeader) << label;
        EXPECT_EQ(d.m_courseBox.m_headerShown, c.courseHeader) << label;
        EXPECT_EQ(Visible(d.m_courseBox.m_header), c.courseHeader == 1) << label;
        EXPECT_EQ(d.m_courseBox.Display().BackgroundFlag(), c.courseHeader == 1) << label;
        // Under a shown strip the pane or the display starts 25 pixels down.
        if (c.videoHeader == 1) {
            EXPECT_EQ(ScreenRect(d.Pane()).top, ScreenRect(d.m_videoBox).top + 25) << label;
            EXPECT_EQ(GetTopWindow(d.m_videoBox.m_hWnd), d.Pane().m_hWnd) << label << ": the pane over the strip";
        }
        if (c.courseHeader == 1) {
            EXPECT_EQ(ScreenRect(d.m_courseBox.Display()).top, ScreenRect(d.m_courseBox).top + 25) << label;
            EXPECT_EQ(GetTopWindow(d.m_courseBox.m_hWnd), d.m_courseBox.Display().m_hWnd) << label;
        }
        if (c.mode == 1) {
            EXPECT_EQ(GetTopWindow(d.m_hWnd), c.large ? d.m_videoBox.m_hWnd : d.m_courseBox.m_hWnd) << label;
        }
        if (c.mode == 0) {
            EXPECT_EQ(d.m_toolBarFlag, 0) << label;
        }
        EXPECT_EQ(d.m_displayMode, c.mode) << label;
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
        EXPECT_EQ(Visible(a.area.m_videoBox), c.video) << label;
        EXPECT_EQ(Visible(a.area.m_courseBox), c.course) << label;
        if (c.video) {
            EXPECT_EQ(a.In(a.area.m_videoBox), c.rect) << label;
        }
        if (c.course) {
            EXPECT_EQ(a.In(a.area.m_courseBox), c.rect) << label;
        }
        EXPECT_EQ(a.area.m_displayMode, c.role == 0 ? 3 : 1) << label;
    }

    // A student of a one-to-one lesson: big/small until a stream plays in the courseware box, then
    // the courseware box alone for good.
    Session(0, 2, 0);
    Area a(840);
    EXPECT_TRUE(Visible(a.area.m_videoBox) && Visible(a.area.m_courseBox));
    EXPECT_EQ(a.In(a.area.m_courseBox), CRect(1, 0, 840, 630));
    EXPECT_EQ(a.area.m_displayMode, 3);
    a.area.SendMessage(WM_COURSEWARE_STREAM);
    a.Tick();
    EXPECT_FALSE(Visible(a.area.m_videoBox));
    EXPECT_EQ(a.In(a.area.m_courseBox), CRect(0, 0, 840, 629));
}

// ---- the strips, the switcher and the swap button ----------------------------------------------

TEST_F(DisplayArea, StripsMinimiseAndRestoreTheSmallBox)
{
    Area a(1000);
    TPlayDispalyDialog& d = a.area;
    d.m_toolBarFlag = 0;
    a.Tick();
    TVideoCourseBoxHeaderDialog& strip = d.m_videoBox.m_header;
    EXPECT_TRUE(Visible(strip.m_minButton));
    EXPECT_FALSE(Visible(strip.m_maxButton));
    // The buttons sit on the 25-pixel square at the visible strip's right end.
    EXPECT_EQ(a.In(d.m_videoBox).Width(), 250);
    const CRect box = ScreenRect(d.m_videoBox);
    EXPECT_EQ(ScreenRect(strip.m_minButton), CRect(box.right - 25, box.top, box.right, box.top + 25));

    // A press on the small box's strip and a drag over the courseware move no box.
    const CRect before = a.In(d.m_videoBox);
    HWND top = a.host.m_hWnd;
    CPoint p = ScreenRect(d.m_videoBox).TopLeft() + CPoint(20, 10) - CPoint(100, 50);
    Kit::InjectMouse(top, {MouseAction::Press, MouseButton::Left, p});
    Kit::InjectMouse(top, {MouseAction::Move, MouseButton::Left, p + CPoint(300, -200)});
    Kit::InjectMouse(top, {MouseAction::Release, MouseButton::Left, p + CPoint(300, -200)});
    Pump();
    EXPECT_EQ(a.In(d.m_videoBox), before);
    a.Tick();
    EXPECT_EQ(a.In(d.m_videoBox), before);

    a.ClickCentre(strip.m_minButton);
    a.Tick();
    EXPECT_EQ(a.In(d.m_videoBox), CRect(1, 605, 251, 630));
    EXPECT_TRUE(Visible(strip.m_maxButton));
    EXPECT_FALSE(Visible(strip.m_minButton));
    const CRect stripBox = ScreenRect(d.m_videoBox);
    EXPECT_EQ(ScreenRect(strip.m_maxButton), CRect(stripBox.right - 25, stripBox.top, stripBox.right, stripBox.bottom));
    EXPECT_EQ(d.m_videoMinimised, 1);
    EXPECT_FALSE(Visible(d.m_swapButton)) << "no swap while a strip is minimised";

    a.ClickCentre(strip.m_maxButton);
    a.Tick();
    EXPECT_EQ(a.In(d.m_videoBox).Size(), CSize(250, 199));
    EXPECT_EQ(d.m_videoMinimised, 0);
    EXPECT_TRUE(Visible(strip.m_minButton));
    EXPECT_TRUE(Visible(d.m_swapButton));

    // The courseware box's strip does the same for the small courseware box.
    d.m_largeBox = 0;
    a.Tick();
    a.ClickCentre(d.m_courseBox.m_header.m_minButton);
    a.Tick();
    EXPECT_EQ(a.In(d.m_courseBox), CRect(1, 605, 251, 630));
    EXPECT_EQ(d.m_courseMinimised, 1);
    EXPECT_EQ(d.m_courseBox.m_header.m_courseMinimised, 1);

}

TEST_F(DisplayArea, SwitcherShowsTheOtherLayoutAndHidesOnTheFifthTick)
{
    Area a(840);
    TPlayDispalyDialog& d = a.area;
    TLDragToolDialog& switcher = d.m_modeSwitcher;
    const auto layered = Kit::Layered(switcher.m_hWnd);
    EXPECT_TRUE(layered.layered && (layered.flags & LWA_ALPHA) && layered.alpha == 127);
    const auto swapLayered = Kit::Layered(d.m_swapButton.m_hWnd);
    EXPECT_TRUE(swapLayered.layered && (swapLayered.flags & LWA_ALPHA) && swapLayered.alpha == 127);

    // A move to the area's left edge shows it, 20 pixels in, 87 x 70.
    a.MoveTo({0, 100});
    ASSERT_TRUE(Visible(switcher));
    const CRect at = ScreenRect(switcher);
    EXPECT_EQ(at.TopLeft(), CPoint(120, 150));
    EXPECT_EQ(at.Size(), CSize(87, 70));
    EXPECT_TRUE(Visible(switcher.m_sideBySideButton));
    EXPECT_FALSE(Visible(switcher.m_bigSmallButton));
    // Low on the edge it stays at the area's middle height.
    a.MoveTo({0, 600});
    EXPECT_EQ(ScreenRect(switcher).top, 50 - 100 + (kHeight - 70) / 2);

    a.ClickCentre(switcher.m_sideBySideButton);
    a.Tick();
    EXPECT_EQ(d.m_displayMode, 0);
    EXPECT_EQ(a.In(d.m_videoBox).Height(), 629);
    switcher.SendMessage(WM_PAINT);
    EXPECT_TRUE(Visible(switcher.m_bigSmallButton));
    EXPECT_FALSE(Visible(switcher.m_sideBySideButton));
    a.ClickCentre(switcher.m_bigSmallButton);
    a.Tick();
    EXPECT_EQ(d.m_displayMode, 1);
    // Side by side cleared the swap flag (and the tool-bar flag): back in big/small the video is large.
    EXPECT_EQ(a.In(d.m_videoBox), CRect(1, 0, 840, 630));
    EXPECT_EQ(a.In(d.m_courseBox).Size(), CSize(250, 199));

    // Hidden on the fifth idle tick; a move over it starts the count again.
    switcher.m_idleTicks = 0;
    switcher.ShowWindow(SW_SHOW);
    for (int i = 1; i <= 3; ++i)
        switcher.SendMessage(WM_TIMER, TLDragToolDialog::kIdleTimer);
    switcher.m_bigSmallButton.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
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
        TPlayDispalyDialog& d = a.area;
        d.m_toolBarFlag = 0;
        d.m_displayMode = c.mode;
        d.m_largeBox = c.large;
        a.Tick();
        a.Tick(); // the boxes' moves settled: the swap flag is the large-box byte again
        if (c.mode == 1) {
            CWnd& small = c.large ? static_cast<CWnd&>(d.m_videoBox) : static_cast<CWnd&>(d.m_courseBox);
            const CRect s = ScreenRect(small);
            EXPECT_EQ(ScreenRect(d.m_swapButton), CRect(s.right - 55, s.top + 30, s.right - 5, s.top + 80)) << label;
        } else {
            EXPECT_EQ(ScreenRect(d.m_swapButton), CRect(-55, 30, -5, 80)) << label;
        }
        EXPECT_TRUE(Visible(d.m_swapButton)) << label;
        Area::ClickCentre(d.m_swapButton.m_swapButton);
        a.Tick();
        EXPECT_EQ(d.m_displayMode, 1) << label;
        EXPECT_EQ(d.m_largeBox, c.largeAfter) << label;
        CWnd& large = c.largeAfter ? static_cast<CWnd&>(d.m_courseBox) : static_cast<CWnd&>(d.m_videoBox);
        EXPECT_EQ(a.In(large), CRect(1, 0, 840, 630)) << label;
    }
}

// ---- the tool bar ------------------------------------------------------------------------------

TEST_F(DisplayArea, ToolBarOnTheBottomEdgeShownByTheBottomBands)
{
    for (int width : {840, 1000, 700}) {
        Area a(width);
        TPlayDispalyDialog& d = a.area;
        EXPECT_TRUE(Visible(d.m_toolBar)) << "the first ticks show it";
        // Centred, never left of the area.
        EXPECT_EQ(ScreenRect(d.m_toolBar), CRect(CPoint(100 + std::max(0, (width - 840) / 2), 50 + kHeight - 100),
                                                 CSize(840, 100)))
            << width;
    }

    Area a(840);
    TPlayDispalyDialog& d = a.area;
    d.m_toolBarFlag = 0;
    d.m_toolBar.ShowWindow(SW_HIDE);
    a.Tick();
    EXPECT_FALSE(Visible(d.m_toolBar)) << "a cleared flag keeps it hidden";
    // The area's own bottom band (its left column: the boxes cover the rest).
    a.MoveTo({0, kHeight - 3});
    EXPECT_TRUE(Visible(d.m_toolBar));
    d.m_toolBar.ShowWindow(SW_HIDE);
    // The large courseware display's bottom band.
    a.MoveTo({600, kHeight - 2});
    EXPECT_TRUE(Visible(d.m_toolBar));
    EXPECT_EQ(d.m_toolBarFlag, 1) << "a shown bar lifts the small box";
    d.m_toolBarFlag = 0;
    d.m_toolBar.ShowWindow(SW_HIDE);
    // The video box's bottom band also sets the flag (side by side: the video box on the left).
    d.m_displayMode = 0;
    d.m_largeBox = 0;
    a.Tick();
    a.MoveTo({300, kHeight - 3});
    EXPECT_TRUE(Visible(d.m_toolBar));
    EXPECT_EQ(d.m_toolBarFlag, 1);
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
        TPlayDispalyDialog& d = a.area;
        d.m_displayMode = c.mode;
        d.m_largeBox = c.large;
        d.m_videoMinimised = c.videoMin;
        d.m_toolBarFlag = c.toolBar;
        a.Tick();
        a.Tick();
        // Everything but the tool bar's own windows.
        auto watched = [&](HWND hwnd) {
            if (hwnd == d.m_swapButton.m_hWnd || hwnd == d.m_modeSwitcher.m_hWnd)
                return true;
            for (HWND w = hwnd; w; w = ::GetParent(w)) {
                if (w == d.m_toolBar.m_hWnd)
                    return false;
                if (w == d.m_hWnd)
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
    Kit::SetMessageObserver([&](const MSG& msg) { paints += msg.message == WM_PAINT && msg.hwnd == a.area.m_videoBox.m_hWnd; });
    a.area.m_largeBox = 0;
    a.Tick();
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
        Area::ClickCentre(*d.m_toolBar.GetDlgItem(IDC_TOOL_ANSWER_CARD));
        TransBackDialog* plate = cards.TeacherPlate();
        ASSERT_NE(plate, nullptr);
        const CRect w = ScreenRect(d);
        EXPECT_EQ(ScreenRect(*plate), CRect(w.right - 366, w.bottom - 100 - 147, w.right, w.bottom - 100));
        EXPECT_TRUE(Visible(*plate));
        EXPECT_EQ(ScreenRect(*plate->Card()), ScreenRect(*plate));

        d.m_toolBarFlag = 0;
        d.m_toolBar.ShowWindow(SW_HIDE);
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
        a.Tick();
        const CRect w = ScreenRect(d);
        EXPECT_EQ(ScreenRect(*cards.StudentPlate()), CRect(w.right - 366, w.bottom - 247, w.right, w.bottom - 100));
        d.SendMessage(WM_CLOSE_STUDENT_CARD);
        EXPECT_EQ(cards.StudentPlate(), nullptr);
        d.SendMessage(WM_CLOSE_STUDENT_CARD);
        a.Tick();
    }
}

// ---- presentations -----------------------------------------------------------------------------

TEST_F(DisplayArea, ToolBarOpensAPresentationInTheCoursewareBoxAndHearsItIsReady)
{
    melno::test::TempDir dir("display-area-courseware");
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
    TPlayDispalyDialog& d = a.area;
    TCourseDisplayDialog& view = d.m_courseBox.Display();
    EXPECT_EQ(view.GetParent(), &d.m_courseBox);
    view.m_slideFolder = dir.Path() / "Course";
    view.SetOfficeFactory([settings] { return std::make_unique<TBroltPPt>(settings); });
    provider.AnswerFileDialog((dir.Path() / "deck.pptx").wstring());
    Area::ClickCentre(*d.m_toolBar.GetDlgItem(IDC_TOOL_SWITCH_COURSEWARE));
    ASSERT_TRUE(view.IsBusy());
    EXPECT_EQ(d.m_courseBox.ViewOpening(), 1);
    // The end of the class waits for the conversion.
    provider.AnswerMessageBox(IDYES);
    d.m_toolBar.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_TOOL_END_CLASS, BN_CLICKED), 0);
    EXPECT_EQ(provider.MessageBoxes().back().text, L"正在打开课件，请稍后关闭");

    std::ofstream(dir.Path() / "release") << "go";
    ASSERT_TRUE(Kit::RunUntil([&] { return !view.IsBusy(); }, 20s));
    Pump();
    EXPECT_EQ(view.SlideCount(), 2);
    // The ready message reached the tool bar, which told the pane (teacher, mode 0, one-to-one).
    EXPECT_EQ(d.Pane().m_noCourseware, 0);
    EXPECT_EQ(d.Pane().m_switchedToCourseware, 1);
}

} // namespace
