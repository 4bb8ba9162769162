// A teacher's display area on an X server, driven as a person drives it: the big/small layout on the
// screen with the small video box's title strip and the swap button on its corner (screenshot
// saved), the tool bar brought back by moves into the bottom edge of the area and of the video box,
// and the layout switcher on the left edge whose click gives side by side.
#include "classroom/liveroom/TPlayDispalyDialog.h"
#include "classroom/volume/VolumePanels.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "services/storage/TRoomSession.h"
#include "tests/ui/DisplayFixture.h"
#include "ui/core/Services.h"

#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace melno::test;
using melno::ui::Kit;

namespace {

const CPoint kOrigin(40, 40);
const CSize kArea(840, 630);

constexpr std::uint32_t kStrip = 0x1C2838;     // RGB(28, 40, 56)
constexpr std::uint32_t kHighlight = 0x223A64; // the small pane: RGB(34, 58, 100)
constexpr std::uint32_t kSwapNormal = 0x2096A0; // the swap picture's fill
constexpr std::uint32_t kToolStrip = 0x293A4C;  // the tool bar's picture: RGB(41, 58, 76)

CRect ScreenRect(const CWnd& w)
{
    CRect r;
    w.GetWindowRect(&r);
    return r;
}

class DisplayAreaScreen : public DisplayTest {
protected:
    void SetUp() override
    {
        melno::resources::RegisterProgramResources();
        melno::ui::DialogService::SetProvider(&m_dialogs);
        SetLiveRoomLinks(LiveRoomLinks{});
        TRoomSession& s = TRoomSession::Instance();
        s.Role = 1;
        s.Mode = 0;
        s.RoomKind = 0;
        s.ClassEnded = 0;
        // The pointer away from the room.
        Screen().MoveTo(1200, 1000);
    }
    void TearDown() override
    {
        Kit::SetMessageObserver(nullptr);
        melno::ui::DialogService::SetProvider(nullptr);
        ResetLiveRoomLinks();
    }
    // The display area over a host window at kOrigin, shown and placed on the screen.
    void OpenArea(CWnd& host, TPlayDispalyDialog& area)
    {
        ASSERT_TRUE(host.Create(L"room", WS_POPUP, CRect(kOrigin, kArea), nullptr));
        ASSERT_TRUE(CreateChildDialog(area, melno::resources::IDD_PLAY_DISPLAY, &host));
        area.MoveWindow(0, 0, kArea.cx, kArea.cy);
        area.ShowWindow(SW_SHOW);
        host.ShowWindow(SW_SHOW);
        ASSERT_TRUE(WaitForPlace(host.m_hWnd));
    }
    melno::ui::ScriptedDialogProvider m_dialogs;
};

bool NearColour(std::uint32_t a, std::uint32_t b)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 6)
            return false;
    return true;
}

TEST_F(DisplayAreaScreen, BigSmallToolBarAndSwitcherAsAPersonSeesThem)
{
    CWnd host;
    TPlayDispalyDialog area;
    ASSERT_NO_FATAL_FAILURE(OpenArea(host, area));

    // Big/small: the courseware large, the video small in the bottom-left corner under its strip,
    // the swap button on its corner; the tool bar shown by the first ticks.
    ASSERT_TRUE(Kit::RunUntil([&] { return area.m_toolBar.IsWindowVisible() && area.m_swapButton.IsWindowVisible(); }, 5s));
    // The tool bar's auto-hide: flag cleared, bar hidden.
    area.m_toolBarFlag = 0;
    area.m_toolBar.ShowWindow(SW_HIDE);
    ASSERT_TRUE(Kit::RunUntil([&] { return ScreenRect(area.m_videoBox).bottom == kOrigin.y + kArea.cy - 1; }, 5s));
    const CRect video = ScreenRect(area.m_videoBox);
    EXPECT_EQ(video, CRect(kOrigin.x + 1, kOrigin.y + 430, kOrigin.x + 251, kOrigin.y + 629));
    const CRect swap = ScreenRect(area.m_swapButton);
    EXPECT_EQ(swap, CRect(video.right - 55, video.top + 30, video.right - 5, video.top + 80));
    EXPECT_TRUE(WaitForScreen(video.left + 60, video.top + 12, kStrip)) << std::hex << ScreenPixel(video.left + 60, video.top + 12);
    EXPECT_TRUE(WaitForScreen(video.left + 60, video.top + 120, kHighlight));
    const CPoint swapCentre = Centre(swap);
    EXPECT_TRUE(Kit::RunUntil([&] { return NearColour(ScreenPixel(swapCentre.x, swapCentre.y), kSwapNormal); }, 10s))
        << std::hex << ScreenPixel(swapCentre.x, swapCentre.y);
    if (const char* binary = std::getenv("MELNO_BINARY_DIR")) {
        const fs::path shot = fs::path(binary) / "display-area-big-small.ppm";
        EXPECT_TRUE(Screen().SaveScreenshot(shot)) << shot;
    }

    const CPoint toolBarProbe(kOrigin.x + 3, kOrigin.y + kArea.cy - 50);
    // A move into the area's bottom 5 pixels (over the large courseware) shows the tool bar.
    MoveTo({kOrigin.x + 600, kOrigin.y + kArea.cy - 2});
    ASSERT_TRUE(Kit::RunUntil([&] { return area.m_toolBar.IsWindowVisible() != FALSE; }, 5s));
    EXPECT_TRUE(Kit::RunUntil([&] { return NearColour(ScreenPixel(toolBarProbe.x, toolBarProbe.y), kToolStrip); }, 5s));
    // After the bar's hide and show the small video box stands above the bar, whole: its strip at
    // its top and its pane down to the bar's top edge.
    EXPECT_EQ(area.m_toolBarFlag, 1);
    ASSERT_TRUE(Kit::RunUntil([&] { return ScreenRect(area.m_videoBox).bottom == kOrigin.y + kArea.cy - 102; }, 5s))
        << ScreenRect(area.m_videoBox).bottom;
    const CRect lifted = ScreenRect(area.m_videoBox);
    EXPECT_TRUE(WaitForScreen(lifted.left + 60, lifted.top + 12, kStrip)) << std::hex << ScreenPixel(lifted.left + 60, lifted.top + 12);
    EXPECT_TRUE(WaitForScreen(lifted.left + 60, lifted.bottom - 4, kHighlight))
        << std::hex << ScreenPixel(lifted.left + 60, lifted.bottom - 4);
    EXPECT_TRUE(NearColour(ScreenPixel(toolBarProbe.x, lifted.bottom + 10), kToolStrip));
    Screen().MoveTo(1200, 1000);
    area.m_toolBarFlag = 0;
    area.m_toolBar.ShowWindow(SW_HIDE);
    Kit::RunUntil([] { return false; }, 100ms);

    // A move into the small video box's bottom 5 pixels shows it and sets the flag again.
    MoveTo({video.left + 100, video.bottom - 2});
    ASSERT_TRUE(Kit::RunUntil([&] { return area.m_toolBar.IsWindowVisible() != FALSE; }, 5s));
    EXPECT_EQ(area.m_toolBarFlag, 1);
    Screen().MoveTo(1200, 1000);
    area.m_toolBarFlag = 0;
    area.m_toolBar.ShowWindow(SW_HIDE);

    // The left edge shows the switcher (offering side by side); its click gives side by side.
    TLDragToolDialog& switcher = area.m_modeSwitcher;
    int buttonMoves = 0;
    Kit::SetMessageObserver([&](const MSG& msg) {
        buttonMoves += msg.message == WM_MOUSEMOVE && msg.hwnd == switcher.m_sideBySideButton.m_hWnd;
    });
    bool switched = false;
    for (int attempt = 0; attempt < 20 && !switched; ++attempt) {
        MoveTo({kOrigin.x, kOrigin.y + 100 + attempt});
        if (!Kit::RunUntil([&] { return switcher.IsWindowVisible() != FALSE; }, 2s))
            continue;
        EXPECT_TRUE(switcher.m_sideBySideButton.IsWindowVisible());
        const CPoint centre = Centre(ScreenRect(switcher));
        buttonMoves = 0;
        MoveTo(centre);
        // The switcher hides five ticks after the last move over it: click while it is there.
        if (!Kit::RunUntil([&] { return buttonMoves > 0; }, 300ms) || !switcher.IsWindowVisible())
            continue;
        Screen().MoveTo(centre.x + 1, centre.y);
        ClickAt(centre);
        switched = Kit::RunUntil([&] { return area.m_displayMode == 0; }, 2s);
    }
    Kit::SetMessageObserver(nullptr);
    ASSERT_TRUE(switched);
    Screen().MoveTo(1200, 1000);
    // Side by side on the screen: the video box's pane (no strip) fills the left half.
    ASSERT_TRUE(Kit::RunUntil([&] { return ScreenRect(area.m_videoBox).Width() > 300; }, 5s));
    const CRect half = ScreenRect(area.m_videoBox);
    EXPECT_EQ(half.Height(), kArea.cy - 1);
    EXPECT_TRUE(Kit::RunUntil([&] { return ScreenRect(area.m_swapButton).right < 0; }, 5s))
        << "the swap button is off the screen";
    EXPECT_TRUE(Kit::RunUntil([&] { return !NearColour(ScreenPixel(half.left + 60, half.top + 12), kStrip); }, 5s));

    area.DestroyWindow();
    host.DestroyWindow();
    Kit::ProcessPendingMessages();
}

// The tool bar hides 2 s after the pointer left it, also when the pointer left from one of its
// buttons (the bar itself then never sees the pointer go); a volume pop-up in use keeps it up, and
// both go 2 s after the pointer left the pop-up.
TEST_F(DisplayAreaScreen, TheToolBarHidesAfterThePointerLeftItAndStaysForAVolumePopUp)
{
    CWnd host;
    TPlayDispalyDialog area;
    ASSERT_NO_FATAL_FAILURE(OpenArea(host, area));
    TLiveRoomToolDialog& bar = area.m_toolBar;
    ASSERT_TRUE(Kit::RunUntil([&] { return bar.IsWindowVisible() != FALSE; }, 5s));
    ASSERT_TRUE(WaitForPlace(bar.m_hWnd));
    const CRect barRect = ScreenRect(bar);
    std::string seen;
    Kit::SetMessageObserver([&](const MSG& msg) {
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_MOUSELEAVE)
            seen += (msg.hwnd == bar.m_hWnd ? "bar" : msg.hwnd == bar.m_scoreCentre.m_hWnd ? "button" : "other") +
                    std::string(msg.message == WM_MOUSEMOVE ? "-move " : "-leave ");
    });
    // From a spot of the bar beside `button` onto it, in a hand's small steps.
    auto walkOnto = [&](const CRect& button) {
        for (int x = button.left - 12; x <= button.left + 8; x += 4) {
            MoveTo({x, button.top + 4});
            Kit::RunUntil([] { return false; }, 50ms);
        }
        MoveTo(Centre(button));
        Kit::RunUntil([] { return false; }, 200ms);
    };
    // Waits for the bar to hide after the pointer went away, and says how long it stayed.
    auto hidesAfter = [&](std::chrono::milliseconds& stayed) {
        const auto left = std::chrono::steady_clock::now();
        const bool hid = Kit::RunUntil([&] { return bar.IsWindowVisible() == FALSE; }, 6s);
        stayed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - left);
        return hid;
    };

    // Through the presentation button and away from the room at once.
    ASSERT_TRUE(bar.m_scoreCentre.IsWindowVisible());
    walkOnto(ScreenRect(bar.m_scoreCentre));
    Screen().MoveTo(1200, 1000);
    std::chrono::milliseconds stayed{};
    ASSERT_TRUE(hidesAfter(stayed)) << "the bar at " << barRect.left << "," << barRect.top << " stayed up; cursor "
                                    << Kit::CursorPos().x << "," << Kit::CursorPos().y << " " << seen;
    EXPECT_GE(stayed, 1900ms);
    EXPECT_EQ(area.m_toolBarFlag, 0);
    // A tick later the area does not bring it back.
    Kit::RunUntil([] { return false; }, 100ms);
    EXPECT_FALSE(bar.IsWindowVisible());

    // Back by a move into the area's bottom edge; the speaker panel's pop-up opened by a click.
    MoveTo({kOrigin.x + 300, kOrigin.y + kArea.cy - 2});
    ASSERT_TRUE(Kit::RunUntil([&] { return bar.IsWindowVisible() != FALSE; }, 5s));
    TVolumeButtonDialog* speaker = bar.m_volume->SpeakerPanel();
    ASSERT_NE(speaker, nullptr);
    CRect speakerButton;
    ::GetWindowRect(speaker->NormalButtonWindow(), &speakerButton);
    walkOnto(speakerButton);
    ClickAt(Centre(speakerButton));
    ASSERT_TRUE(Kit::RunUntil([&] { return speaker->IsPopupVisible(); }, 5s));
    // Over the pop-up, above the bar, for longer than the bar's 2 s: both stay.
    const CRect popup = ScreenRect(*speaker->Popup());
    EXPECT_LT(popup.top, barRect.top);
    MoveTo({popup.left + 4, popup.bottom - 4});
    MoveTo(Centre(popup));
    Kit::RunUntil([] { return false; }, 3s);
    EXPECT_TRUE(bar.IsWindowVisible());
    EXPECT_TRUE(speaker->IsPopupVisible());
    // Away from the pop-up: 2 s later the bar and its pop-up hide.
    Screen().MoveTo(1200, 1000);
    ASSERT_TRUE(hidesAfter(stayed)) << "the bar stayed up after the pop-up";
    EXPECT_GE(stayed, 1900ms);
    EXPECT_FALSE(speaker->IsPopupVisible());

    area.DestroyWindow();
    host.DestroyWindow();
    Kit::ProcessPendingMessages();
}

} // namespace
