// Headless window kit: show state and placement, tracking sizes, re-parenting, modal loops of plain
// windows, keys and characters, activation, cursors, owned posts and z-order.
#include "ui/core/Controls.h"
#include "ui/core/Dialog.h"
#include "ui/core/Kit.h"
#include "ui/core/KitTestSupport.h"

#include <gtest/gtest.h>
#include <thread>

using namespace melno::ui;
using melno::ui::test::Argb;
using melno::ui::test::Swatch;
using namespace std::chrono_literals;

namespace {

// A private message number above WM_USER, so it collides with no kit message; only the owned-post
// test sends it.
constexpr UINT WM_TEST = WM_USER + 7;

// A window whose messages a test answers and records.
class Probe : public CWnd {
public:
    // Every message the proc saw, in arrival order, including ones that answer consumed; tests
    // clear it before a step so counts cover only that step.
    std::vector<MSG> log;
    // An empty optional falls through to CWnd::WindowProc and its message map and default
    // handling; any value is returned as the result instead.
    std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)> answer;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Logged before answer runs, so a message the test consumes is still recorded.
        log.push_back({m_hWnd, message, wParam, lParam});
        if (answer)
            if (auto result = answer(message, wParam, lParam))
                return *result;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // Returns copies of the matching entries in log order, so clearing log later does not change a
    // result already taken.
    std::vector<MSG> Only(UINT message) const
    {
        std::vector<MSG> out;
        for (auto& m : log)
            if (m.message == message)
                out.push_back(m);
        return out;
    }
};

// Screen coordinates: a child's rect is its offset inside its top-level plus the top-level's
// position.
CRect WindowRect(HWND hwnd)
{
    CRect r;
    GetWindowRect(hwnd, &r);
    return r;
}

} // namespace

TEST(WindowState, ShowStateFollowsSystemCommandsAndAChildAnswersForItsTopLevel)
{
    Probe top;
    CWnd child;
    const CRect normal(10, 10, 110, 60);
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, normal, nullptr));
    ASSERT_TRUE(child.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &top, 1));
    // The rows run in order and each starts from the state the one before left. The fourth
    // minimises a maximised window, whose window rect stays the screen while iconic. The fifth
    // restores to the normal rect, not back to maximised.
    struct Case {
        WPARAM command;
        bool iconic, zoomed;
        UINT showCmd;
        CRect rect;
    } cases[] = {
        {SC_MINIMIZE, true, false, SW_SHOWMINIMIZED, normal},
        {SC_RESTORE, false, false, SW_SHOWNORMAL, normal},
        {SC_MAXIMIZE, false, true, SW_SHOWMAXIMIZED, Kit::ScreenRect()},
        {SC_MINIMIZE, true, false, SW_SHOWMINIMIZED, Kit::ScreenRect()},
        {SC_RESTORE, false, false, SW_SHOWNORMAL, normal},
    };
    for (const auto& c : cases) {
        top.SendMessage(WM_SYSCOMMAND, c.command);
        // Placed after the send, so failures in the checks below carry the command value.
        SCOPED_TRACE(c.command);
        EXPECT_EQ(IsIconic(top.m_hWnd), c.iconic);
        EXPECT_EQ(IsZoomed(top.m_hWnd), c.zoomed);
        // The child has no show state of its own and reports its top-level's.
        EXPECT_EQ(IsIconic(child.m_hWnd), c.iconic);
        EXPECT_EQ(IsZoomed(child.m_hWnd), c.zoomed);
        WINDOWPLACEMENT placement;
        ASSERT_TRUE(top.GetWindowPlacement(&placement));
        EXPECT_EQ(placement.showCmd, c.showCmd);
        // The restored rectangle stays the created one in every row, including while maximised or
        // minimised.
        EXPECT_EQ(CRect(placement.rcNormalPosition), normal);
        EXPECT_EQ(WindowRect(top.m_hWnd), c.rect);
    }
}

TEST(WindowState, SetWindowPlacementGivesTheRestoredRectangleAndTheShowState)
{
    Probe top;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(10, 10, 110, 60), nullptr));
    WINDOWPLACEMENT placement;
    placement.showCmd = SW_SHOWMAXIMIZED;
    placement.rcNormalPosition = CRect(40, 50, 240, 150);
    // SW_SHOWMAXIMIZED both records rcNormalPosition and maximises, so the window covers the
    // screen and not the given rectangle.
    ASSERT_TRUE(top.SetWindowPlacement(&placement));
    EXPECT_TRUE(top.IsZoomed());
    EXPECT_EQ(WindowRect(top.m_hWnd), Kit::ScreenRect());
    // While maximised, a new placement changes where a restore goes.
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = CRect(5, 6, 105, 56);
    // SW_SHOWNORMAL leaves the maximised state and moves straight to the new normal rect, 100 by
    // 50 at (5,6).
    ASSERT_TRUE(top.SetWindowPlacement(&placement));
    EXPECT_FALSE(top.IsZoomed());
    EXPECT_EQ(WindowRect(top.m_hWnd), CRect(5, 6, 105, 56));
    // The placement changes state and position without hiding the window.
    EXPECT_TRUE(top.IsWindowVisible());
}

TEST(WindowState, MinMaxInfoLimitsSizesAndPlacesAMaximisedWindow)
{
    Probe top;
    const CRect area(100, 50, 700, 450);
    // Installed before Create, so every size query from creation on gets these limits.
    top.answer = [&](UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (m != WM_GETMINMAXINFO)
            return {};
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        EXPECT_EQ(info->ptMaxSize.x, Kit::ScreenRect().Width()); // the whole screen by default
        info->ptMinTrackSize = {200, 100};
        info->ptMaxTrackSize = {900, 600};
        info->ptMaxPosition = {area.left, area.top};
        info->ptMaxSize = {area.Width(), area.Height()};
        // Returning 0 consumes the message, so the defaults do not overwrite the values set here.
        return 0;
    };
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 300), nullptr));
    struct Case {
        CSize asked, given;
    } cases[] = {{{50, 50}, {200, 100}}, {{400, 250}, {400, 250}}, {{2000, 2000}, {900, 600}}};
    for (const auto& c : cases) {
        // SWP_NOMOVE keeps the window at (0,0), so only the size passes through the limits.
        top.SetWindowPos(nullptr, 0, 0, c.asked.cx, c.asked.cy, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(WindowRect(top.m_hWnd).Size(), c.given) << c.asked.cx;
    }
    // The kit queries the window again and gets the answered values, not the defaults.
    MINMAXINFO info = Kit::MinMaxInfo(top.m_hWnd);
    EXPECT_EQ(info.ptMinTrackSize.x, 200);
    // Maximising uses ptMaxPosition and ptMaxSize, giving (100,50)-(700,450) rather than the
    // screen.
    top.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    EXPECT_EQ(WindowRect(top.m_hWnd), area);
}

// With every frame metric zero, a window's client area has the same size as its window rect.
TEST(WindowState, SystemMetricsHaveNoFramesAndTheScreensSize)
{
    struct Case {
        int index, value;
    } cases[] = {
        {SM_CXSCREEN, Kit::ScreenRect().Width()}, {SM_CYSCREEN, Kit::ScreenRect().Height()},
        {SM_CXFRAME, 0}, {SM_CYFRAME, 0}, {SM_CXDLGFRAME, 0}, {SM_CYDLGFRAME, 0},
        {SM_CXBORDER, 0}, {SM_CYBORDER, 0}, {SM_CYCAPTION, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
}

TEST(WindowState, SetParentToNoneAndBackKeepsTheHandleAndThePlace)
{
    Swatch top(RGB(0, 0, 255)), panel(RGB(255, 0, 0)), inner(RGB(0, 255, 0));
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(100, 100, 400, 300), nullptr));
    ASSERT_TRUE(panel.Create(L"", WS_CHILD | WS_VISIBLE, CRect(20, 30, 120, 90), &top, 1));
    ASSERT_TRUE(inner.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &panel, 2));
    // Lets the pending paints run before any pixel is read.
    Kit::ProcessPendingMessages();
    HWND hwnd = panel.m_hWnd;
    // The panel sits at (20,30) inside a top-level at (100,100), so on screen it spans
    // (120,130)-(220,190).
    const CRect onScreen(120, 130, 220, 190);
    ASSERT_EQ(WindowRect(hwnd), onScreen);

    // Returns the old parent. The panel becomes a popup at the same screen rect with its own back
    // buffer, and inner now belongs to it.
    EXPECT_EQ(SetParent(hwnd, nullptr), top.m_hWnd);
    Kit::ProcessPendingMessages();
    EXPECT_EQ(panel.m_hWnd, hwnd);
    EXPECT_TRUE(Kit::IsTopLevel(hwnd));
    EXPECT_EQ(panel.GetStyle() & (WS_CHILD | WS_POPUP), WS_POPUP);
    EXPECT_EQ(WindowRect(hwnd), onScreen);
    EXPECT_EQ(Kit::TopLevelOf(inner.m_hWnd), hwnd);
    EXPECT_EQ(Kit::PixelAt(hwnd, 50, 50), Argb(RGB(255, 0, 0)));
    // inner covers (0,0)-(10,10) of the panel, so (5,5) shows its colour.
    EXPECT_EQ(Kit::PixelAt(hwnd, 5, 5), Argb(RGB(0, 255, 0)));
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 50, 50), Argb(RGB(0, 0, 255))); // uncovered
    EXPECT_EQ(GetParent(hwnd), nullptr);

    // The previous parent is reported as null because the detached panel had neither parent nor
    // owner.
    EXPECT_EQ(SetParent(hwnd, top.m_hWnd), nullptr);
    Kit::ProcessPendingMessages();
    EXPECT_FALSE(Kit::IsTopLevel(hwnd));
    EXPECT_EQ(panel.GetStyle() & (WS_CHILD | WS_POPUP), WS_CHILD);
    EXPECT_EQ(WindowRect(hwnd), onScreen);
    // As a child again it has no back buffer and draws into its top-level's.
    EXPECT_EQ(Kit::BackBuffer(hwnd), nullptr);
    // (50,50) in the top-level lies inside the panel's span (20..120, 30..90), so the panel's red
    // shows again.
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 50, 50), Argb(RGB(255, 0, 0)));
    EXPECT_EQ(GetParent(hwnd), top.m_hWnd);
    // A window cannot become its own descendant's child.
    EXPECT_EQ(SetParent(top.m_hWnd, inner.m_hWnd), nullptr);
    // The refused call leaves the top-level as it was.
    EXPECT_TRUE(Kit::IsTopLevel(top.m_hWnd));
}

TEST(WindowState, RunModalLoopOfAPlainWindowDisablesItsOwnerUntilItEnds)
{
    Probe owner, panel;
    ASSERT_TRUE(owner.Create(L"owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    ASSERT_TRUE(panel.Create(L"panel", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), &owner));
    bool ownerEnabledInside = true;
    // The task runs from inside RunModalLoop's dispatching, which is where the owner is seen
    // disabled; EndModalLoop's 7 becomes the loop's result.
    Kit::PostTask(panel.m_hWnd, [&] {
        ownerEnabledInside = owner.IsWindowEnabled();
        EXPECT_TRUE(panel.IsInModalLoop());
        panel.EndModalLoop(7);
    });
    EXPECT_EQ(panel.RunModalLoop(), 7);
    EXPECT_FALSE(ownerEnabledInside);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_FALSE(panel.IsInModalLoop());

    // A window destroyed while its loop runs ends it with -1; its owner comes back.
    auto doomed = std::make_unique<Probe>();
    ASSERT_TRUE(doomed->Create(L"doomed", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), &owner));
    // reset deletes the Probe, whose destructor destroys its window while that window's loop is
    // still running.
    Kit::PostTask(doomed->m_hWnd, [&] { doomed.reset(); });
    // Taken now because the task empties doomed before RunModalLoop returns.
    Probe* raw = doomed.get();
    EXPECT_EQ(raw->RunModalLoop(), -1);
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST(WindowState, KeysCarryTheRepeatBitAndTheFilterMayConsumeThem)
{
    Probe top;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr));
    std::vector<MSG> filtered;
    // The filter sees each injected key message before delivery; returning true consumes it, here
    // only for 'X'.
    Kit::SetKeyFilter([&](const MSG& m) {
        filtered.push_back(m);
        return m.wParam == 'X';
    });
    // First press has neither bit, an auto-repeat sets the previous-state bit, a release sets
    // both, and 'X' is filtered out.
    struct Case {
        UINT key;
        bool down, repeat;
        UINT message;
        LPARAM bits; // bits 30 and 31
        bool delivered;
    } cases[] = {
        {'A', true, false, WM_KEYDOWN, 0, true},
        {'A', true, true, WM_KEYDOWN, KF_REPEAT_BIT, true},
        {'A', false, false, WM_KEYUP, KF_REPEAT_BIT | KF_UP_BIT, true},
        {'X', true, false, WM_KEYDOWN, 0, false},
    };
    for (const auto& c : cases) {
        top.log.clear();
        filtered.clear();
        Kit::InjectKey(top.m_hWnd, c.key, c.down, c.repeat);
        // The filter runs exactly once per injection, even for a key it consumes.
        ASSERT_EQ(filtered.size(), 1u);
        EXPECT_EQ(filtered[0].message, c.message);
        EXPECT_EQ(filtered[0].hwnd, top.m_hWnd);
        EXPECT_EQ(filtered[0].lParam & (KF_REPEAT_BIT | KF_UP_BIT), c.bits);
        EXPECT_EQ(top.Only(c.message).size(), c.delivered ? 1u : 0u);
    }
    // A negative key state means down: 'X' counts as pressed although its message was consumed,
    // while 'A' was released.
    EXPECT_LT(GetKeyState('X'), 0);
    EXPECT_EQ(GetKeyState('A'), 0);
    // A non-ASCII character arrives as one WM_CHAR carrying its UTF-16 unit in wParam.
    Kit::InjectChar(top.m_hWnd, L'字');
    ASSERT_EQ(top.Only(WM_CHAR).size(), 1u);
    EXPECT_EQ(top.Only(WM_CHAR)[0].wParam, static_cast<WPARAM>(L'字'));
    Kit::SetKeyFilter(nullptr);
    // With no filter left, the 'X' release reaches the window.
    Kit::InjectKey(top.m_hWnd, 'X', false, false);
    EXPECT_EQ(top.Only(WM_KEYUP).size(), 1u);
}

TEST(WindowState, ActivationTellsBothWindows)
{
    Probe a, b;
    ASSERT_TRUE(a.Create(L"a", WS_POPUP | WS_VISIBLE, CRect(0, 0, 50, 50), nullptr));
    ASSERT_TRUE(b.Create(L"b", WS_POPUP | WS_VISIBLE, CRect(60, 0, 110, 50), nullptr));
    SetActiveWindow(a.m_hWnd);
    EXPECT_EQ(GetActiveWindow(), a.m_hWnd);
    // Clears a's log so only the switch below is counted.
    a.log.clear();
    EXPECT_TRUE(b.SetForegroundWindow());
    EXPECT_EQ(GetActiveWindow(), b.m_hWnd);
    ASSERT_EQ(a.Only(WM_ACTIVATE).size(), 1u);
    EXPECT_EQ(LOWORD(a.Only(WM_ACTIVATE)[0].wParam), WA_INACTIVE);
    // lParam names the other window in the switch: for a, the one gaining activation; for b, the
    // one losing it.
    EXPECT_EQ(a.Only(WM_ACTIVATE)[0].lParam, reinterpret_cast<LPARAM>(b.m_hWnd));
    ASSERT_EQ(b.Only(WM_ACTIVATE).size(), 1u);
    EXPECT_EQ(LOWORD(b.Only(WM_ACTIVATE)[0].wParam), WA_ACTIVE);
    EXPECT_EQ(b.Only(WM_ACTIVATE)[0].lParam, reinterpret_cast<LPARAM>(a.m_hWnd));
    // A press activates with WA_CLICKACTIVE; a disabled window is not activated.
    Kit::InjectMouse(a.m_hWnd, {MouseAction::Press, MouseButton::Left, {5, 5}});
    Kit::InjectMouse(a.m_hWnd, {MouseAction::Release, MouseButton::Left, {5, 5}});
    EXPECT_EQ(GetActiveWindow(), a.m_hWnd);
    EXPECT_EQ(LOWORD(a.Only(WM_ACTIVATE).back().wParam), WA_CLICKACTIVE);
    b.EnableWindow(FALSE);
    SetActiveWindow(b.m_hWnd);
    // The disabled window refuses activation and a stays active.
    EXPECT_EQ(GetActiveWindow(), a.m_hWnd);
}

TEST(WindowState, TheWindowUnderThePointerChoosesTheCursor)
{
    Probe top, link;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    ASSERT_TRUE(link.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 40, 40), &top, 1));
    link.answer = [](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_SETCURSOR)
            return {};
        SetCursor(LoadCursor(nullptr, IDC_HAND));
        return TRUE;
    };
    struct Case {
        CPoint at;
        const char* cursor;
    } cases[] = {{{20, 20}, "pointer"}, {{80, 80}, "default"}, {{30, 30}, "pointer"}};
    for (const auto& c : cases) {
        Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, c.at});
        EXPECT_STREQ(Kit::CursorName(), c.cursor) << c.at.x;
    }
    // A child that does not choose leaves the cursor to its parent.
    top.answer = [](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_SETCURSOR)
            return {};
        SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
        return TRUE;
    };
    // Without an answer the child's DefWindowProc forwards WM_SETCURSOR to its parent, whose
    // size-all choice shows as "move".
    link.answer = nullptr;
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {20, 20}});
    EXPECT_STREQ(Kit::CursorName(), "move");
    // An integer id that names no cursor loads as null.
    EXPECT_EQ(LoadCursor(nullptr, reinterpret_cast<LPCWSTR>(1)), nullptr);
}

TEST(WindowState, SystemCommandMoveByCaptionDragsTheWindow)
{
    Probe top;
    top.answer = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_LBUTTONDOWN)
            return {};
        SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
        // Posted rather than sent, so the move starts after the press handler returns, once
        // pending messages are processed.
        top.PostMessage(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
        return 0;
    };
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(100, 100, 200, 200), nullptr));
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Press, MouseButton::Left, {10, 10}});
    Kit::ProcessPendingMessages();
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {40, 30}});
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Release, MouseButton::Left, {40, 30}});
    // The drag follows the pointer from (10,10) to (40,30), which moves the window by (30,20) from
    // (100,100).
    EXPECT_EQ(WindowRect(top.m_hWnd), CRect(130, 120, 230, 220));
    EXPECT_STREQ(Kit::CursorName(), "move");
}

namespace {
// Counts Payload destructions by any path; each fate resets it.
int s_freed = 0;
struct Payload {
    int value;
    ~Payload() { ++s_freed; }
};
// The drop callback given to PostMessageOwned; the checks below expect it to run only for a post
// that is not delivered.
void FreePayload(WPARAM, LPARAM l) { delete reinterpret_cast<Payload*>(l); }
} // namespace

TEST(WindowState, AnOwnedPayloadIsFreedOnceWhenDroppedAndNeverWhenDelivered)
{
    // Delivered: the handler deletes the payload and the kit must not. StaleHandle: the post
    // fails. DestroyedBeforeDelivery: the queued message is dropped. In every case exactly one
    // destruction is expected.
    enum class Fate { Delivered, StaleHandle, DestroyedBeforeDelivery };
    for (Fate fate : {Fate::Delivered, Fate::StaleHandle, Fate::DestroyedBeforeDelivery}) {
        SCOPED_TRACE(static_cast<int>(fate));
        s_freed = 0;
        int handled = 0;
        auto* payload = new Payload{42};
        auto post = [&](HWND hwnd) {
            return PostMessageOwned(hwnd, WM_TEST, 0, reinterpret_cast<LPARAM>(payload), FreePayload);
        };
        {
            Probe w;
            w.answer = [&](UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
                if (m != WM_TEST)
                    return {};
                ++handled;
                EXPECT_EQ(reinterpret_cast<Payload*>(l)->value, 42);
                delete reinterpret_cast<Payload*>(l); // the handler owns it
                return 0;
            };
            // Created without WS_VISIBLE; a hidden window still receives posted messages.
            ASSERT_TRUE(w.Create(L"w", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
            HWND hwnd = w.m_hWnd;
            if (fate == Fate::StaleHandle) {
                w.DestroyWindow();
                // The post to a destroyed handle fails, yet the payload is still freed once, as
                // the s_freed check below shows.
                EXPECT_FALSE(post(hwnd));
            } else {
                EXPECT_TRUE(post(hwnd));
                if (fate == Fate::DestroyedBeforeDelivery)
                    w.DestroyWindow();
                // The window was destroyed before this runs, so the queued WM_TEST is dropped
                // instead of handled.
                Kit::ProcessPendingMessages();
            }
        }
        EXPECT_EQ(handled, fate == Fate::Delivered ? 1 : 0);
        EXPECT_EQ(s_freed, 1);
    }
}

TEST(WindowState, RaisingTheTopmostChildPaintsNothing)
{
    Swatch top(RGB(0, 0, 255)), low(RGB(255, 0, 0)), high(RGB(0, 255, 0));
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    ASSERT_TRUE(low.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 60), &top, 1));
    ASSERT_TRUE(high.Create(L"", WS_CHILD | WS_VISIBLE, CRect(30, 30, 80, 80), &top, 2));
    Kit::ProcessPendingMessages();
    struct Case {
        CWnd* raised;
        int paints;             // of the top-level window afterwards
        std::uint32_t overlap;  // the pixel both children cover
    } cases[] = {
        {&high, 0, Argb(RGB(0, 255, 0))},
        {&low, 1, Argb(RGB(255, 0, 0))},
        {&low, 0, Argb(RGB(255, 0, 0))},
    };
    for (const auto& c : cases) {
        int before = top.paints;
        // A null insertAfter becomes HWND_TOP in CWnd::SetWindowPos, and NOMOVE with NOSIZE leaves
        // only the z-order to change.
        c.raised->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        Kit::ProcessPendingMessages();
        EXPECT_EQ(top.paints - before, c.paints);
        // (45,45) lies inside both low (10..60) and high (30..80).
        EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 45, 45), c.overlap);
    }
}

TEST(WindowState, AHandleMadeTopmostInPlaceAndBackByTheFreeFunction)
{
    CWnd top;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(10, 20, 110, 70), nullptr));
    // With NOMOVE and NOSIZE only the topmost state changes; the rect is kept.
    ASSERT_TRUE(SetWindowPos(top.m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(Kit::IsTopMost(top.m_hWnd));
    EXPECT_EQ(WindowRect(top.m_hWnd), CRect(10, 20, 110, 70));
    ASSERT_TRUE(SetWindowPos(top.m_hWnd, HWND_NOTOPMOST, 30, 40, 0, 0, SWP_NOSIZE));
    EXPECT_FALSE(Kit::IsTopMost(top.m_hWnd));
    // A move is applied in the same call; NOSIZE keeps the 100x50 size at the new (30,40).
    EXPECT_EQ(WindowRect(top.m_hWnd), CRect(30, 40, 130, 90));
    // A null handle is rejected.
    EXPECT_FALSE(SetWindowPos(nullptr, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
}
