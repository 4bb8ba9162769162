// Headless window kit: handles, messages across threads, timers, modal loops, templates, input.
#include "ui/core/Controls.h"
#include "ui/core/Dialog.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace melno::ui;
using namespace std::chrono_literals;

namespace {

// Private message id used by every test as its own probe, above WM_USER so that it stays clear of
// the system messages the kit sends.
constexpr UINT WM_TEST = WM_USER + 1;

// A window that records the messages it receives.
class Recorder : public CWnd {
public:
    // One received message as WindowProc saw it.
    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        HWND other = nullptr;
    };
    // Every message in arrival order, including those sent during Create. Tests clear it before a
    // step so that the counts show only what that step caused.
    std::vector<Entry> log;
    // When set, its return value is the message's result and CWnd::WindowProc is not called for
    // any message. When unset, the default handling runs.
    std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;

    // Logs before dispatching, so a message whose handler throws is still counted.
    // AThrowingHandlerDoesNotStopTheLoop relies on this.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        log.push_back({message, wParam, lParam});
        if (onMessage)
            return onMessage(message, wParam, lParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // Number of logged messages with this id, counted over the whole log since the last clear.
    int Count(UINT message) const
    {
        return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const Entry& e) { return e.message == message; }));
    }
    // Copies of the logged entries with this id, in arrival order.
    std::vector<Entry> Only(UINT message) const
    {
        std::vector<Entry> out;
        for (auto& e : log)
            if (e.message == message)
                out.push_back(e);
        return out;
    }
};

// Moves first so that the pointer is over the target before the press. Press and release share one
// point, because a release away from the press point gives no click.
void Click(HWND top, CPoint p)
{
    Kit::InjectMouse(top, {MouseAction::Move, MouseButton::Left, p});
    Kit::InjectMouse(top, {MouseAction::Press, MouseButton::Left, p});
    Kit::InjectMouse(top, {MouseAction::Release, MouseButton::Left, p});
}

} // namespace

TEST(WindowKit, StaleHandlesAreRecognisedAndPostsToThemRefused)
{
    // The handle outlives its Recorder, whose destruction at the end of the inner scope makes it
    // stale.
    HWND stale;
    {
        Recorder w;
        ASSERT_TRUE(w.Create(L"t", WS_POPUP, CRect(0, 0, 50, 50), nullptr));
        stale = w.m_hWnd;
        EXPECT_TRUE(IsWindow(stale));
    }
    EXPECT_FALSE(IsWindow(stale));
    // Posting to a dead handle fails, and sending to it returns 0 without reaching any handler.
    EXPECT_FALSE(PostMessage(stale, WM_TEST, 0, 0));
    EXPECT_EQ(SendMessage(stale, WM_TEST, 0, 0), 0);
    // No CWnd is mapped to a dead handle, so FromHandle cannot hand back a destroyed object.
    EXPECT_EQ(CWnd::FromHandle(stale), nullptr);
    // A new window in the same slot gets a different handle.
    Recorder again;
    ASSERT_TRUE(again.Create(L"t", WS_POPUP, CRect(0, 0, 50, 50), nullptr));
    // A new window must not reuse the old value, or stale handles would reach the new window.
    EXPECT_NE(again.m_hWnd, stale);
    EXPECT_FALSE(IsWindow(nullptr));
    // A value the kit never handed out is not a window either.
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234)));
}

// Posts from different threads may interleave in any way. Only each sender's own sequence must
// stay in order.
TEST(WindowKit, PostsFromFourThreadsArriveInOrderPerSender)
{
    Recorder w;
    ASSERT_TRUE(w.Create(L"t", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                PostMessage(w.m_hWnd, WM_TEST, t, i);
        });
    // The posts are handled on this thread, so it must pump messages while the senders run. The
    // wait ends once all 8000 messages have arrived.
    ASSERT_TRUE(Kit::RunUntil([&] { return w.Count(WM_TEST) == kThreads * kEach; }, 10s));
    for (auto& s : senders)
        s.join();
    // Entries start at -1, so each sender's first lParam must be 0. A sender then needs 0, 1, 2, …
    // with no gap or swap, and a failure names the sender.
    std::vector<LPARAM> last(kThreads, -1);
    for (auto& e : w.Only(WM_TEST)) {
        EXPECT_EQ(e.lParam, last[e.wParam] + 1) << "sender " << e.wParam;
        last[e.wParam] = e.lParam;
    }
}

TEST(WindowKit, SendMessageFromAWorkerReturnsTheHandlersResult)
{
    Recorder w;
    ASSERT_TRUE(w.Create(L"t", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    std::thread::id handledOn;
    // Records which thread runs the handler. It returns wParam doubled, so 21 gives 42.
    w.onMessage = [&](UINT m, WPARAM wp, LPARAM) -> LRESULT {
        if (m == WM_TEST) {
            handledOn = std::this_thread::get_id();
            return static_cast<LRESULT>(wp * 2);
        }
        return 0;
    };
    // -1 marks "not yet answered"; the handler here never returns a negative value.
    std::atomic<LRESULT> result{-1};
    std::thread worker([&] { result = SendMessage(w.m_hWnd, WM_TEST, 21, 0); });
    // The worker's SendMessage blocks until this thread pumps, so joining before this wait would
    // hang.
    ASSERT_TRUE(Kit::RunUntil([&] { return result.load() != -1; }, 5s));
    worker.join();
    EXPECT_EQ(result.load(), 42);
    // A send from another thread is handled on the window's own thread, not on the sender's.
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    // Same thread: a direct call.
    EXPECT_EQ(w.SendMessage(WM_TEST, 5), 10);
}

TEST(WindowKit, SendMessageToAWindowDestroyedBeforeItRunsReturnsZero)
{
    auto w = std::make_unique<Recorder>();
    ASSERT_TRUE(w->Create(L"t", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    HWND hwnd = w->m_hWnd;
    std::atomic<bool> done{false};
    std::atomic<LRESULT> result{-1};
    // Set just before the send, so that the reset below happens while the send is queued or about
    // to be.
    std::atomic<bool> started{false};
    std::thread worker([&] {
        started = true;
        result = SendMessage(hwnd, WM_TEST, 1, 0);
        done = true;
    });
    while (!started) {
        std::this_thread::yield();
    }
    // The request may or may not be queued yet: either way the window is gone when it is handled.
    w.reset();
    // Pumping lets a queued request be taken up. By then the window is gone, so the worker's send
    // returns 0.
    ASSERT_TRUE(Kit::RunUntil([&] { return done.load(); }, 5s));
    worker.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(WindowKit, SendMessageBetweenTwoUiThreadsDoesNotDeadlock)
{
    Recorder mainWindow;
    ASSERT_TRUE(mainWindow.Create(L"main", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    std::atomic<HWND> otherHandle{nullptr};
    std::atomic<bool> stop{false};
    std::atomic<LRESULT> answer{-1};
    // The main window answers WM_TEST with 7 and the other thread's window with 9, so each result
    // shows which side handled it.
    mainWindow.onMessage = [&](UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_TEST ? 7 : 0; };
    std::thread other([&] {
        Recorder w;
        // Created on the other thread, so its messages are handled there.
        w.Create(L"other", WS_POPUP, CRect(0, 0, 10, 10), nullptr);
        // While its send to the main thread waits, the main thread sends back to it.
        w.onMessage = [&](UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_TEST ? 9 : 0; };
        otherHandle = w.m_hWnd;
        // While this send waits for the main thread, the main thread sends back at 208. Both
        // threads must handle incoming sends while blocked, or the two waits deadlock.
        answer = SendMessage(mainWindow.m_hWnd, WM_TEST, 0, 0);
        // Keeps the other thread pumping until the main thread is done with its window. The window
        // is then destroyed on its own thread when the lambda returns.
        Kit::RunUntil([&] { return stop.load(); }, 5s);
    });
    // The handle is published before the send at 204, so the main thread may reach 208 while the
    // other thread is still blocked.
    ASSERT_TRUE(Kit::RunUntil([&] { return otherHandle.load() != nullptr; }, 5s));
    EXPECT_EQ(SendMessage(otherHandle, WM_TEST, 0, 0), 9);
    ASSERT_TRUE(Kit::RunUntil([&] { return answer.load() != -1; }, 5s));
    EXPECT_EQ(answer.load(), 7);
    stop = true;
    other.join();
}

TEST(WindowKit, TimersRepeatUntilKilledAndDieWithTheirWindow)
{
    Recorder w;
    ASSERT_TRUE(w.Create(L"t", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    int ticks = 0;
    w.onMessage = [&](UINT m, WPARAM id, LPARAM) -> LRESULT {
        // Only timer 7 counts as a tick, and it is killed from inside its third tick. A fourth
        // tick of timer 7 would make ticks 4.
        if (m == WM_TIMER && id == 7 && ++ticks == 3)
            KillTimer(w.m_hWnd, 7);
        return 0;
    };
    // SetTimer returns the id it was given when the window has a handle.
    EXPECT_EQ(w.SetTimer(7, 1), 7u);
    // Timer 8 keeps running, so every WM_TIMER after timer 7 stops must carry id 8.
    w.SetTimer(8, 10);
    ASSERT_TRUE(Kit::RunUntil([&] { return w.Count(WM_TIMER) >= 3 && ticks == 3; }, 5s));
    // Killing a timer that is already gone reports false.
    EXPECT_FALSE(w.KillTimer(7)); // already gone
    // Six or more timer messages means at least three came after timer 7's, all from timer 8;
    // ticks staying 3 shows timer 7 never came back.
    ASSERT_TRUE(Kit::RunUntil([&] { return static_cast<int>(w.Only(WM_TIMER).size()) >= 6; }, 5s));
    for (auto& e : w.Only(WM_TIMER))
        EXPECT_TRUE(e.wParam == 7 || e.wParam == 8);
    EXPECT_EQ(ticks, 3);
    // Destroying first and then draining makes any queued timer message meet a dead window rather
    // than reach w after the test.
    w.DestroyWindow();
    Kit::ProcessPendingMessages();
}

namespace {
// Ids for templates registered at run time through DialogTemplates::Register, plus one button id.
constexpr UINT IDD_OUTER = 9001, IDD_INNER = 9002, IDC_GO = 1001;

class InnerDialog : public CDialog {
public:
    // The parent becomes the dialog's owner, which the WM_TEST handler reads back through
    // GetOwner.
    InnerDialog(CWnd* parent) : CDialog(IDD_INNER, parent) {}
    BOOL OnInitDialog() override
    {
        // Posted rather than handled here, so the check runs inside the modal loop after DoModal
        // has disabled the owner.
        PostMessage(WM_TEST);
        return TRUE;
    }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override
    {
        if (m == WM_TEST) {
            // Taken while the inner dialog is running, to show that its owner is disabled
            // meanwhile.
            ownerEnabledWhileRunning = ::IsWindowEnabled(GetOwner()->m_hWnd);
            // 77 becomes the return value of the inner DoModal.
            EndDialog(77);
            return 0;
        }
        return CDialog::WindowProc(m, w, l);
    }
    bool ownerEnabledWhileRunning = true;
};

class OuterDialog : public CDialog {
public:
    OuterDialog() : CDialog(IDD_OUTER) {}
    BOOL OnInitDialog() override
    {
        // Posted so that the inner modal loop starts from within the outer dialog's own loop,
        // which nests the two loops.
        PostMessage(WM_TEST);
        return TRUE;
    }
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override
    {
        if (m == WM_TEST) {
            // DoModal runs a nested loop inside this handler and returns only after the inner
            // dialog ends.
            InnerDialog inner(this);
            innerResult = inner.DoModal();
            innerSawOwnerDisabled = !inner.ownerEnabledWhileRunning;
            // The owner must be enabled again as soon as the inner loop returns.
            enabledAfterInner = IsWindowEnabled();
            // 77 + 1 = 78, so the outer result proves both the inner code and that the outer loop
            // still ends with its own code.
            EndDialog(innerResult + 1);
            return 0;
        }
        return CDialog::WindowProc(m, w, l);
    }
    INT_PTR innerResult = 0;
    bool innerSawOwnerDisabled = false;
    bool enabledAfterInner = false;
};
} // namespace

TEST(WindowKit, NestedModalLoopsReturnTheirEndDialogCodes)
{
    // The fields are id, size in dialog units, caption, style and child items. These two have no
    // items.
    DialogTemplates::Register({IDD_OUTER, {200, 100}, L"Outer", WS_POPUP | WS_CAPTION, {}});
    DialogTemplates::Register({IDD_INNER, {100, 50}, L"Inner", WS_POPUP | WS_CAPTION, {}});
    OuterDialog outer;
    EXPECT_EQ(outer.DoModal(), 78);
    EXPECT_EQ(outer.innerResult, 77);
    EXPECT_TRUE(outer.innerSawOwnerDisabled);
    EXPECT_TRUE(outer.enabledAfterInner);
    // After DoModal the dialog's window is destroyed and its handle cleared.
    EXPECT_EQ(outer.m_hWnd, nullptr);
    // An unknown template cannot start.
    CDialog missing(4242);
    // An id with no registered template makes DoModal return -1.
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(WindowKit, ModalDialogWithoutOwnerDisablesTheMainWindow)
{
    DialogTemplates::Register({IDD_INNER, {100, 50}, L"Inner", WS_POPUP | WS_CAPTION, {}});
    Recorder main;
    ASSERT_TRUE(main.Create(L"main", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    // With no parent given, a modal dialog disables the window set here. The global is reset at
    // the end of the test.
    Kit::SetMainWindow(main.m_hWnd);
    class Probe : public CDialog {
    public:
        Probe() : CDialog(IDD_INNER) {}
        BOOL OnInitDialog() override
        {
            // Read during OnInitDialog, so the main window is disabled before the dialog runs.
            mainEnabled = ::IsWindowEnabled(Kit::MainWindow());
            // Ending during initialisation still makes DoModal return the code given here.
            EndDialog(IDCANCEL);
            return TRUE;
        }
        bool mainEnabled = true;
    } probe;
    EXPECT_EQ(probe.DoModal(), IDCANCEL);
    EXPECT_FALSE(probe.mainEnabled);
    // Main is enabled again once DoModal returns.
    EXPECT_TRUE(main.IsWindowEnabled());
    Kit::SetMainWindow(nullptr);
}

TEST(WindowKit, DialogTemplateBuildsControlsInDialogUnits)
{
    DialogTemplates::Register({9003,
                               {100, 80},
                               L"设置",
                               WS_POPUP | WS_CAPTION,
                               {{DialogItemKind::Button, IDC_GO, L"确定", CRect(10, 20, 50, 36), WS_CHILD | WS_VISIBLE},
                                {DialogItemKind::Static, 1002, L"提示", CRect(4, 4, 96, 12), WS_CHILD}}});
    CDialog dialog;
    ASSERT_TRUE(dialog.Create(9003));
    CRect r;
    dialog.GetClientRect(&r);
    // Dialog units scale by 1.5 across and 1.625 down here: 100×1.5 = 150 and 80×1.625 = 130.
    EXPECT_EQ(r, CRect(0, 0, 150, 130));
    CWnd* go = dialog.GetDlgItem(IDC_GO);
    ASSERT_NE(go, nullptr);
    go->GetWindowRect(&r);
    dialog.ScreenToClient(&r);
    // The same scale, rounded down: 10→15, 50→75, 20→32.5→32 and 36→58.5→58.
    EXPECT_EQ(r, CRect(15, 32, 75, 58));
    EXPECT_EQ(go->GetWindowText(), L"确定");
    // A child created with WS_VISIBLE shows exactly when its dialog does.
    EXPECT_TRUE(go->IsWindowVisible() == dialog.IsWindowVisible());
    // An item registered without WS_VISIBLE stays hidden.
    EXPECT_FALSE(dialog.GetDlgItem(1002)->GetStyle() & WS_VISIBLE);
    // A missing id yields nullptr rather than a failure.
    EXPECT_EQ(dialog.GetDlgItem(1003), nullptr);
    EXPECT_EQ(dialog.GetWindowText(), L"设置");
}

TEST(WindowKit, ModelessChildDialogLiesInItsParent)
{
    // A WS_CHILD template created with a parent becomes a child inside it.
    DialogTemplates::Register({9010, {40, 20}, L"", WS_CHILD | WS_SYSMENU, {}});
    CWnd parent;
    ASSERT_TRUE(parent.Create(L"main", WS_POPUP, CRect(100, 100, 400, 300), nullptr));
    CDialog child;
    ASSERT_TRUE(child.Create(9010, &parent));
    EXPECT_TRUE(child.GetStyle() & WS_CHILD);
    EXPECT_EQ(child.GetParent(), &parent);
    EXPECT_FALSE(Kit::IsTopLevel(child.m_hWnd));
    CDialog popup;
    // Template 9003 is registered by DialogTemplateBuildsControlsInDialogUnits. This test
    // therefore needs that one to have run earlier in the same process.
    ASSERT_TRUE(popup.Create(9003, &parent));
    // A popup template with a parent still makes a top-level window; the parent only owns it.
    EXPECT_TRUE(Kit::IsTopLevel(popup.m_hWnd));
    // Children are destroyed before the parent.
    popup.DestroyWindow();
    child.DestroyWindow();
    parent.DestroyWindow();
}

namespace {
// A dialog whose button is subclassed by id and whose click arrives as a command.
class ClickDialog : public CDialog {
public:
    ClickDialog() : CDialog(9004) {}
    BOOL OnInitDialog() override
    {
        // Attaches the member to the control built from the template, so its DrawItem and the
        // dialog's message map see that control. It runs here because the controls exist by
        // OnInitDialog.
        button.SubclassDlgItem(IDC_GO, this);
        return TRUE;
    }
    // Reached through the message map below when the button reports BN_CLICKED.
    void OnGo() { ++clicks; }
    Recorder* unused = nullptr;
    class Button : public CButton {
    public:
        int draws = 0;
        UINT lastState = 0;
        // Called for the owner-drawn button. It keeps the last ODS_* state so the test can see
        // pressed, focused and disabled draws.
        void DrawItem(LPDRAWITEMSTRUCT dis) override
        {
            ++draws;
            lastState = dis->itemState;
        }
    } button;
    int clicks = 0;
    DECLARE_MESSAGE_MAP()
};
// Routes BN_CLICKED from IDC_GO to OnGo.
BEGIN_MESSAGE_MAP(ClickDialog, CDialog)
ON_BN_CLICKED(IDC_GO, &ClickDialog::OnGo)
END_MESSAGE_MAP()
} // namespace

TEST(WindowKit, ClickOnASubclassedOwnerDrawnButtonReachesTheMessageMap)
{
    DialogTemplates::Register({9004,
                               {100, 80},
                               L"c",
                               WS_POPUP | WS_VISIBLE,
                               {{DialogItemKind::Button, IDC_GO, L"go", CRect(10, 10, 50, 30),
                                 WS_CHILD | WS_VISIBLE | BS_OWNERDRAW}}});
    ClickDialog dialog;
    ASSERT_TRUE(dialog.Create(9004));
    // Lets the first paint happen, which draws the owner-drawn button at least once.
    Kit::ProcessPendingMessages();
    EXPECT_GT(dialog.button.draws, 0);
    // Points are in the dialog's client coordinates. The button spans (15,16)-(75,48) in pixels,
    // from (10,10,50,30) scaled by 1.5 and 1.625, so (20,20) is on it.
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Press, MouseButton::Left, {20, 20}});
    Kit::ProcessPendingMessages();
    // A press over the button redraws it selected and gives it the focus.
    EXPECT_TRUE(dialog.button.lastState & ODS_SELECTED);
    EXPECT_TRUE(dialog.button.lastState & ODS_FOCUS);
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Release, MouseButton::Left, {20, 20}});
    // A release over the pressed button makes one BN_CLICKED.
    EXPECT_EQ(dialog.clicks, 1);
    // Released outside: no click.
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Press, MouseButton::Left, {20, 20}});
    // (120,100) is still inside the 150×130 dialog but outside the button, so the release below
    // gives no click.
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Move, MouseButton::Left, {120, 100}});
    Kit::InjectMouse(dialog.m_hWnd, {MouseAction::Release, MouseButton::Left, {120, 100}});
    EXPECT_EQ(dialog.clicks, 1);
    // Disabled: the press falls through to the dialog.
    dialog.button.EnableWindow(FALSE);
    Click(dialog.m_hWnd, {20, 20});
    EXPECT_EQ(dialog.clicks, 1);
    Kit::ProcessPendingMessages();
    // The redraw after disabling carries ODS_DISABLED.
    EXPECT_TRUE(dialog.button.lastState & ODS_DISABLED);
}

TEST(WindowKit, HitTestingFindsTheTopmostVisibleChild)
{
    Recorder top, below, above, hidden, through;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(100, 100, 300, 300), nullptr));
    below.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 110), &top, 1);
    above.Create(L"", WS_CHILD | WS_VISIBLE, CRect(50, 50, 150, 150), &top, 2);
    hidden.Create(L"", WS_CHILD, CRect(0, 0, 200, 200), &top, 3);
    // The WS_EX_TRANSPARENT strip covers the top 30 pixels, but hit-testing passes over it.
    through.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 30), &top, 4, WS_EX_TRANSPARENT);
    // at is in top's client coordinates; client is the expected point in the window that should
    // get the move.
    struct Case {
        CPoint at;
        Recorder* want;
        CPoint client;
    } cases[] = {
        {{20, 20}, &below, {10, 10}},  {{60, 60}, &above, {10, 10}}, {{160, 160}, &top, {160, 160}},
        {{5, 5}, &top, {5, 5}}, // the transparent strip lets the mouse through
    };
    // (20,20) lies under both the strip and below, and the strip is skipped. At (60,60) above wins
    // because it was created later and lies over below. (160,160) and (5,5) lie only in hidden or
    // the strip, so top gets them.
    for (auto& c : cases) {
        for (auto* r : {&top, &below, &above, &hidden, &through})
            r->log.clear();
        Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, c.at});
        auto moves = c.want->Only(WM_MOUSEMOVE);
        // Exactly one move must reach the expected window; the message shows the failing point.
        ASSERT_EQ(moves.size(), 1u) << c.at.x << "," << c.at.y;
        EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), c.client.x);
        EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), c.client.y);
    }
    // Z-order: raising `below` above `above`.
    below.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // After the raise, below covers (60,60) on top of above and gets the move.
    below.log.clear();
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {60, 60}});
    EXPECT_EQ(below.Count(WM_MOUSEMOVE), 1);
}

TEST(WindowKit, HoverAndLeaveAreReportedOncePerRequest)
{
    Recorder top, child;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 200), nullptr));
    child.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 60), &top, 1);
    // Each move re-requests tracking. Each request reports hover and leave at most once.
    child.onMessage = [&](UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == WM_MOUSEMOVE) {
            TRACKMOUSEEVENT t;
            t.dwFlags = TME_HOVER | TME_LEAVE;
            t.hwndTrack = child.m_hWnd;
            // A 1 ms hover time makes the hover arrive quickly under RunUntil.
            t.dwHoverTime = 1;
            TrackMouseEvent(&t);
        }
        return 0;
    };
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {20, 25}});
    ASSERT_TRUE(Kit::RunUntil([&] { return child.Count(WM_MOUSEHOVER) == 1; }, 5s));
    auto hover = child.Only(WM_MOUSEHOVER)[0];
    // Hover is reported in the child's client coordinates: (20,25) − (10,10) = (10,15).
    EXPECT_EQ(GET_X_LPARAM(hover.lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(hover.lParam), 15);
    EXPECT_EQ(child.Count(WM_MOUSELEAVE), 0);
    // (100,100) is outside the child, so the pointer leaves it.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {100, 100}});
    Kit::ProcessPendingMessages();
    EXPECT_EQ(child.Count(WM_MOUSELEAVE), 1);
    // Leaving the top-level window altogether also ends tracking.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {20, 20}});
    // The move above re-entered the child and renewed tracking. Leave then takes the pointer out
    // of the top-level window, which ends that tracking with a second WM_MOUSELEAVE.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Leave});
    Kit::ProcessPendingMessages();
    EXPECT_EQ(child.Count(WM_MOUSELEAVE), 2);
}

TEST(WindowKit, CaptureKeepsThePointerAndFocusReportsTheOtherWindow)
{
    Recorder top, a, b;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 200), nullptr));
    a.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &top, 1);
    b.Create(L"", WS_CHILD | WS_VISIBLE, CRect(100, 100, 150, 150), &top, 2);
    // While a has the capture, every move goes to a wherever the pointer is.
    a.SetCapture();
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {120, 130}});
    ASSERT_EQ(a.Count(WM_MOUSEMOVE), 1);
    // a's origin is (0,0) in top, so its client x equals top's x of 120.
    EXPECT_EQ(GET_X_LPARAM(a.Only(WM_MOUSEMOVE)[0].lParam), 120);
    EXPECT_EQ(b.Count(WM_MOUSEMOVE), 0);
    ReleaseCapture();
    // Releasing the capture tells the old holder.
    EXPECT_EQ(a.Count(WM_CAPTURECHANGED), 1);
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {120, 130}});
    // Without the capture, hit-testing sends the move to b again.
    EXPECT_EQ(b.Count(WM_MOUSEMOVE), 1);

    a.SetFocus();
    b.SetFocus();
    // WM_KILLFOCUS names the window that takes the focus, and WM_SETFOCUS names the window that
    // lost it.
    auto kill = a.Only(WM_KILLFOCUS);
    ASSERT_EQ(kill.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(kill[0].wParam), b.m_hWnd);
    auto set = b.Only(WM_SETFOCUS);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(set[0].wParam), a.m_hWnd);
    // Keys go to the focus window.
    Kit::InjectKey(top.m_hWnd, 'A', true);
    // A key injected at the top-level window goes to the focus window, b.
    EXPECT_EQ(b.Count(WM_KEYDOWN), 1);
    // Destroying the focus window leaves no focus behind.
    b.DestroyWindow();
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST(WindowKit, DoubleClicksNeedTheClassStyleAndTheTimeWindow)
{
    // Times are those of the two clicks, and secondAt is where the second click lands.
    struct Case {
        DWORD classStyle;
        std::uint32_t first, second;
        CPoint secondAt;
        bool isDouble;
    } cases[] = {
        {CS_DBLCLKS, 5000, 5100, {10, 10}, true},
        {0, 5000, 5100, {10, 10}, false},
        {CS_DBLCLKS, 8000, 8600, {10, 10}, false},
        {CS_DBLCLKS, 11000, 11050, {30, 10}, false},
    };
    for (auto& c : cases) {
        Recorder top;
        ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
        Kit::SetClassStyle(top.m_hWnd, c.classStyle);
        // The first click is always at (10,10). The cases differ in class style, gap and the
        // second click's place: 100 ms with CS_DBLCLKS is a double, 600 ms is not, and 20 px off
        // is not.
        for (auto [t, p] : {std::pair{c.first, CPoint(10, 10)}, std::pair{c.second, c.secondAt}}) {
            // The last field is the event time that the kit uses to pair the two clicks.
            Kit::InjectMouse(top.m_hWnd, {MouseAction::Press, MouseButton::Left, p, 0, 0, t});
            Kit::InjectMouse(top.m_hWnd, {MouseAction::Release, MouseButton::Left, p, 0, 0, t});
        }
        EXPECT_EQ(top.Count(WM_LBUTTONDBLCLK), c.isDouble ? 1 : 0) << c.first;
        // A double click replaces the second WM_LBUTTONDOWN, so a double logs one down and one
        // double click, and a miss logs two downs.
        EXPECT_EQ(top.Count(WM_LBUTTONDOWN), c.isDouble ? 1 : 2) << c.first;
    }
}

TEST(WindowKit, MovesAndSizesNotifyOnlyOnChange)
{
    Recorder top, child;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 200), nullptr));
    child.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 60, 60), &top, 1);
    // Drops the messages from creation, so the counts below come only from the moves.
    child.log.clear();
    // (10,10) with size 50×50 is the rect the child already has, so neither WM_MOVE nor WM_SIZE is
    // sent.
    child.MoveWindow(10, 10, 50, 50);
    EXPECT_EQ(child.Count(WM_MOVE) + child.Count(WM_SIZE), 0);
    child.MoveWindow(20, 30, 50, 50);
    ASSERT_EQ(child.Count(WM_MOVE), 1);
    // WM_MOVE carries the new position in the parent's client area.
    EXPECT_EQ(child.Only(WM_MOVE)[0].lParam, MAKELPARAM(20, 30));
    EXPECT_EQ(child.Count(WM_SIZE), 0);
    child.MoveWindow(20, 30, 70, 40);
    ASSERT_EQ(child.Count(WM_SIZE), 1);
    // WM_SIZE carries the new width and height.
    EXPECT_EQ(child.Only(WM_SIZE)[0].lParam, MAKELPARAM(70, 40));
    child.ShowWindow(SW_HIDE);
    child.ShowWindow(SW_HIDE);
    // Hiding an already hidden window sends nothing, so there is one WM_SHOWWINDOW.
    ASSERT_EQ(child.Count(WM_SHOWWINDOW), 1);
    EXPECT_EQ(child.Only(WM_SHOWWINDOW)[0].wParam, 0u);
    // Centring a top-level window on the screen.
    top.CenterWindow();
    CRect r;
    top.GetWindowRect(&r);
    // The expected rect implies a 1920×1080 screen: (1920−200)/2 = 860 and (1080−200)/2 = 440.
    EXPECT_EQ(r, CRect(860, 440, 1060, 640));
}

TEST(WindowKit, CaptionDragMovesAChildInsideItsParentAndAStillPressIsAClick)
{
    Recorder top;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 200), nullptr));
    class Draggable : public CButton {
    public:
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override
        {
            // The base runs first so the button is pushed. The caption request is then posted, so
            // the drag starts only after this handler returns.
            if (m == WM_LBUTTONDOWN) {
                CButton::WindowProc(m, w, l);
                PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, l);
                return 0;
            }
            if (m == WM_LBUTTONUP)
                ++ups;
            return CButton::WindowProc(m, w, l);
        }
        int ups = 0;
    } button;
    button.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 50, 50), &top, 5);
    int clicks = 0;
    // Counts BN_CLICKED from button id 5 as it reaches the parent.
    top.onMessage = [&](UINT m, WPARAM w, LPARAM) -> LRESULT {
        if (m == WM_COMMAND && LOWORD(w) == 5 && HIWORD(w) == BN_CLICKED)
            ++clicks;
        return 0;
    };
    // Press, drag far to the right and down: clamped inside the parent; no click.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Press, MouseButton::Left, {20, 20}});
    // Handles the posted caption request, which starts the drag.
    Kit::ProcessPendingMessages();
    // Moving by (380,40) would put the 40×40 button at (390,50), but the parent is 200 wide, so it
    // stops at x 160–200.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {400, 60}});
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Release, MouseButton::Left, {400, 60}});
    CRect r;
    button.GetWindowRect(&r);
    EXPECT_EQ(r, CRect(160, 50, 200, 90));
    EXPECT_EQ(clicks, 0);
    // A drag leaves the button released and sends no click.
    EXPECT_FALSE(button.IsPushed());
    // Press and release without moving: a click.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Press, MouseButton::Left, {170, 60}});
    // The drag request starts, but the release below comes with no motion, so it counts as a
    // click.
    Kit::ProcessPendingMessages();
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Release, MouseButton::Left, {170, 60}});
    EXPECT_EQ(clicks, 1);
    // Only one of the two releases so far reached the button as WM_LBUTTONUP.
    EXPECT_EQ(button.ups, 1);
    // Released before the posted drag request is handled: the request starts nothing.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Press, MouseButton::Left, {170, 60}});
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Release, MouseButton::Left, {170, 60}});
    // The release came before this pump, so the posted caption request finds the button up and
    // starts no drag.
    Kit::ProcessPendingMessages();
    // With no drag running, this move leaves the button where it was.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Move, MouseButton::Left, {10, 10}});
    button.GetWindowRect(&r);
    EXPECT_EQ(r, CRect(160, 50, 200, 90));
    EXPECT_EQ(clicks, 2);
}

TEST(WindowKit, SystemCommandsCloseMinimiseMaximiseAndRestore)
{
    Recorder top;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(10, 10, 110, 60), nullptr));
    top.SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    CRect r;
    top.GetWindowRect(&r);
    // Maximising fills Kit::ScreenRect and reports SIZE_MAXIMIZED.
    EXPECT_EQ(r, Kit::ScreenRect());
    EXPECT_EQ(top.Only(WM_SIZE).back().wParam, SIZE_MAXIMIZED);
    top.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    top.GetWindowRect(&r);
    // Restore returns the rect from before the maximise.
    EXPECT_EQ(r, CRect(10, 10, 110, 60));
    top.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
    EXPECT_EQ(top.Only(WM_SIZE).back().wParam, SIZE_MINIMIZED);
    // Kept because SC_CLOSE destroys the window, after which top no longer holds the handle.
    HWND hwnd = top.m_hWnd;
    top.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    // SC_CLOSE is turned into WM_CLOSE, whose default handling destroys the window.
    EXPECT_EQ(top.Count(WM_CLOSE), 1);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST(WindowKit, MessageBoxOnAWorkerIsShownOnTheUiThread)
{
    Recorder w;
    ASSERT_TRUE(w.Create(L"t", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    // Scripted answers stand in for real dialogs. The provider is a global and is cleared at the
    // end of the test.
    ScriptedDialogProvider provider;
    provider.AnswerMessageBox(IDNO);
    DialogService::SetProvider(&provider);
    std::atomic<int> answer{0};
    // The box is shown on the UI thread, which the provider records, while the worker waits for
    // the answer.
    std::thread worker([&] { answer = MessageBox(nullptr, L"缺少分片", L"提示", MB_YESNO); });
    // Only this thread's pumping lets the worker's box be shown and answered.
    ASSERT_TRUE(Kit::RunUntil([&] { return answer.load() != 0; }, 5s));
    worker.join();
    EXPECT_EQ(answer.load(), IDNO);
    ASSERT_EQ(provider.MessageBoxes().size(), 1u);
    EXPECT_EQ(provider.MessageBoxes()[0].text, L"缺少分片");
    EXPECT_EQ(provider.MessageBoxThreads()[0], std::this_thread::get_id());
    // Unanswered: the default button.
    EXPECT_EQ(MessageBox(nullptr, L"x", L"y", MB_OKCANCEL), IDOK);
    // A pop-up menu's choice comes back as a command.
    provider.AnswerPopupMenu(33);
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 33, L"退出");
    // With TPM_RETURNCMD the chosen command id comes back as the return value.
    EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 5, 5, &w), 33u);
    provider.AnswerFileDialog(std::wstring(L"/tmp/a.png"));
    // The file dialog result comes back as an optional path.
    auto file = DialogService::ShowFileDialog({FileDialogKind::Open, nullptr, L"打开", L"", {}});
    EXPECT_EQ(file.value_or(L""), L"/tmp/a.png");
    DialogService::SetProvider(nullptr);
}

TEST(WindowKit, AThrowingHandlerDoesNotStopTheLoop)
{
    Recorder w;
    ASSERT_TRUE(w.Create(L"t", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    w.onMessage = [&](UINT m, WPARAM wp, LPARAM) -> LRESULT {
        if (m == WM_TEST && wp == 1)
            throw std::runtime_error("bad message");
        return 0;
    };
    // The first message's handler throws, and the second must still be delivered by the same pump.
    w.PostMessage(WM_TEST, 1);
    w.PostMessage(WM_TEST, 2);
    Kit::ProcessPendingMessages();
    // Both are logged, because Recorder logs before calling onMessage.
    EXPECT_EQ(w.Count(WM_TEST), 2);
}

TEST(WindowKit, TrayIconClicksComeBackAsItsCallbackMessage)
{
    Recorder w;
    ASSERT_TRUE(w.Create(L"t", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    constexpr UINT WM_TRAY = WM_USER + 30;
    // Adds an icon for w with id 128 and WM_TRAY as its callback message.
    EXPECT_TRUE(TrayIcon::Add(w.m_hWnd, 128, WM_TRAY, L"Melno", nullptr));
    EXPECT_TRUE(TrayIcon::Current().shown);
    // Stands for the user releasing the right button on the icon; the notice is posted to w.
    TrayIcon::Clicked(WM_RBUTTONUP);
    Kit::ProcessPendingMessages();
    auto tray = w.Only(WM_TRAY);
    ASSERT_EQ(tray.size(), 1u);
    EXPECT_EQ(tray[0].wParam, 128u); // the icon's id
    // The callback's wParam is the icon's id and its lParam is the mouse message.
    EXPECT_EQ(tray[0].lParam, static_cast<LPARAM>(WM_RBUTTONUP));
    EXPECT_TRUE(TrayIcon::Delete());
    // After Delete a click sends nothing, so the count stays 1.
    TrayIcon::Clicked(WM_LBUTTONUP);
    Kit::ProcessPendingMessages();
    EXPECT_EQ(w.Only(WM_TRAY).size(), 1u);
    // An icon needs a window, so a null handle is refused.
    EXPECT_FALSE(TrayIcon::Add(nullptr, 128, WM_TRAY, L"", nullptr));
}

TEST(WindowKit, AnUnhandledWheelTurnGoesToTheParent)
{
    Recorder top, child;
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(10, 10, 110, 110), nullptr));
    child.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &top, 1);
    // One notch of −WHEEL_DELTA over the child, which passes it on unhandled.
    Kit::InjectMouse(top.m_hWnd, {MouseAction::Wheel, MouseButton::Left, {20, 20}, -WHEEL_DELTA});
    // The child has no onMessage, so the default handling forwards the turn to the parent.
    ASSERT_EQ(child.Count(WM_MOUSEWHEEL), 1);
    auto turns = top.Only(WM_MOUSEWHEEL);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(static_cast<short>(HIWORD(turns[0].wParam)), -WHEEL_DELTA);
    // Wheel points are in screen coordinates: top's x of 10 plus 20 gives 30.
    EXPECT_EQ(GET_X_LPARAM(turns[0].lParam), 30); // screen coordinates
}

TEST(WindowKit, EscapeEnterAndTheCloseBoxEndAModalDialog)
{
    DialogTemplates::Register({9006, {60, 40}, L"k", WS_POPUP | WS_CAPTION, {}});
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        INT_PTR want;
    } cases[] = {
        {"escape", [](HWND h) { Kit::InjectKey(h, VK_ESCAPE, true); }, IDCANCEL},
        {"enter", [](HWND h) { Kit::InjectKey(h, VK_RETURN, true); }, IDOK},
        {"close box", [](HWND h) { Kit::CloseRequested(h); }, IDCANCEL},
        {"SC_CLOSE", [](HWND h) { SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
    };
    for (auto& c : cases) {
        class Keyed : public CDialog {
        public:
            // The action runs against the dialog's own handle once its loop is running.
            explicit Keyed(std::function<void(HWND)> act) : CDialog(9006), m_act(std::move(act)) {}
            BOOL OnInitDialog() override
            {
                HWND self = m_hWnd;
                // Posted so the action runs inside DoModal's loop. The closure holds its own
                // copies of the handle and the action.
                Kit::PostTask(self, [self, act = m_act] { act(self); });
                return TRUE;
            }
            std::function<void(HWND)> m_act;
        } dialog(c.act);
        // Escape, the close box and SC_CLOSE end the dialog with IDCANCEL, and Enter with IDOK.
        EXPECT_EQ(dialog.DoModal(), c.want) << c.name;
    }
}

TEST(WindowKit, EscapeEnterAndTheCloseBoxOnlyHideAModelessDialog)
{
    // 9007 is a popup and 9009 a child of the owner; each has one button, which takes the focus
    // below.
    DialogTemplates::Register({9007, {60, 40}, L"m", WS_POPUP | WS_CAPTION, {{DialogItemKind::Button, 9008, L"b", {4, 4, 30, 14}}}});
    DialogTemplates::Register({9009, {60, 40}, L"c", WS_CHILD, {{DialogItemKind::Button, 9008, L"b", {4, 4, 30, 14}}}});
    Recorder owner;
    ASSERT_TRUE(owner.Create(L"owner", WS_POPUP | WS_VISIBLE, CRect(0, 0, 300, 300), nullptr));
    struct Case {
        const char* name;
        UINT templateId;
        std::function<void(HWND)> act;
    } cases[] = {
        {"escape", 9007, [](HWND h) { Kit::InjectKey(h, VK_ESCAPE, true); }},
        {"enter", 9007, [](HWND h) { Kit::InjectKey(h, VK_RETURN, true); }},
        {"close box", 9007, [](HWND h) { Kit::CloseRequested(h); }},
        {"escape in a child dialog", 9009, [](HWND h) { Kit::InjectKey(h, VK_ESCAPE, true); }},
        {"enter in a child dialog", 9009, [](HWND h) { Kit::InjectKey(h, VK_RETURN, true); }},
    };
    for (auto& c : cases) {
        CDialog dialog;
        ASSERT_TRUE(dialog.Create(c.templateId, &owner)) << c.name;
        dialog.ShowWindow(SW_SHOW);
        // A click on the dialog's button takes the focus there, as a person's does.
        CWnd* button = dialog.GetDlgItem(9008);
        ASSERT_NE(button, nullptr);
        button->SetFocus();
        // For the child dialog the top-level window is the owner. The key must still reach the
        // dialog through the focused button.
        c.act(Kit::TopLevelOf(dialog.m_hWnd));
        Kit::ProcessPendingMessages();
        // A modeless dialog and its controls stay alive and are only hidden.
        EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << c.name;
        EXPECT_TRUE(IsWindow(button->m_hWnd)) << c.name;
        EXPECT_FALSE(dialog.IsWindowVisible()) << c.name;
        // A hidden modeless dialog can be shown again.
        dialog.ShowWindow(SW_SHOW);
        EXPECT_TRUE(dialog.IsWindowVisible()) << c.name;
    }
}

TEST(WindowKit, KeysBackInAWindowGoToTheControlLastFocusedThere)
{
    DialogTemplates::Register({9010, {60, 40}, L"t", WS_POPUP | WS_CAPTION, {}});
    DialogTemplates::Register({9011, {60, 40}, L"c", WS_CHILD, {{DialogItemKind::Button, 9012, L"b", {4, 4, 30, 14}}}});
    DialogTemplates::Register({9013, {60, 40}, L"o", WS_POPUP | WS_CAPTION, {{DialogItemKind::Button, 9012, L"b", {4, 4, 30, 14}}}});
    class Frame : public CDialog {
    public:
        Frame() : CDialog(9010) {}
        int cancels = 0;
        // Counts cancels without calling the base, so the frame itself would not hide.
        void OnCancel() override { ++cancels; }
    } frame;
    ASSERT_TRUE(frame.Create(9010, nullptr));
    frame.ShowWindow(SW_SHOW);
    CDialog inner;
    ASSERT_TRUE(inner.Create(9011, &frame));
    inner.ShowWindow(SW_SHOW);
    CDialog other;
    ASSERT_TRUE(other.Create(9013, &frame));
    other.ShowWindow(SW_SHOW);
    // Each window remembers the control last focused in it. Focusing other's button afterwards
    // leaves inner's button as inner's remembered focus.
    inner.GetDlgItem(9012)->SetFocus();
    other.GetDlgItem(9012)->SetFocus();
    // The keyboard comes back to the frame while the focus is in the other window: Esc goes to the
    // inner dialog that had it, not to the frame.
    Kit::InjectKey(frame.m_hWnd, VK_ESCAPE, true);
    // Escape reaches inner's button and hides inner, as a modeless dialog does, while the frame's
    // OnCancel never runs.
    Kit::ProcessPendingMessages();
    EXPECT_EQ(frame.cancels, 0);
    EXPECT_FALSE(inner.IsWindowVisible());
    EXPECT_TRUE(IsWindow(inner.m_hWnd));
    // Children are destroyed before the frame that holds them.
    other.DestroyWindow();
    inner.DestroyWindow();
    frame.DestroyWindow();
}
