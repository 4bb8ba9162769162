// The volume panels on a headless tool bar stand-in: the thumb's value and what it sends and
// stores, muting, the panel's four click transitions and the pop-up's focus rule.
#include "classroom/volume/VolumePanels.h"

#include "resources/ProgramResources.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/TSysConfig.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"
#include "ui/core/Kit.h"
#include "ui/core/KitTestSupport.h"

#include <gtest/gtest.h>

using melno::ui::Kit;
using melno::ui::MouseAction;
using melno::ui::MouseInput;

namespace {

// Matches the thumb's m_scale: each volume message carries the value times this number as wParam
// and the number itself as lParam, so the pane gets the volume as wParam / lParam.
constexpr int kScale = 10'000'000;

// Stands in for the media pane: records the volume messages it gets.
class PaneStandIn : public CWnd {
public:
    // One received message with its parameters, kept in arrival order so tests can look at the
    // last one or count them.
    struct Got {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Got> got;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Only ids from the microphone message to the playback message are recorded. Every other
        // message goes on to the default handling unrecorded, so the window still works as a
        // normal window.
        if (message >= WM_SET_MIC_VOLUME && message <= WM_SET_PLAYBACK_VOLUME)
            got.push_back({message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class VolumeControlsTest : public testing::Test {
protected:
    void SetUp() override
    {
        melno::resources::RegisterProgramResources();
        // The session's user is set for the test and put back to its placeholder in TearDown.
        TRoomSession::Instance().UserID = "u1";
        ASSERT_TRUE(m_db.Open(m_folder.File("sysconfig.db")));
        // The speaker starts at 40 and the microphone at 60. The first-click test expects the
        // thumbs at exactly these values.
        Store(kVolumeSpeaker, 40);
        Store(kVolumeMicrophone, 60);
        // The bar sits at screen (100, 400) and is 900 by 100. The panels' screen rectangles in
        // the layout test are this origin plus their client positions.
        ASSERT_TRUE(m_bar.Create(L"tool bar", WS_POPUP | WS_VISIBLE, CRect(100, 400, 1000, 500), nullptr));
        // Never shown; it exists only to receive the volume messages.
        ASSERT_TRUE(m_pane.Create(L"pane", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
        VolumeSeams seams;
        // m_paneOpen is read on every send, so a test can close the pane mid-way by clearing the
        // flag.
        seams.paneWindow = [this] { return m_paneOpen ? m_pane.m_hWnd : nullptr; };
        seams.settings = &m_db;
        m_panels = std::make_unique<VolumePanels>(&m_bar, seams);
        CRect client;
        m_bar.GetClientRect(&client);
        m_panels->Layout(client);
        // Lets the layout's moves and shows settle before any test looks at window rectangles.
        Kit::ProcessPendingMessages();
    }
    void TearDown() override
    {
        // The panels are children of the bar, so they are destroyed before the bar goes.
        m_panels.reset();
        m_bar.DestroyWindow();
        m_pane.DestroyWindow();
        TRoomSession::Instance().UserID = "UserID";
    }

    void Store(int kind, int volume)
    {
        // The settings view is built on the test's database each time, so reads and writes always
        // hit the same file that the seams use.
        TSysConfig config(&m_db);
        kind == kVolumeMicrophone ? config.SetMicVol(volume) : config.SetLoudVol(volume);
    }
    int Stored(int kind)
    {
        TSysConfig config(&m_db);
        return kind == kVolumeMicrophone ? config.GetMicVol() : config.GetLoudVol();
    }

    // A press and release at a point of the tool bar's client area.
    void ClickBar(CPoint point)
    {
        Kit::InjectMouse(m_bar.m_hWnd, MouseInput(MouseAction::Press, melno::ui::MouseButton::Left, point));
        Kit::InjectMouse(m_bar.m_hWnd, MouseInput(MouseAction::Release, melno::ui::MouseButton::Left, point));
        Kit::ProcessPendingMessages();
    }
    // Client points inside the panels: the speaker panel spans client x 700 to 735 and the
    // microphone panel 738 to 773, both y 8 to 43.
    inline static const CPoint kSpeakerButton{717, 25};
    inline static const CPoint kMicButton{755, 25};

    TVolumeButtonDialog& Speaker() { return *m_panels->SpeakerPanel(); }
    TVolumeButtonDialog& Microphone() { return *m_panels->MicrophonePanel(); }
    // Needs the pop-up to exist already, which only a first click on the panel brings about.
    static TTransParentMoveableButton& Thumb(TVolumeButtonDialog& panel) { return *panel.Popup()->m_slider->m_thumb; }
    static int ThumbTop(TVolumeButtonDialog& panel)
    {
        CRect thumb, slider;
        Thumb(panel).GetWindowRect(&thumb);
        panel.Popup()->m_slider->GetWindowRect(&slider);
        // Thumb top relative to the slider window, which is the coordinate the track margins 13
        // and 18 are measured in.
        return thumb.top - slider.top;
    }
    // Drags the thumb with the mouse until its top is at `top` in the slider window (before clamping).
    void DragThumb(TVolumeButtonDialog& panel, int top)
    {
        HWND slider = panel.Popup()->m_slider->m_hWnd;
        const int from = ThumbTop(panel);
        // x 25 falls inside the thumb's 51-pixel width, and each event is processed before the
        // next is injected.
        auto input = [&](MouseAction action, int y) {
            Kit::InjectMouse(slider, MouseInput(action, melno::ui::MouseButton::Left, CPoint(25, y)));
            Kit::ProcessPendingMessages();
        };
        // Presses 9 pixels below the thumb's top, inside its 18-pixel height, so the press lands
        // on the thumb and not on the slider window.
        input(MouseAction::Press, from + 9);
        input(MouseAction::Move, from + 10); // starts the drag
        input(MouseAction::Move, top + 10);
        input(MouseAction::Release, top + 10);
    }

    storage_testing::TempFolder m_folder;
    storage_testing::FakeSecretStore m_secrets;
    CConfigDB m_db{&m_secrets};
    melno::ui::test::Swatch m_bar{RGB(30, 40, 50)};
    PaneStandIn m_pane;
    bool m_paneOpen = true;
    std::unique_ptr<VolumePanels> m_panels;
};

} // namespace

TEST_F(VolumeControlsTest, PanelsAndMeterSitAtTheirPlacesOnTheToolBar)
{
    CRect speaker, microphone, meter;
    Speaker().GetWindowRect(&speaker);
    Microphone().GetWindowRect(&microphone);
    m_panels->Meter().GetWindowRect(&meter);
    // Panels are 35 by 35 with 3-pixel gaps: 800 + 35 + 3 = 838, 838 + 35 + 3 = 876. The meter is
    // 52 wide.
    EXPECT_EQ(speaker, CRect(800, 408, 835, 443));
    EXPECT_EQ(microphone, CRect(838, 408, 873, 443));
    EXPECT_EQ(meter, CRect(876, 408, 928, 443));
    EXPECT_EQ(Speaker().GetParent(), &m_bar);
    EXPECT_TRUE(Speaker().m_normalButton.IsWindowVisible());
    EXPECT_FALSE(Speaker().m_mutedButton.IsWindowVisible());
    EXPECT_EQ(Speaker().Popup(), nullptr) << "the pop-up comes with the first click";
}

TEST_F(VolumeControlsTest, TheFirstClickOpensThePopupAboveTheButtonWithTheThumbAtTheStoredVolume)
{
    ClickBar(kSpeakerButton);
    ASSERT_TRUE(Speaker().IsPopupVisible());
    CRect back, slider;
    Speaker().Popup()->GetWindowRect(&back);
    Speaker().Popup()->m_slider->GetWindowRect(&slider);
    // The back is 51 wide (the thumb's width) and 134 high, ending 6 pixels above the panel's top.
    EXPECT_EQ(back, CRect(800 - 9, 408 - 140, 835 + 7, 408 - 6));
    EXPECT_EQ(slider, back);
    EXPECT_TRUE(Thumb(Speaker()).IsWindowVisible());
    // 40: (116 - 13 - 18) x 0.6 + 13 = 64; the position reads back as 0.4 (to the hundredth).
    EXPECT_EQ(ThumbTop(Speaker()), 64);
    // The value is truncated to hundredths, so any position reading 0.40 to 0.4099 passes.
    EXPECT_EQ(static_cast<int>(Thumb(Speaker()).m_currentValue * 100), 40);
    ASSERT_FALSE(m_pane.got.empty());
    EXPECT_EQ(m_pane.got.back().message, WM_SET_SPEAKER_VOLUME);
    EXPECT_EQ(m_pane.got.back().lParam, kScale);
    EXPECT_EQ(static_cast<int>(double(m_pane.got.back().wParam) / kScale * 100), 40);

    ClickBar(kMicButton);
    ASSERT_TRUE(Microphone().IsPopupVisible());
    EXPECT_EQ(m_pane.got.back().message, WM_SET_MIC_VOLUME);
    EXPECT_EQ(static_cast<int>(Thumb(Microphone()).m_currentValue * 100), 60);
}

TEST_F(VolumeControlsTest, ThumbPositionsGiveTheValueSentAndStored)
{
    ClickBar(kSpeakerButton);
    TTransParentMoveableButton& thumb = Thumb(Speaker());
    // The track runs from top 13 to top 98 (85 pixels), and the value is (98 - top) / 85, held to
    // 0..1. Cases run in order, so each is compared with the previous case's hundredth: "dragged
    // above" follows the top case, where the hundredth was already 100.
    struct Case {
        const char* name;
        int top;        // where the thumb is put in the slider window
        bool drag;      // by the mouse (kept on the track) or moved directly
        int expectTop;
        double value;
        bool sends;     // false: the same hundredth as before, nothing sent or stored
    } cases[] = {
        {"top of the track", 13, true, 13, 1.0, true},
        {"dragged above the track", 0, true, 13, 1.0, false},
        {"above the track, moved directly", 5, false, 5, 1.0, false},
        {"middle", 55, true, 55, 43.0 / 85, true},
        {"bottom of the track", 98, true, 98, 0.0, true},
        {"dragged below the track", 130, true, 98, 0.0, false},
        {"below the track, moved directly", 110, false, 110, 0.0, false},
        {"one pixel above the bottom", 97, true, 97, 1.0 / 85, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting to 77 before each case shows that a case which sends nothing also stores
        // nothing.
        Store(kVolumeSpeaker, 77);
        m_pane.got.clear();
        if (c.drag)
            DragThumb(Speaker(), c.top);
        else
            thumb.MoveWindow(0, c.top, 51, 18);
        EXPECT_EQ(ThumbTop(Speaker()), c.expectTop);
        EXPECT_DOUBLE_EQ(thumb.m_currentValue, c.value);
        if (c.sends) {
            ASSERT_EQ(m_pane.got.size(), 1u);
            EXPECT_EQ(m_pane.got[0].message, WM_SET_SPEAKER_VOLUME);
            // Truncating conversion: 43/85 × 10,000,000 = 5,058,823.5 gives 5,058,823.
            EXPECT_EQ(m_pane.got[0].wParam, static_cast<WPARAM>(kScale * c.value));
            EXPECT_EQ(m_pane.got[0].lParam, kScale);
            // trunc(value × 100): 43/85 gives 50, and 1/85 gives 1.
            EXPECT_EQ(Stored(kVolumeSpeaker), static_cast<int>(c.value * 100));
        } else {
            EXPECT_TRUE(m_pane.got.empty());
            EXPECT_EQ(Stored(kVolumeSpeaker), 77);
        }
    }
}

TEST_F(VolumeControlsTest, StoredVolumesAreTheValueTruncatedToHundredths)
{
    VolumeSeams seams;
    seams.settings = &m_db;
    // 0.999 gives 99.9 and stores 99; 0.505 gives 50.5 and stores 50; 0.0099 gives 0.99 and stores
    // 0. Truncation, not rounding.
    for (auto [value, stored] : {std::pair{0.999, 99}, {1.0, 100}, {0.0, 0}, {0.505, 50}, {0.0099, 0}}) {
        seams.StoreVolume(kVolumeMicrophone, value);
        seams.StoreVolume(kVolumeSpeaker, value);
        EXPECT_EQ(Stored(kVolumeMicrophone), stored) << value;
        EXPECT_EQ(Stored(kVolumeSpeaker), stored) << value;
    }
    Store(kVolumeMicrophone, 25);
    Store(kVolumeSpeaker, 75);
    EXPECT_DOUBLE_EQ(seams.ReadStoredVolume(kVolumeMicrophone), 0.25);
    EXPECT_DOUBLE_EQ(seams.ReadStoredVolume(kVolumeSpeaker), 0.75);
    // Playback has no stored volume of its own and reads the speaker's.
    EXPECT_DOUBLE_EQ(seams.ReadStoredVolume(kVolumePlayback), 0.75);
}

TEST_F(VolumeControlsTest, WithoutAPaneTheVolumeIsStillStoredAndAPlaybackThumbSendsNothing)
{
    ClickBar(kMicButton);
    m_paneOpen = false;
    m_pane.got.clear();
    // Dragging to the track's bottom gives 0. It is stored even though no pane gets the message.
    DragThumb(Microphone(), 98);
    EXPECT_TRUE(m_pane.got.empty());
    EXPECT_EQ(Stored(kVolumeMicrophone), 0);

    // Nothing registers a playback window, so a playback thumb finds no target.
    m_paneOpen = true;
    VolumeSeams seams;
    seams.paneWindow = [this] { return m_pane.m_hWnd; };
    // No window under the playback name exists in this test.
    EXPECT_EQ(seams.TargetFor(kVolumePlayback), nullptr);
    EXPECT_EQ(seams.TargetFor(kVolumeSpeaker), m_pane.m_hWnd);
    EXPECT_EQ(VolumeSeams::MessageFor(kVolumePlayback), WM_SET_PLAYBACK_VOLUME);
}

TEST_F(VolumeControlsTest, MutedThumbsSendOnlyZeroAndStoreNothingUntilUnmuted)
{
    ClickBar(kSpeakerButton);
    DragThumb(Speaker(), 55);
    // The value the middle position gave, 43/85 of the scale.
    const WPARAM before = static_cast<WPARAM>(kScale * (43.0 / 85));
    ASSERT_EQ(m_pane.got.back().wParam, before);

    // A second click on the normal button mutes: 0 is sent.
    m_pane.got.clear();
    ClickBar(kSpeakerButton);
    EXPECT_TRUE(Speaker().m_mutedButton.IsWindowVisible());
    EXPECT_FALSE(Speaker().m_normalButton.IsWindowVisible());
    ASSERT_EQ(m_pane.got.size(), 1u);
    EXPECT_EQ(m_pane.got[0].wParam, 0u);

    // Moves while muted change the value but send only the mute's 0, once, and store nothing.
    Store(kVolumeSpeaker, 77);
    for (int top : {40, 30, 20})
        DragThumb(Speaker(), top);
    // 78/85: the thumb's value keeps following the drags while muted.
    EXPECT_DOUBLE_EQ(Thumb(Speaker()).m_currentValue, (98.0 - 20) / 85);
    for (const auto& got : m_pane.got)
        EXPECT_EQ(got.wParam, 0u);
    // The mute's own 0 is still in the list. The drags may add at most one more 0.
    EXPECT_LE(m_pane.got.size(), 2u);
    EXPECT_EQ(Stored(kVolumeSpeaker), 77);

    // The muted button unmutes: the last value is sent again, and nothing is stored by it.
    m_pane.got.clear();
    ClickBar(kSpeakerButton);
    EXPECT_TRUE(Speaker().m_normalButton.IsWindowVisible());
    ASSERT_EQ(m_pane.got.size(), 1u);
    // The value resent is the one the thumb reached while muted, 78/85, not the pre-mute 43/85.
    EXPECT_EQ(m_pane.got[0].wParam, static_cast<WPARAM>(kScale * ((98.0 - 20) / 85)));
    EXPECT_EQ(Stored(kVolumeSpeaker), 77);
    DragThumb(Speaker(), 13);
    // Once unmuted, moves store again: top 13 gives 1.0, stored as 100.
    EXPECT_EQ(Stored(kVolumeSpeaker), 100);
}

TEST_F(VolumeControlsTest, PanelClicksMoveBetweenOpenMutedAndUnmuted)
{
    struct Case {
        const char* name;
        bool popupOpen;    // before the click
        bool mutedShown;   // before the click: the muted button is the one shown
        bool normalAfter;  // the normal button is shown afterwards
        bool zeroSent;
    } cases[] = {
        {"normal button, pop-up closed: open", false, false, true, false},
        {"normal button, pop-up open: mute", true, false, false, true},
        {"muted button, pop-up open: unmute", true, true, true, false},
        {"muted button, pop-up closed: open muted", false, true, false, true},
    };
    // After this click the pop-up exists, so ShowPopup and HidePopups have something to act on.
    ClickBar(kSpeakerButton); // the pop-up exists from here on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A click toggles between normal and muted while the pop-up is open, so one click brings
        // the shown button to the case's starting state.
        if (c.mutedShown != Speaker().m_mutedButton.IsWindowVisible())
            ClickBar(kSpeakerButton);
        // Re-opens the pop-up in the matching mute state if the set-up left it hidden.
        if (!Speaker().IsPopupVisible())
            Speaker().ShowPopup(c.mutedShown);
        if (!c.popupOpen)
            m_panels->HidePopups();
        ASSERT_EQ(Speaker().IsPopupVisible(), c.popupOpen);
        ASSERT_EQ(Speaker().m_mutedButton.IsWindowVisible(), c.mutedShown);
        m_pane.got.clear();
        ClickBar(kSpeakerButton);
        EXPECT_TRUE(Speaker().IsPopupVisible());
        EXPECT_EQ(Speaker().m_normalButton.IsWindowVisible(), c.normalAfter);
        EXPECT_EQ(Speaker().m_mutedButton.IsWindowVisible(), !c.normalAfter);
        EXPECT_EQ(Speaker().m_normalShown, c.normalAfter);
        ASSERT_EQ(m_pane.got.size(), 1u);
        // Only muting and opening while muted send 0. Opening and unmuting send the last value,
        // which is non-zero here since the stored speaker volume is 40.
        EXPECT_EQ(m_pane.got[0].wParam == 0, c.zeroSent);
    }
}

TEST_F(VolumeControlsTest, ThePopupHidesWhenTheFocusLeavesItsOwnWindows)
{
    ClickBar(kSpeakerButton);
    TVolumeButtonDialog& panel = Speaker();
    TVolumeControlBackDialog& back = *panel.Popup();
    TVolumeControlDialog& slider = *back.m_slider;
    // Windows that hold the focus just before it moves to each target.
    CWnd* losers[] = {&panel.m_normalButton, &back, &slider, &Thumb(panel)};
    struct Target {
        const char* name;
        CWnd* window;
        bool keeps;
    } targets[] = {
        {"back", &back, true},
        {"slider window", &slider, true},
        {"thumb", &Thumb(panel), true},
        {"normal button", &panel.m_normalButton, true},
        {"muted button", &panel.m_mutedButton, true},
        {"panel", &panel, true},
        {"tool bar", &m_bar, false},
        {"other panel", &Microphone().m_normalButton, false},
        {"nothing", nullptr, false},
    };
    for (CWnd* loser : losers) {
        for (const Target& t : targets) {
            // Setting the focus to the window that already has it moves nothing, so that pair is
            // skipped.
            if (t.window == loser)
                continue;
            SCOPED_TRACE(std::string(t.name) + " from " + std::to_string(loser->GetDlgCtrlID()));
            // Re-shown each round because the previous target may have hidden the pop-up.
            panel.ShowPopup(false);
            ::SetFocus(loser->m_hWnd);
            ASSERT_TRUE(panel.IsPopupVisible());
            ::SetFocus(t.window ? t.window->m_hWnd : nullptr);
            EXPECT_EQ(panel.IsPopupVisible(), t.keeps);
            // The slider window and the thumb must hide and stay with the back, not linger over
            // the bar.
            EXPECT_EQ(slider.IsWindowVisible() != FALSE, t.keeps);
            EXPECT_EQ(Thumb(panel).IsWindowVisible() != FALSE, t.keeps);
        }
    }
}

TEST_F(VolumeControlsTest, PanelsGoWithTheirPopupsAndLeaveNoFocusReceiverBehind)
{
    ClickBar(kSpeakerButton);
    HWND back = Speaker().Popup()->m_hWnd, slider = Speaker().Popup()->m_slider->m_hWnd;
    ::SetFocus(Speaker().m_normalButton.m_hWnd);
    m_panels.reset();
    // Destroying the panels destroys the pop-up's back and slider windows too.
    EXPECT_FALSE(IsWindow(back));
    EXPECT_FALSE(IsWindow(slider));
    ::SetFocus(m_bar.m_hWnd);
    Kit::ProcessPendingMessages();
}
