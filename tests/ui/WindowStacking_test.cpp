// Top-level windows on a real X server without a window manager: colour-key shapes, windows that
// let clicks through, stacking of owned and topmost windows, typing into an edit, clicks after a
// caption drag, windows shown and hidden under a resting pointer.
#include "tests/ui/DisplayFixture.h"
#include "ui/core/Dialog.h"
#include "ui/core/Edit.h"

using namespace melno;
using namespace std::chrono_literals;

namespace {

// A top-level window in one colour (a white frame around a red square when keyed) that counts
// the presses it gets and keeps where the pointer moves on it.
class Pane : public CWnd {
public:
    explicit Pane(COLORREF c) : colour(c) {}
    COLORREF colour;
    bool keyedPicture = false;
    CRect square{40, 40, 80, 80};
    int presses = 0;
    std::vector<CPoint> moves; // client points
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_MOUSEMOVE)
            moves.push_back(MELNO_POINT_OF(lParam));
        if (message == WM_ERASEBKGND) {
            CRect r;
            GetClientRect(&r);
            auto* dc = reinterpret_cast<CDC*>(wParam);
            dc->FillSolidRect(r, keyedPicture ? RGB(255, 255, 255) : colour);
            if (keyedPicture)
                dc->FillSolidRect(square, colour);
            return 1;
        }
        if (message == WM_LBUTTONDOWN)
            ++presses;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    bool Open(const CRect& screen, CWnd* owner = nullptr, DWORD exStyle = 0)
    {
        return Create(L"pane", WS_POPUP | WS_VISIBLE, screen, owner, 0, exStyle) != FALSE;
    }
};

// A colour-keyed pane whose square grows by a timer tick, as a count drawn later would.
class GrowingPane : public Pane {
public:
    using Pane::Pane;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_TIMER && wParam == 7) {
            KillTimer(7);
            square = CRect(40, 40, 110, 110);
            Invalidate();
            return 0;
        }
        return Pane::WindowProc(message, wParam, lParam);
    }
};

constexpr COLORREF kBlue = RGB(0, 0, 200), kGreen = RGB(0, 160, 0), kRed = RGB(220, 0, 0);

// A red modal dialog from the template `templateId` that runs `onShown` once its loop runs.
class ShownModal : public CDialogEx {
public:
    ShownModal(UINT templateId, CWnd* owner) : CDialogEx(templateId, owner) { SetBackgroundColor(kRed); }
    std::function<void(ShownModal&)> onShown;
    BOOL OnInitDialog() override
    {
        ui::Kit::PostTask(m_hWnd, [this] { onShown(*this); });
        return TRUE;
    }
};

class WindowStackingTest : public test::DisplayTest {};

} // namespace

TEST_F(WindowStackingTest, AColourKeyedWindowShowsAndPassesClicksAtItsKeyPixels)
{
    Pane below(kBlue);
    GrowingPane keyed(kRed);
    ASSERT_TRUE(below.Open(CRect(100, 100, 300, 300)));
    keyed.keyedPicture = true;
    ASSERT_TRUE(keyed.Open(CRect(120, 120, 240, 240), nullptr, WS_EX_LAYERED));
    ASSERT_TRUE(keyed.SetLayeredWindowAttributes(RGB(255, 255, 255), 0, LWA_COLORKEY));
    const CPoint square(180, 180), key(130, 130);
    ASSERT_TRUE(WaitForScreen(square, Rgb(kRed)));
    ASSERT_TRUE(WaitForScreen(key, Rgb(kBlue)));
    ClickAt(key);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return below.presses == 1; }, 10s));
    ClickAt(square);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return keyed.presses == 1; }, 10s));
    EXPECT_EQ(below.presses, 1);
    // What it paints later (a timer tick) shows and takes clicks too.
    const CPoint grown(220, 220);
    ASSERT_TRUE(WaitForScreen(grown, Rgb(kBlue)));
    keyed.SetTimer(7, 10, nullptr);
    EXPECT_TRUE(WaitForScreen(grown, Rgb(kRed)));
    ClickAt(grown);
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return keyed.presses == 2; }, 10s));
    EXPECT_EQ(below.presses, 1);
}

TEST_F(WindowStackingTest, AnOwnedWindowStaysAboveItsRaisedOwnerAndTopmostAboveAll)
{
    Pane owner(kBlue), owned(kGreen), topmost(kRed);
    ASSERT_TRUE(owner.Open(CRect(100, 100, 300, 300)));
    ASSERT_TRUE(owned.Open(CRect(150, 150, 250, 250), &owner));
    ASSERT_TRUE(topmost.Open(CRect(260, 260, 360, 360), nullptr, WS_EX_TOPMOST));
    const CPoint overOwned(200, 200), overTopmost(280, 280);
    ASSERT_TRUE(WaitForScreen(overOwned, Rgb(kGreen)));
    ASSERT_TRUE(WaitForScreen(overTopmost, Rgb(kRed)));
    // Raised, the owner comes above other windows but stays under what it owns and the topmost one.
    Pane other(RGB(200, 200, 0));
    ASSERT_TRUE(other.Open(CRect(90, 90, 400, 400)));
    ASSERT_TRUE(WaitForScreen(overOwned, Rgb(RGB(200, 200, 0))));
    EXPECT_TRUE(WaitForScreen(overTopmost, Rgb(kRed)));
    owner.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(WaitForScreen(overOwned, Rgb(kGreen)));
    EXPECT_TRUE(WaitForScreen(150 + 105, 120, Rgb(kBlue))); // the owner itself is above `other`
    EXPECT_TRUE(WaitForScreen(overTopmost, Rgb(kRed)));
    owner.SetForegroundWindow();
    ui::Kit::ProcessPendingMessages();
    EXPECT_TRUE(WaitForScreen(overOwned, Rgb(kGreen)));
    // Maximised and restored, the owner still stays under what it owns.
    owner.ShowWindow(SW_SHOWMAXIMIZED);
    owner.ShowWindow(SW_RESTORE);
    ui::Kit::ProcessPendingMessages();
    ASSERT_TRUE(WaitForPlace(owner.m_hWnd));
    EXPECT_TRUE(WaitForScreen(overOwned, Rgb(kGreen)));
    ClickAt(overOwned);
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return owned.presses == 1; }, 10s));
    EXPECT_EQ(owner.presses, 0);
}

// A modal dialog owned by the main window opens above another window that lies over the main one
// (the player over the hall): the main window's group comes to the front with it.
TEST_F(WindowStackingTest, AModalDialogOpensAboveAnotherWindowOverItsOwner)
{
    Pane main(kBlue);
    ASSERT_TRUE(main.Open(CRect(100, 100, 500, 400)));
    Pane player(kGreen);
    ASSERT_TRUE(player.Open(CRect(90, 90, 510, 410)));
    ASSERT_TRUE(WaitForScreen(300, 250, Rgb(kGreen)));
    ui::DialogTemplates::Register({9301, {100, 40}, L"modal", WS_POPUP, {}});
    ShownModal modal(9301, &main);
    bool above = false;
    HWND owner = nullptr;
    modal.onShown = [&](ShownModal& m) {
        owner = ui::Kit::Owner(m.m_hWnd);
        CRect r;
        m.GetWindowRect(&r);
        above = WaitForScreen(Centre(r), Rgb(kRed));
        m.EndDialog(IDOK);
    };
    EXPECT_EQ(modal.DoModal(), IDOK);
    EXPECT_EQ(owner, main.m_hWnd);
    EXPECT_TRUE(above) << std::hex << ScreenPixel(300, 250);
}

// The window that lay in front (the player) comes back in front when the modal dialog that brought
// its owner's windows over it (the hall's close question) ends by a click on Cancel.
TEST_F(WindowStackingTest, TheWindowInFrontBeforeAModalDialogIsInFrontAgainAfterCancel)
{
    Pane main(kBlue);
    ASSERT_TRUE(main.Open(CRect(100, 100, 500, 400)));
    Pane player(kGreen);
    ASSERT_TRUE(player.Open(CRect(90, 90, 510, 410)));
    const CPoint overMain(150, 150); // under the player, clear of the dialog
    ASSERT_TRUE(WaitForScreen(overMain, Rgb(kGreen)));
    ui::DialogTemplates::Register(
        {9302, {100, 40}, L"modal", WS_POPUP, {{ui::DialogItemKind::Button, IDCANCEL, L"Cancel", CRect(25, 14, 75, 30)}}});
    ShownModal modal(9302, &main);
    bool shown = false, ownerInFront = false;
    modal.onShown = [&](ShownModal& m) {
        CRect r, button;
        m.GetWindowRect(&r);
        m.GetDlgItem(IDCANCEL)->GetWindowRect(&button);
        shown = WaitForScreen(r.left + 4, r.top + 4, Rgb(kRed)) && WaitForPlace(m.m_hWnd);
        ownerInFront = WaitForScreen(overMain, Rgb(kBlue));
        if (shown)
            ClickAt(Centre(button));
        else
            m.EndDialog(IDOK);
    };
    EXPECT_EQ(modal.DoModal(), IDCANCEL);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(ownerInFront) << std::hex << ScreenPixel(overMain.x, overMain.y);
    EXPECT_TRUE(WaitForScreen(overMain, Rgb(kGreen))) << std::hex << ScreenPixel(overMain.x, overMain.y);
}

// A message box comes above the program's topmost window (a score viewer over the room) and stays
// above the program's windows when they restack while it asks (another window shown meanwhile).
TEST_F(WindowStackingTest, AMessageBoxStaysAboveTheTopmostWindowWhileItAsks)
{
    Pane owner(kBlue), topmost(kGreen), later(RGB(200, 200, 0));
    ASSERT_TRUE(owner.Open(CRect(100, 100, 500, 400)));
    ASSERT_TRUE(topmost.Open(CRect(90, 90, 510, 410), nullptr, WS_EX_TOPMOST));
    ASSERT_TRUE(WaitForScreen(300, 250, Rgb(kGreen)));
    const std::set<ui::x11::WindowId> before = Screen().TopLevels();
    bool onTop = false, stillOnTop = false;
    ui::Kit::PostTask(nullptr, [&] {
        const ui::x11::WindowId box = Screen().WaitForNewTopLevel(before);
        const auto area = box ? Screen().WindowArea(box) : std::nullopt;
        if (area) {
            const CPoint centre(area->x + area->width / 2, area->y + area->height / 2);
            auto boxAtCentre = [&] { return Screen().TopLevelAt(centre.x, centre.y) == box; };
            onTop = ui::Kit::RunUntil(boxAtCentre, 10s);
            // A window shown restacks the program's windows; once its picture shows, the server has
            // taken the restacking too (the same connection).
            if (later.Open(CRect(60, 60, 540, 440)) && WaitForScreen(70, 70, Rgb(RGB(200, 200, 0))))
                stillOnTop = boxAtCentre();
        }
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w; w = w->next)
            if (GTK_IS_DIALOG(w->data))
                gtk_dialog_response(GTK_DIALOG(w->data), IDOK);
        g_list_free(windows);
    });
    EXPECT_EQ(MessageBox(owner.m_hWnd, L"question", L"", MB_OK), IDOK);
    EXPECT_TRUE(onTop) << Screen().DescribeTopLevels();
    EXPECT_TRUE(stillOnTop) << Screen().DescribeTopLevels();
}

TEST_F(WindowStackingTest, ATransparentTopLevelPassesAClick)
{
    Pane below(kBlue), plate(kGreen);
    ASSERT_TRUE(below.Open(CRect(100, 100, 300, 300)));
    ASSERT_TRUE(plate.Open(CRect(120, 120, 280, 280), nullptr, WS_EX_TRANSPARENT | WS_EX_TOPMOST));
    const CPoint at(200, 200);
    ASSERT_TRUE(WaitForScreen(at, Rgb(kGreen))); // drawn, but no target for the mouse
    ClickAt(at);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return below.presses == 1; }, 10s));
    EXPECT_EQ(plate.presses, 0);
}

// The pointer rests while windows come and go under it (a tool bar shown under it, or hidden from
// over another window): the server sends no motion, yet the window now under it gets a move at the
// pointer and the kit's cursor is there, as if the pointer had moved onto it.
TEST_F(WindowStackingTest, AWindowShownOrUncoveredUnderARestingPointerGetsAMoveThere)
{
    const CPoint resting(450, 450);
    MoveTo(resting); // over no window yet
    ui::Kit::ProcessPendingMessages();
    Pane under(kBlue), over(kGreen);
    ASSERT_TRUE(under.Open(CRect(350, 350, 550, 550)));
    ASSERT_TRUE(WaitForScreen(resting, Rgb(kBlue)));
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return !under.moves.empty(); }, 10s)) << "no move on the window shown";
    EXPECT_EQ(ui::Kit::CursorPos(), resting);
    ASSERT_TRUE(over.Open(CRect(400, 400, 500, 500)));
    ASSERT_TRUE(WaitForScreen(resting, Rgb(kGreen)));
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return !over.moves.empty(); }, 10s)) << "no move on the window shown over";
    EXPECT_EQ(ui::Kit::CursorPos(), resting);
    const std::size_t before = under.moves.size();
    over.ShowWindow(SW_HIDE);
    ASSERT_TRUE(WaitForScreen(resting, Rgb(kBlue)));
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return under.moves.size() > before; }, 10s)) << "no move on the window uncovered";
    EXPECT_EQ(ui::Kit::CursorPos(), resting);
    for (const CPoint& p : under.moves)
        EXPECT_EQ(p, CPoint(100, 100));
    for (const CPoint& p : over.moves)
        EXPECT_EQ(p, CPoint(50, 50));
}

// A window clicked as soon as the server shows it: GTK lays a window out only once the server has
// answered its new size and the events before are handled, so the click comes before the window's
// area exists, and it reaches the window all the same.
TEST_F(WindowStackingTest, AClickOnAWindowAsSoonAsItShowsReachesIt)
{
    Pane pane(kGreen);
    const CRect place(420, 120, 660, 280); // a size of its own, so GTK waits for the server's answer
    ASSERT_TRUE(pane.Open(place));
    const auto xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(ui::gtk::WindowFor(pane.m_hWnd))));
    // No turn of the loop until the input is sent: the server's answers and the input come together.
    const CPoint at = Centre(place);
    const auto bound = std::chrono::steady_clock::now() + 10s;
    while (Screen().TopLevelAt(at.x, at.y) != xid && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(Screen().TopLevelAt(at.x, at.y), xid);
    ClickAt(at);
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return pane.presses == 1; }, 10s)) << "the click was lost";
}

TEST_F(WindowStackingTest, KeysTypedOnTheDisplayReachAnEditAsCharactersAndEditingKeys)
{
    Pane top(kBlue);
    CEdit edit;
    ASSERT_TRUE(top.Open(CRect(100, 100, 300, 200)));
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER, CRect(10, 10, 190, 34), &top, 1));
    std::vector<LPARAM> keyDowns;
    ui::Kit::SetKeyFilter([&](const MSG& m) {
        if (m.message == WM_KEYDOWN && m.wParam == 'B')
            keyDowns.push_back(m.lParam);
        return false;
    });
    ASSERT_TRUE(WaitForScreen(150, 180, Rgb(kBlue)));
    ClickAt(CPoint(150, 122));
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return GetFocus() == edit.m_hWnd; }, 10s));
    auto key = [&](KeySym symbol, bool down) {
        XTestFakeKeyEvent(X(), XKeysymToKeycode(X(), symbol), down, CurrentTime);
        XFlush(X());
    };
    for (KeySym symbol : {XK_a, XK_b, XK_BackSpace, XK_c}) {
        key(symbol, true);
        key(symbol, false);
    }
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return edit.GetWindowText() == L"ac"; }, 10s)) << edit.GetWindowText().size();
    // Held down, the key repeats (the server's auto-repeat): the presses after the first are repeats.
    key(XK_b, true);
    bool repeated = ui::Kit::RunUntil([&] { return keyDowns.size() >= 3; }, 10s);
    key(XK_b, false);
    ui::Kit::SetKeyFilter(nullptr);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(keyDowns[1] & KF_REPEAT_BIT, 0);
    EXPECT_EQ(keyDowns[2] & KF_REPEAT_BIT, KF_REPEAT_BIT);
    EXPECT_EQ(edit.GetWindowText().substr(0, 4), L"acbb");
}

namespace {

// A pane dragged by a press anywhere on it, as a caption.
class DraggedPane : public Pane {
public:
    using Pane::Pane;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        LRESULT result = Pane::WindowProc(message, wParam, lParam);
        if (message == WM_LBUTTONDOWN)
            SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, lParam);
        return result;
    }
    CRect Rect()
    {
        CRect r;
        GetWindowRect(&r);
        return r;
    }
};

} // namespace

TEST_F(WindowStackingTest, ClicksReachEveryWindowAfterACaptionDragOfATopLevel)
{
    Pane other(kBlue);
    DraggedPane dragged(kGreen);
    ASSERT_TRUE(other.Open(CRect(300, 100, 400, 200)));
    ASSERT_TRUE(dragged.Open(CRect(100, 100, 200, 200)));
    ASSERT_TRUE(WaitForScreen(350, 150, Rgb(kBlue)));
    ASSERT_TRUE(WaitForScreen(150, 150, Rgb(kGreen)));
    Screen().Press(150, 150);
    ASSERT_TRUE(ui::Kit::RunUntil([&] { return dragged.presses == 1; }, 10s));
    for (int step = 1; step <= 4; ++step)
        Screen().MoveTo(150 + 10 * step, 150 + 5 * step);
    const bool moved = ui::Kit::RunUntil([&] { return dragged.Rect().TopLeft() == CPoint(140, 120); }, 10s);
    Screen().Release();
    ASSERT_TRUE(moved) << dragged.Rect().left << "," << dragged.Rect().top;
    ASSERT_TRUE(WaitForScreen(230, 210, Rgb(kGreen)));

    // The pointer is free again: a click on the other window reaches it, then one on the dragged one.
    ClickAt(CPoint(350, 150));
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return other.presses == 1; }, 10s));
    ClickAt(CPoint(220, 200));
    EXPECT_TRUE(ui::Kit::RunUntil([&] { return dragged.presses == 2; }, 10s));
    EXPECT_EQ(other.presses, 1);
}
