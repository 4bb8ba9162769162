// The volume panels and the level meter as a person sees and uses them under Xvfb: a window
// standing in for the tool bar holds them, another stands in for the media pane and applies the
// volume messages to a live-stream player playing from nginx-rtmp and to the microphone capture of
// the null sink's tone. Pointer input goes through XTest; what shows is read from the X server.
#include "Capture/encode/TAudioEncode.h"
#include "Capture/devices/DeviceSets.h"
#include "Capture/devices/TDSAudioCapture.h"
#include "av/liveplay/LivePlay.h"
#include "classroom/TPlayer.h"
#include "classroom/volume/VolumePanels.h"
#include "resources/ProgramResources.h"
#include "runtime/Registry.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/TSysConfig.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"
#include "tests/capture/CapturePeers.h"
#include "ui/core/KitTestSupport.h"
#include "tests/ui/DisplayFixture.h"

#include <cstring>
#include <fstream>

using namespace std::chrono_literals;
using melno::test::NginxRtmp;
using melno::test::Process;
using melno::test::PulseNull;
using melno::ui::Kit;

namespace {

constexpr COLORREF kBarColour = RGB(30, 40, 50);
constexpr std::uint32_t kBackColour = 0x283A52;  // the pop-up's picture, RGB(40, 58, 82)
constexpr std::uint32_t kKnobColour = 0x34BAC4;  // the thumb's knob, RGB(52, 186, 196)
constexpr const char* kPlayerSink = "melno_player";

// Stands in for the tool bar: a click on its background hides the volume pop-ups.
class ToolBarStandIn : public melno::ui::test::Swatch {
public:
    ToolBarStandIn() : Swatch(kBarColour) {}
    VolumePanels* panels = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_LBUTTONDOWN && panels)
            panels->HidePopups();
        return Swatch::WindowProc(message, wParam, lParam);
    }
};

// Stands in for the media pane: the speaker volume goes to its player, the microphone volume to
// its microphone capture.
class PaneStandIn : public CWnd {
public:
    TPlayer* player = nullptr;
    TDSAudioCapture* microphone = nullptr;
    std::vector<std::pair<UINT, double>> got;
    int playerStates = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SET_SPEAKER_VOLUME || message == WM_SET_MIC_VOLUME) {
            const double volume = double(wParam) / double(lParam);
            got.emplace_back(message, volume);
            if (message == WM_SET_SPEAKER_VOLUME && player)
                SetVolume(player->PlayHandle(), volume);
            if (message == WM_SET_MIC_VOLUME && microphone)
                microphone->SetInputLevel(volume);
        }
        if (message == WM_PLAYER_STATE)
            ++playerStates;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// The microphone capture, counting the blocks it delivers.
class CountingCapture : public TTDSAudioCapture {
public:
    std::atomic<int> blocks{0};

protected:
    void OnBuffer(double time, const std::uint8_t* data, int bytes) override
    {
        TTDSAudioCapture::OnBuffer(time, data, bytes);
        ++blocks;
    }
};

// The largest |left sample| a sink's monitor hears in `bytes` bytes of 44.1 kHz stereo; -1 when it
// could not listen.
int PeakHeard(const PulseNull& pulse, const std::string& monitor, std::size_t bytes)
{
    melno::test::TempDir folder("volume-heard");
    const auto heard = folder.Path() / "heard.raw";
    melno::test::RunCommand(
        {"bash", "-c",
         "parec --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 -d \"$1\" | head -c \"$2\" > \"$3\"",
         "_", monitor, std::to_string(bytes), heard.string()},
        20s, pulse.ClientEnvironment());
    std::ifstream in(heard, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
    if (raw.size() < bytes)
        return -1;
    int peak = 0;
    for (std::size_t at = 0; at + 4 <= raw.size(); at += 4) {
        std::int16_t sample;
        std::memcpy(&sample, raw.data() + at, 2);
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

// Listens in quarter seconds until the peak heard is on the wanted side of `threshold` (what was
// already buffered for the sink at the old volume plays out first); the last peak heard.
int ListenUntil(const PulseNull& pulse, const std::string& monitor, bool loud, int threshold)
{
    int peak = -1;
    melno::test::WaitUntil(
        [&] {
            peak = PeakHeard(pulse, monitor, 44100);
            return peak >= 0 && (loud ? peak > threshold : peak < threshold);
        },
        15s, 0ms);
    return peak;
}

class VolumeDisplayTest : public melno::test::DisplayTest {
protected:
    static void SetUpTestSuite()
    {
        DisplayTest::SetUpTestSuite();
        s_pulse = new PulseNull();
        melno::capturetest::UseSoundServer(*s_pulse);
        s_tones = new melno::capturetest::ToneSinks(*s_pulse);
        ASSERT_TRUE(s_tones->Ok());
        // The player plays into a sink of its own, so its monitor hears the player only.
        ASSERT_EQ(melno::test::RunCommand({"pactl", "load-module", "module-null-sink",
                                           std::string("sink_name=") + kPlayerSink},
                                          10s, s_pulse->ClientEnvironment())
                      .exitCode,
                  0);
        ::setenv("PULSE_SINK", kPlayerSink, 1);
        ::unsetenv("MELNO_SOUND_OUT");
        s_nginx = new NginxRtmp();
        initffmpeg();
        melno::resources::RegisterProgramResources();
    }
    static void TearDownTestSuite()
    {
        closeffmepg();
        delete s_nginx;
        delete s_tones;
        delete s_pulse;
        ::unsetenv("PULSE_SINK");
    }
    void SetUp() override
    {
        auto& session = TRoomSession::Instance();
        session.StreamHost1 = s_nginx->Host();
        session.StreamHost2 = s_nginx->Host2();
        session.StreamPort = std::to_string(s_nginx->Port());
        session.UserID = "teacher";
        ASSERT_TRUE(m_db.Open(m_folder.File("sysconfig.db")));
        ASSERT_TRUE(m_pane.Create(L"pane", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
        ASSERT_TRUE(m_bar.Create(L"tool bar", WS_POPUP | WS_VISIBLE, kBarRect, nullptr));
        VolumeSeams seams;
        seams.paneWindow = [this] { return m_pane.m_hWnd; };
        seams.settings = &m_db;
        m_panels = std::make_unique<VolumePanels>(&m_bar, seams);
        m_bar.panels = m_panels.get();
        CRect client;
        m_bar.GetClientRect(&client);
        m_panels->Layout(client);
        ASSERT_TRUE(WaitForScreen(kBarRect.left + 5, kBarRect.top + 5, Rgb(kBarColour)));
    }
    void TearDown() override
    {
        m_bar.panels = nullptr;
        m_panels.reset();
        m_bar.DestroyWindow();
        m_pane.DestroyWindow();
        TRoomSession::Instance().UserID = "UserID";
    }

    int Stored(bool microphone)
    {
        TSysConfig config(&m_db);
        return microphone ? config.GetMicVol() : config.GetLoudVol();
    }
    // Screen point of a point in the tool bar's client area.
    static CPoint OnBar(int x, int y) { return {kBarRect.left + x, kBarRect.top + y}; }
    // Opens a panel's pop-up with a click and waits until its picture shows around the thumb.
    void OpenPopup(TVolumeButtonDialog& panel, CPoint button)
    {
        ClickAt(button);
        ASSERT_TRUE(Kit::RunUntil([&] { return panel.IsPopupVisible(); }, 10s));
        CRect back;
        panel.Popup()->GetWindowRect(&back);
        ASSERT_TRUE(WaitForScreen(back.left + 3, back.top + 3, kBackColour));
    }
    static TTransParentMoveableButton& Thumb(TVolumeButtonDialog& panel) { return *panel.Popup()->m_slider->m_thumb; }
    // Presses the thumb and drags it by `distance` pixels (negative: up) in steps, as a hand does.
    void DragThumb(TVolumeButtonDialog& panel, int distance)
    {
        CRect thumb;
        Thumb(panel).GetWindowRect(&thumb);
        const CPoint start(thumb.left + 25, thumb.top + 9);
        Screen().Press(start.x, start.y);
        ASSERT_TRUE(Kit::RunUntil([&] { return Thumb(panel).m_dragging; }, 10s));
        const int steps = 12;
        for (int i = 1; i <= steps; ++i) {
            const CPoint at(start.x, start.y + distance * i / steps);
            MoveTo(at);
            ASSERT_TRUE(Kit::RunUntil([&] { return Kit::CursorPos() == at; }, 10s));
        }
        Screen().Release();
    }

    inline static const CRect kBarRect{100, 600, 1000, 700};
    inline static PulseNull* s_pulse = nullptr;
    inline static melno::capturetest::ToneSinks* s_tones = nullptr;
    inline static NginxRtmp* s_nginx = nullptr;

    storage_testing::TempFolder m_folder;
    storage_testing::FakeSecretStore m_secrets;
    CConfigDB m_db{&m_secrets};
    ToolBarStandIn m_bar;
    PaneStandIn m_pane;
    std::unique_ptr<VolumePanels> m_panels;
};

} // namespace

TEST_F(VolumeDisplayTest, DraggingTheSpeakerThumbSetsThePlayersVolumeAndStoresIt)
{
    // ffmpeg publishes a 1 kHz tone; the player plays it from streaming host 2.
    const std::string stream = "volume";
    Process publisher({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "sine=frequency=1000:sample_rate=44100:duration=90", "-c:a", "aac", "-f", "flv",
                       s_nginx->StreamUrl(stream)});
    TSysConfig(&m_db).SetLoudVol(100);
    TPlayer player(nullptr, &m_db);
    m_pane.player = &player;
    const std::string url = s_nginx->Url2() + "/" + stream;
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    while (m_pane.playerStates == 0 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(player.Open(std::u16string(url.begin(), url.end()), &m_pane));
        Kit::RunUntil([&] { return m_pane.playerStates > 0; }, 8s);
    }
    ASSERT_GT(m_pane.playerStates, 0) << "the stream never played";
    const std::string monitor = std::string(kPlayerSink) + ".monitor";
    ASSERT_GT(PeakHeard(*s_pulse, monitor, 44100 * 4 / 2), 3000) << "the player is not heard";

    TVolumeButtonDialog& speaker = *m_panels->SpeakerPanel();
    OpenPopup(speaker, OnBar(717, 25));

    // The back's picture shows around the thumb, through the slider window's white.
    CRect thumb;
    Thumb(speaker).GetWindowRect(&thumb);
    EXPECT_TRUE(WaitForScreen(thumb.left + 25, thumb.top + 9, kKnobColour));
    EXPECT_EQ(ScreenPixel(thumb.left + 4, thumb.top + 9), kBackColour);
    EXPECT_EQ(ScreenPixel(thumb.right - 5, thumb.top + 9), kBackColour);
    EXPECT_TRUE(Screen().SaveScreenshot(m_folder.Path() / "popup.ppm"));

    // Down to the bottom of the track: volume 0, silence on the player's sink, LoudVol 0.
    m_pane.got.clear();
    DragThumb(speaker, 200);
    ASSERT_TRUE(Kit::RunUntil([&] { return !m_pane.got.empty() && m_pane.got.back().second == 0.0; }, 10s));
    EXPECT_EQ(m_pane.got.back().first, WM_SET_SPEAKER_VOLUME);
    EXPECT_EQ(Stored(false), 0);
    EXPECT_LT(ListenUntil(*s_pulse, monitor, false, 50), 50) << "the player still plays aloud";

    // Back up to the top: full volume again, LoudVol 100.
    DragThumb(speaker, -200);
    ASSERT_TRUE(Kit::RunUntil([&] { return m_pane.got.back().second == 1.0; }, 10s));
    EXPECT_EQ(Stored(false), 100);
    EXPECT_GT(ListenUntil(*s_pulse, monitor, true, 2000), 2000);

    // A click elsewhere hides the pop-up.
    CRect back;
    speaker.Popup()->GetWindowRect(&back);
    ClickAt(OnBar(300, 50));
    ASSERT_TRUE(Kit::RunUntil([&] { return !speaker.IsPopupVisible(); }, 10s));
    EXPECT_FALSE(Thumb(speaker).IsWindowVisible());
    EXPECT_TRUE(Kit::RunUntil([&] { return ScreenPixel(back.left + 3, back.top + 3) != kBackColour; }, 10s));

    m_pane.player = nullptr;
    player.Close();
    publisher.Kill();
}

TEST_F(VolumeDisplayTest, TheMeterFollowsTheMicrophoneAndItsThumbSetsTheCaptureLevel)
{
    GlobalMicrophoneSet().Enumerate();
    const TAudioDevice tone = FindAudioInputDeviceByName(s_tones->ToneMicrophone());
    const TAudioDevice silent = FindAudioInputDeviceByName(s_tones->SilentMicrophone());
    ASSERT_GE(tone.index, 0);
    ASSERT_GE(silent.index, 0);
    VolumeLoudness& meter = m_panels->Meter();
    ASSERT_TRUE(Kit::RunUntil([&] { return meter.Initialised(); }, 10s));

    CRect meterRect;
    meter.GetWindowRect(&meterRect);
    auto barsLit = [&](int count) {
        for (int i = 0; i < VolumeLoudness::kBars; ++i) {
            const RECT& r = meter.BarRects()[i];
            const COLORREF expected = i < count ? VolumeLoudness::kLitColour : VolumeLoudness::kUnlitColour;
            if (ScreenPixel(meterRect.left + (r.left + r.right) / 2, meterRect.top + (r.top + r.bottom) / 2) !=
                Rgb(expected))
                return false;
        }
        return true;
    };

    // The silent source lights nothing, block after block.
    {
        TAudioEncode encoder; // stopped: the capture still feeds the meter
        CountingCapture capture;
        capture.Audio() = silent;
        capture.SetOutput(&encoder);
        ASSERT_TRUE(capture.Open());
        capture.SetDelivery(true);
        ASSERT_TRUE(capture.SetInputLevel(1.0));
        ASSERT_TRUE(capture.Start());
        ASSERT_TRUE(Kit::RunUntil([&] { return capture.blocks >= 10; }, 15s));
        EXPECT_EQ(meter.Level(), 0);
        EXPECT_TRUE(Kit::RunUntil([&] { return barsLit(0); }, 10s));
        capture.Close();
    }

    TAudioEncode encoder;
    CountingCapture capture;
    capture.Audio() = tone;
    capture.SetOutput(&encoder);
    ASSERT_TRUE(capture.Open());
    EXPECT_EQ(meter.BitsPerSample(), 16);
    capture.SetDelivery(true);
    ASSERT_TRUE(capture.SetInputLevel(1.0));
    ASSERT_TRUE(capture.Start());
    m_pane.microphone = &capture;
    ASSERT_TRUE(Kit::RunUntil([&] { return barsLit(VolumeLoudness::kBars); }, 15s)) << meter.Level();

    // The microphone thumb down to the bottom: the capture level 0, no bars, MicVol 0.
    TVolumeButtonDialog& microphone = *m_panels->MicrophonePanel();
    OpenPopup(microphone, OnBar(755, 25));
    DragThumb(microphone, 200);
    ASSERT_TRUE(Kit::RunUntil([&] { return !m_pane.got.empty() && m_pane.got.back().second == 0.0; }, 10s));
    EXPECT_EQ(m_pane.got.back().first, WM_SET_MIC_VOLUME);
    EXPECT_EQ(Stored(true), 0);
    EXPECT_TRUE(Kit::RunUntil([&] { return barsLit(0); }, 15s)) << meter.Level();

    // Up again: the capture level 1, every bar lit, MicVol 100.
    DragThumb(microphone, -200);
    ASSERT_TRUE(Kit::RunUntil([&] { return m_pane.got.back().second == 1.0; }, 10s));
    EXPECT_EQ(Stored(true), 100);
    EXPECT_TRUE(Kit::RunUntil([&] { return barsLit(VolumeLoudness::kBars); }, 15s)) << meter.Level();

    // The room closes while the capture still runs: the meter goes first, and the capture's later
    // blocks find no meter (the sanitizer build would report a call into the destroyed one).
    m_pane.microphone = nullptr;
    m_bar.panels = nullptr;
    m_panels.reset();
    EXPECT_FALSE(NamedObjectRegistry::Instance().Contains(kLevelMeterName));
    const int delivered = capture.blocks;
    EXPECT_TRUE(Kit::RunUntil([&] { return capture.blocks >= delivered + 5; }, 15s));
    capture.Close();
}
