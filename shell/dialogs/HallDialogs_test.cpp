// The hall's small windows driven headless: the close-behaviour dialog's options, buttons, drag
// strip and stored choice; the URL dialog's typed address; the camera preview on a synthetic
// camera; the version link's colours, fonts, tooltip, cursor and click.
#include "av/devices/Camera.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "platform/ProgramFolder.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"
#include "shell/dialogs/CBroltVideoDlg.h"
#include "shell/dialogs/CHyperLink.h"
#include "shell/dialogs/COpenUrl.h"
#include "shell/dialogs/TCloseConfigDlg.h"
#include "ui/core/Kit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

using namespace std::chrono_literals;
using melno::ui::Kit;
using melno::ui::MouseAction;
using melno::ui::MouseButton;

namespace {

// Handles the messages queued on this thread, so injected input, timers and repaints take effect
// before the next check.
void Pump() { Kit::ProcessPendingMessages(); }

// Runs `dialog` modally; `whileOpen` runs inside its loop once it is up. A dialog still open
// afterwards is ended with -2, so a failing check never leaves the test waiting.
template <class Dialog>
INT_PTR RunModal(Dialog& dialog, const std::function<void(Dialog&)>& whileOpen)
{
    Pump(); // this thread is the UI thread the task goes to
    // The task is posted before DoModal starts, so it runs from the dialog's own modal loop once
    // the window exists; it captures by reference because DoModal keeps dialog and whileOpen alive
    // until it returns.
    EXPECT_TRUE(Kit::PostTask(nullptr, [&] {
        Pump();
        whileOpen(dialog);
        // Checking the handle and visibility first keeps a dialog that whileOpen already ended
        // from being ended a second time.
        if (dialog.m_hWnd && dialog.IsWindowVisible())
            dialog.EndDialog(-2);
    }));
    return dialog.DoModal();
}

// Presses and releases at one point relative to `top`, pumping after each half so the window
// handles the button-down before the button-up.
void Click(HWND top, CPoint at)
{
    Kit::InjectMouse(top, {MouseAction::Press, MouseButton::Left, at});
    Pump();
    Kit::InjectMouse(top, {MouseAction::Release, MouseButton::Left, at});
    Pump();
}

// Names the left button without pressing it; the tests use it only to drive hover state.
void MoveTo(HWND top, CPoint at)
{
    Kit::InjectMouse(top, {MouseAction::Move, MouseButton::Left, at});
    Pump();
}

class HallDialogs : public testing::Test {
protected:
    // Registers the program's resources once for the suite, so the dialog templates can be loaded
    // by every test.
    static void SetUpTestSuite() { melno::resources::RegisterProgramResources(); }
    // Drains messages that an earlier test left in the queue.
    void SetUp() override { Pump(); }
};

// ---- Close-behaviour dialog ----

class CloseDialog : public HallDialogs {
protected:
    void SetUp() override
    {
        HallDialogs::SetUp();
        // The stored row is keyed by the session's user ID, which shows up in the jid column that
        // Stored() reads.
        TRoomSession::Instance().UserID = "closer";
        ASSERT_TRUE(m_db.Open(m_file));
    }
    // Puts the user ID back, so later tests do not inherit "closer".
    void TearDown() override { TRoomSession::Instance().UserID = "UserID"; }
    // Returns the rows as text: jid and isClose joined by '|', e.g. "closer|1".
    std::string Stored() { return storage_testing::Sqlite(m_file, "select jid, isClose from SelfConfigTable"); }
    static std::uint32_t Pixel(TCloseConfigDlg& d, CPoint at) { return Kit::PixelAt(d.m_hWnd, at.x, at.y); }

    storage_testing::TempFolder m_folder;
    // Declared after m_folder because its initialiser calls m_folder.File(); m_secrets likewise
    // comes before m_db, which takes its address.
    std::string m_file = m_folder.File("sysconfig.db");
    storage_testing::FakeSecretStore m_secrets;
    CConfigDB m_db{&m_secrets};
};

// The skin beside this test program (other tests here move the program folder elsewhere).
std::wstring SkinFolder()
{
    // Cuts the path after its last '/', e.g. "/x/bin/tests" gives "/x/bin/". With no '/' at all,
    // rfind returns npos and npos + 1 wraps to 0, leaving only the relative skin path.
    const std::string program = platform::GetExecutablePath();
    return melno::ui::FromUtf8(program.substr(0, program.rfind('/') + 1) + "Skin/CloseConfig/");
}

// Client points on the close dialog, each inside a rectangle from TCloseConfigDlg::OnInitDialog.
// For example, kHideDot (62,55) lies in the hide box (57,50)-(68,61), and kOk (232,173) lies in
// the OK rectangle (204,161)-(261,186).
const CPoint kHideDot{62, 55}, kExitDot{62, 80}, kHideLabel{150, 55}, kExitLabel{90, 80}, kRememberBox{65, 116};
const CPoint kOk{232, 173}, kCancel{295, 173}, kClosePicture{321, 15};

TEST_F(CloseDialog, OneOptionIsAlwaysSelected)
{
    TCloseConfigDlg dialog(&m_db);
    dialog.m_skinFolder = SkinFolder();
    RunModal<TCloseConfigDlg>(dialog, [&](TCloseConfigDlg& d) {
        CRect window;
        d.GetClientRect(&window);
        EXPECT_EQ(window.Width(), TCloseConfigDlg::kWidth);
        EXPECT_EQ(window.Height(), TCloseConfigDlg::kHeight);
        // Hide starts selected and exit does not, so these two pixels give the look of a selected
        // option and of an empty one.
        const std::uint32_t dot = Pixel(d, kHideDot), empty = Pixel(d, kExitDot);
        // Without the background these pixels prove little; the message names the folder that was
        // tried.
        ASSERT_FALSE(d.m_background.IsNull()) << melno::ui::ToUtf8(d.m_skinFolder);
        ASSERT_NE(dot, empty) << "the selected option shows its dot";

        struct Case {
            CPoint click;
            bool hide, exit;
        };
        // Clicking the selected option leaves it selected; the other one moves the selection.
        for (const Case& c : {Case{kHideDot, true, false}, Case{kHideLabel, true, false}, Case{kExitLabel, false, true},
                              Case{kExitDot, false, true}, Case{kHideDot, true, false}}) {
            Click(d.m_hWnd, c.click);
            EXPECT_EQ(d.m_hide.m_checked, c.hide) << c.click.x << "," << c.click.y;
            EXPECT_EQ(d.m_exit.m_checked, c.exit) << c.click.x << "," << c.click.y;
            EXPECT_EQ(Pixel(d, kHideDot), c.hide ? dot : empty);
            EXPECT_EQ(Pixel(d, kExitDot), c.exit ? dot : empty);
        }
        // The remember option toggles freely.
        Click(d.m_hWnd, kRememberBox);
        EXPECT_FALSE(d.m_remember.m_checked);
        Click(d.m_hWnd, kRememberBox);
        EXPECT_TRUE(d.m_remember.m_checked);
    });
}

TEST_F(CloseDialog, OkAndCancelShowTheirHoverPictures)
{
    TCloseConfigDlg dialog(&m_db);
    dialog.m_skinFolder = SkinFolder();
    RunModal<TCloseConfigDlg>(dialog, [&](TCloseConfigDlg& d) {
        // (150,140) lies outside both buttons, which gives the normal picture to compare the hover
        // picture with.
        for (CPoint button : {kOk, kCancel}) {
            MoveTo(d.m_hWnd, {150, 140});
            const std::uint32_t normal = Pixel(d, button);
            MoveTo(d.m_hWnd, button);
            EXPECT_NE(Pixel(d, button), normal) << button.x;
            MoveTo(d.m_hWnd, {150, 140});
            EXPECT_EQ(Pixel(d, button), normal) << button.x;
        }
    });
}

TEST_F(CloseDialog, DragsFromTheTopStripOnlyAndNotFromTheClosePicture)
{
    struct Case {
        CPoint press;
        bool moves;
    };
    // These cases bound the drag strip: presses at y 10 and 25 drag the window, presses at y 26
    // and below do not, and the close picture inside the strip does not.
    for (const Case& c : {Case{{100, 10}, true}, Case{{5, 25}, true}, Case{{100, 26}, false}, Case{{100, 100}, false},
                          Case{kClosePicture, false}}) {
        TCloseConfigDlg dialog(&m_db);
        dialog.m_skinFolder = SkinFolder();
        RunModal<TCloseConfigDlg>(dialog, [&](TCloseConfigDlg& d) {
            // The close picture would end the dialog on release: only press and move there.
            CRect before;
            d.GetWindowRect(&before);
            // A press in the strip posts a caption press, so the system drag should shift the
            // window by exactly the move's (30,20).
            Kit::InjectMouse(d.m_hWnd, {MouseAction::Press, MouseButton::Left, c.press});
            Pump();
            Kit::InjectMouse(d.m_hWnd, {MouseAction::Move, MouseButton::Left, c.press + CPoint(30, 20)});
            Pump();
            CRect after;
            d.GetWindowRect(&after);
            EXPECT_EQ(after.TopLeft() != before.TopLeft(), c.moves) << c.press.x << "," << c.press.y;
            if (c.moves) {
                EXPECT_EQ(after.TopLeft(), before.TopLeft() + CPoint(30, 20));
            }
            // The dialog ends before the release, so the release reaches no button item but still
            // lets the injected button go up.
            d.EndDialog(IDCANCEL);
            Kit::InjectMouse(d.m_hWnd, {MouseAction::Release, MouseButton::Left, c.press});
        });
    }
}

TEST_F(CloseDialog, EndsAndStoresTheChoiceOnlyWhenRemembered)
{
    struct Case {
        const char* name;
        std::vector<CPoint> clicks;
        INT_PTR result;
        bool exit;
        std::string stored; // after the run
    };
    // All cases share one database file, so each row builds on the ones before it. Case 1 stores 0
    // (hide and remember are the defaults), case 2 stores 1, and cases 3 to 5 leave that 1 because
    // remember was cleared or the dialog was cancelled.
    const Case cases[] = {
        {"ok, remember, hide", {kOk}, IDOK, false, "closer|0"},
        {"ok, remember, exit", {kExitLabel, kOk}, IDOK, true, "closer|1"},
        {"ok, not remembered", {kRememberBox, kHideLabel, kOk}, IDOK, false, "closer|1"},
        {"cancel", {kHideLabel, kCancel}, IDCANCEL, false, "closer|1"},
        {"close picture", {kHideLabel, kClosePicture}, IDCANCEL, false, "closer|1"},
    };
    for (const Case& c : cases) {
        TCloseConfigDlg dialog(&m_db);
        dialog.m_skinFolder = SkinFolder();
        const INT_PTR result = RunModal<TCloseConfigDlg>(dialog, [&](TCloseConfigDlg& d) {
            for (CPoint at : c.clicks)
                Click(d.m_hWnd, at);
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(dialog.ExitChosen(), c.exit) << c.name;
        EXPECT_EQ(Stored(), c.stored) << c.name;
        // DoModal returns only after the window is gone, even when a click ended the dialog from
        // inside OnLButtonUp.
        EXPECT_EQ(dialog.m_hWnd, nullptr) << c.name;
    }
}

TEST_F(CloseDialog, WithoutItsPicturesEveryItemStillWorks)
{
    struct Case {
        CPoint click;
        INT_PTR result;
    };
    for (const Case& c : {Case{kOk, IDOK}, Case{kCancel, IDCANCEL}, Case{kClosePicture, IDCANCEL}}) {
        TCloseConfigDlg dialog(&m_db);
        // A folder that does not exist makes every picture load fail, yet the hit rectangles still
        // drive the options and buttons.
        dialog.m_skinFolder = melno::ui::FromUtf8(m_folder.File("no-such-skin/"));
        const INT_PTR result = RunModal<TCloseConfigDlg>(dialog, [&](TCloseConfigDlg& d) {
            EXPECT_TRUE(d.m_background.IsNull());
            Click(d.m_hWnd, kExitDot);
            EXPECT_TRUE(d.m_exit.m_checked);
            Click(d.m_hWnd, c.click);
        });
        EXPECT_EQ(result, c.result);
    }
}

// ---- URL dialog ----

TEST_F(HallDialogs, UrlDialogReturnsTheTypedAddressOnlyWithOk)
{
    struct Case {
        const char* name;
        std::wstring typed;
        std::function<void(COpenUrl&)> end;
        INT_PTR result;
        std::wstring address;
    };
    // Clicks the centre of the OK button, found from its rectangle within the top-level window.
    auto okButton = [](COpenUrl& d) {
        CRect button = Kit::RectInTopLevel(d.GetDlgItem(IDOK)->m_hWnd);
        Click(d.m_hWnd, CPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
    };
    // Builds an ending action that presses and releases a single virtual key on the dialog.
    auto key = [](UINT vk) {
        return [vk](COpenUrl& d) {
            Kit::InjectKey(d.m_hWnd, vk, true);
            Kit::InjectKey(d.m_hWnd, vk, false);
            Pump();
        };
    };
    // The first address has a non-ASCII character, which must survive the edit. Escape and the
    // close box leave m_address empty because only OnOK copies the text across.
    const Case cases[] = {
        {"OK button", L"http://127.0.0.1:8080/页", okButton, IDOK, L"http://127.0.0.1:8080/页"},
        {"Enter", L"example.test/a?b=1", key(VK_RETURN), IDOK, L"example.test/a?b=1"},
        {"empty", L"", okButton, IDOK, L""},
        {"Escape", L"typed", key(VK_ESCAPE), IDCANCEL, L""},
        {"close box", L"typed", [](COpenUrl& d) { Kit::CloseRequested(d.m_hWnd); Pump(); }, IDCANCEL, L""},
    };
    for (const Case& c : cases) {
        COpenUrl dialog;
        const INT_PTR result = RunModal<COpenUrl>(dialog, [&](COpenUrl& d) {
            EXPECT_EQ(d.GetWindowText(), L"打开URL");
            for (wchar_t ch : c.typed)
                Kit::InjectChar(d.m_hWnd, ch);
            Pump();
            // Confirms the characters reached the edit before the ending action runs.
            EXPECT_EQ(d.GetDlgItem(melno::resources::IDC_URL_EDIT)->GetWindowText(), c.typed) << c.name;
            c.end(d);
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(dialog.m_address, c.address) << c.name;
    }
}

// ---- Camera preview ----

int CameraIndex(const std::string& name)
{
    // Gives the position of the first camera whose name matches exactly, or -1 when there is none.
    const auto cameras = melno::devices::ListCameras();
    for (std::size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].name == name)
            return int(i);
    return -1;
}

// A row of the dialog's pixels across its middle.
std::vector<std::uint32_t> MiddleRow(CWnd& dialog)
{
    // Samples every fifth pixel on the row at half the client height; a 320-wide client gives 64
    // samples.
    Pump();
    CRect client;
    dialog.GetClientRect(&client);
    std::vector<std::uint32_t> row;
    for (int x = 0; x < client.Width(); x += 5)
        row.push_back(Kit::PixelAt(dialog.m_hWnd, x, client.Height() / 2));
    return row;
}

TEST_F(HallDialogs, CameraPreviewShowsTheCameraUntilClosedThenReleasesIt)
{
    // Registers a synthetic camera so that ListCameras can find it by name.
    melno::devices::InstallSyntheticCameras({melno::devices::SyntheticCameraNamed("Preview Camera")});
    const int index = CameraIndex("Preview Camera");
    ASSERT_GE(index, 0);
    // Three rounds: each dialog must release the camera, or the next round could not open it.
    for (int round = 0; round < 3; ++round) {
        CBroltVideoDlg dialog;
        dialog.m_cameraIndex = index;
        const INT_PTR result = RunModal<CBroltVideoDlg>(dialog, [&](CBroltVideoDlg& d) {
            EXPECT_EQ(d.GetWindowText(), L"预览");
            // Taken before any frame arrives, so a drawn frame can be told apart from the empty
            // window.
            const auto empty = MiddleRow(d);
            // Waits up to 10 s for a frame that is both counted and visible in the row.
            ASSERT_TRUE(Kit::RunUntil([&] { return d.m_preview.FramesDrawn() > 0 && MiddleRow(d) != empty; }, 10s));
            const auto first = MiddleRow(d);
            // The bars move from frame to frame.
            EXPECT_TRUE(Kit::RunUntil([&] { return MiddleRow(d) != first; }, 10s));
            Kit::CloseRequested(d.m_hWnd);
            Pump();
        });
        EXPECT_EQ(result, IDCANCEL);
        // The window went first: both threads had stopped by then.
        EXPECT_TRUE(dialog.m_preview.IsStopped());
        EXPECT_TRUE(dialog.m_capture.IsStopped());
        EXPECT_EQ(dialog.m_preview.Window(), nullptr);
        EXPECT_EQ(dialog.m_capture.OutputCount(), 0u);
    }
    // Closed for good: another user opens the camera.
    TUSBCameraCapture other;
    EXPECT_TRUE(other.OpenByIndex(index));
    other.Close();
    melno::devices::RemoveSyntheticCameras();
}

TEST_F(HallDialogs, CameraPreviewWithoutADeviceStaysEmptyAndCloses)
{
    melno::devices::InstallSyntheticCameras({melno::devices::SyntheticCameraNamed("Preview Camera")});
    // -1, one past the last index, and 99 all fall outside the list, so no device is opened.
    for (int index : {-1, int(melno::devices::ListCameras().size()), 99}) {
        CBroltVideoDlg dialog;
        dialog.m_cameraIndex = index;
        const INT_PTR result = RunModal<CBroltVideoDlg>(dialog, [&](CBroltVideoDlg& d) {
            EXPECT_FALSE(d.m_capture.IsOpened());
            const auto empty = MiddleRow(d);
            // One distinct colour across the whole row means nothing was drawn.
            EXPECT_EQ(std::set<std::uint32_t>(empty.begin(), empty.end()).size(), 1u);
            Kit::CloseRequested(d.m_hWnd);
            Pump();
        });
        EXPECT_EQ(result, IDCANCEL) << index;
        EXPECT_EQ(dialog.m_preview.FramesDrawn(), 0u) << index;
    }
    melno::devices::RemoveSyntheticCameras();
}

// ---- Version link ----

class CountingOwner : public IVersionLinkOwner {
public:
    // Counts each request and returns no browser, so a click asks the owner but no page runs
    // anything.
    CExplorer1* HallBrowser() override
    {
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

// A parent that counts WM_COMMAND and paints itself white, so the link's colours are read against
// a known background.
class CommandParent : public CWnd {
public:
    int commands = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND)
            ++commands;
        if (message == WM_ERASEBKGND) {
            CRect r;
            GetClientRect(&r);
            // For WM_ERASEBKGND, wParam carries the device context to paint into.
            reinterpret_cast<CDC*>(wParam)->FillSolidRect(r, RGB(255, 255, 255));
            // A non-zero result tells the system the background was erased.
            return 1;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class VersionLink : public HallDialogs {
protected:
    void SetUp() override
    {
        HallDialogs::SetUp();
        // A visible 320x80 popup at the screen origin hosts the link.
        ASSERT_TRUE(parent.Create(L"hall", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 80), nullptr));
        // Without WS_VISIBLE the link is created hidden, as the first test expects.
        ASSERT_TRUE(link.Create(L"", WS_CHILD, kLinkRect, &parent, 1028));
        Pump();
    }
    void TearDown() override
    {
        link.DestroyWindow();
        parent.DestroyWindow();
    }
    // Whether the link's rectangle shows `colour` anywhere (the underline is drawn in it).
    bool Shows(COLORREF colour)
    {
        Pump();
        // Builds the 0xFFRRGGBB value that PixelAt is compared against from the COLORREF's bytes;
        // RGB(110,152,188) becomes 0xFF6E98BC.
        const std::uint32_t want = 0xFF000000u | (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
        // Scans the whole link rectangle within the parent: 190 by 30 pixels, so up to 5700 reads.
        for (int y = kLinkRect.top; y < kLinkRect.bottom; ++y)
            for (int x = kLinkRect.left; x < kLinkRect.right; ++x)
                if (Kit::PixelAt(parent.m_hWnd, x, y) == want)
                    return true;
        return false;
    }
    void Leave()
    {
        // (300,70) is inside the parent but outside the link's rectangle.
        MoveTo(parent.m_hWnd, {300, 70});
        link.SendMessage(WM_TIMER, CHyperLink::kHoverTimer); // the hover timer's next tick
        Pump();
    }

    const CRect kLinkRect{10, 10, 200, 40};
    const CPoint kOnLink{30, 22};
    CommandParent parent;
    TMelnoVerEx link;
    CountingOwner owner;
};

TEST_F(VersionLink, HiddenUntilItsTextComesThenColouredWithTheHandAndTheTooltip)
{
    link.SetUpForHall(&owner);
    Pump();
    EXPECT_FALSE(link.IsWindowVisible());
    // A static control reports clicks only with SS_NOTIFY set.
    EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);
    link.ShowVersion(L"V2.3.1");
    EXPECT_TRUE(link.IsWindowVisible());
    EXPECT_EQ(link.GetWindowText(), L"V2.3.1");
    // The hall's link colour, TMelnoVerEx::kLinkColour, shows when the pointer is away.
    EXPECT_TRUE(Shows(RGB(110, 152, 188)));

    MoveTo(parent.m_hWnd, kOnLink);
    EXPECT_TRUE(link.IsOverControl());
    EXPECT_STREQ(Kit::CursorName(), "pointer");
    // While hovering, the text is drawn in the system highlight colour set by SetUpForHall, and
    // the link colour is gone.
    EXPECT_TRUE(Shows(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_FALSE(Shows(RGB(110, 152, 188)));
    // The tooltip appears after a delay, so this polls for up to 5 s.
    ASSERT_TRUE(Kit::RunUntil([&] { return link.m_toolTip.ShownTool() == link.m_hWnd; }, 5s));
    EXPECT_EQ(Kit::Text(link.m_toolTip.m_hWnd), L"点击查看详情");

    // A tick while the pointer is still over the link changes nothing.
    link.SendMessage(WM_TIMER, CHyperLink::kHoverTimer);
    EXPECT_TRUE(link.IsOverControl());
    Leave();
    EXPECT_FALSE(link.IsOverControl());
    EXPECT_TRUE(Shows(RGB(110, 152, 188)));
    EXPECT_FALSE(Shows(GetSysColor(COLOR_HIGHLIGHT)));
}

TEST_F(VersionLink, AClickAsksTheOwnersPageAndLeavesTheVisitedColour)
{
    link.SetUpForHall(&owner);
    link.ShowVersion(L"V2.3.1");
    Click(parent.m_hWnd, kOnLink);
    EXPECT_EQ(owner.asked, 1);
    EXPECT_TRUE(link.IsVisited());
    // No command reached the parent; the link handles the click itself.
    EXPECT_EQ(parent.commands, 0);
    Leave();
    // Checked after Leave(), because the hover colour is drawn while the pointer is over the link.
    EXPECT_TRUE(Shows(RGB(85, 26, 139)));
    EXPECT_FALSE(Shows(RGB(110, 152, 188)));
    // Without an owner nothing is asked, and the link still counts as visited.
    link.m_owner = nullptr;
    link.SetVisited(false);
    Click(parent.m_hWnd, kOnLink);
    // Still 1: with no owner, the browser is not asked for.
    EXPECT_EQ(owner.asked, 1);
    EXPECT_TRUE(link.IsVisited());
}

TEST_F(VersionLink, UnderlinesAsItsModeSays)
{
    struct Case {
        int mode;
        bool before, hovering, after;
    };
    // before, hovering and after give the underline state with the pointer away, on the link, and
    // after it leaves.
    for (const Case& c : {Case{CHyperLink::kUnderlineHover, false, true, false},
                          Case{CHyperLink::kUnderlineNever, false, false, false},
                          Case{CHyperLink::kUnderlineAlways, true, true, true}}) {
        link.SetUnderline(c.mode);
        // SetUpForHall is not called here, so the mode set just above is the only underline
        // setting.
        link.ShowVersion(L"V2.3.1");
        // GetFont may be null before any font is applied; that counts as not underlined.
        auto underlined = [&] { return link.GetFont() && link.GetFont()->IsUnderline(); };
        EXPECT_EQ(underlined(), c.before) << c.mode;
        MoveTo(parent.m_hWnd, kOnLink);
        EXPECT_EQ(underlined(), c.hovering) << c.mode;
        Leave();
        EXPECT_EQ(underlined(), c.after) << c.mode;
    }
}

} // namespace
