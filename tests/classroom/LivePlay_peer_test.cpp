// Live streams from nginx-rtmp played by the classroom stream player: ffmpeg publishes colour bars
// and a tone; the picture must reach a kit window and the tone the PulseAudio null sink's monitor;
// ended, missing and unanswered streams must be reported (or closed) within their bounds.
#include "av/liveplay/LivePlay.h"
#include "classroom/TPlayer.h"
#include "services/storage/CConfigDB.h"
#include "services/storage/TRoomSession.h"
#include "services/storage/testing/FakeSecretStore.h"
#include "services/storage/testing/StorageTesting.h"
#include "tests/support/Stack.h"
#include "tests/support/Tone.h"
#include "ui/core/Kit.h"
#include "ui/core/KitTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

using namespace std::chrono_literals;
using melno::test::NginxRtmp;
using melno::test::Process;
using melno::test::PulseNull;
using melno::ui::Kit;
using Clock = std::chrono::steady_clock;

namespace {

// Records the player messages it receives, with their arrival time.
class Notify : public CWnd {
public:
    struct Posted {
        UINT message;
        LPARAM handle;
        Clock::time_point at;
    };
    std::vector<Posted> posted;
    int Count(UINT message) const
    {
        return static_cast<int>(std::count_if(posted.begin(), posted.end(), [&](auto& p) { return p.message == message; }));
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PLAYER_FAILED || message == WM_PLAYER_STATE)
            posted.push_back({message, lParam, Clock::now()});
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A window that paints itself black under whatever the player draws.
class Render : public melno::ui::test::Swatch {
public:
    Render() : Swatch(RGB(0, 0, 0)) {}
};

class LivePlayPeerTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_nginx = new NginxRtmp();
        s_pulse = new PulseNull(std::nullopt, /*underrunLog=*/true);
        for (const auto& [key, value] : s_pulse->ClientEnvironment())
            ::setenv(key.c_str(), value.c_str(), 1);
        ::unsetenv("MELNO_SOUND_OUT");
        initffmpeg();
    }
    static void TearDownTestSuite()
    {
        closeffmepg();
        delete s_pulse;
        delete s_nginx;
    }
    void SetUp() override
    {
        auto& session = TRoomSession::Instance();
        session.StreamHost1 = s_nginx->Host();
        session.StreamHost2 = s_nginx->Host2();
        session.StreamPort = std::to_string(s_nginx->Port());
        session.UserID = "UserID";
        ASSERT_TRUE(m_db.Open(m_folder.File("settings.db"))); // no row: the speaker volume is 100
        ASSERT_TRUE(m_notify.Create(L"notify", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
        melno::liveplay::SetTuningForTesting({});
    }
    void TearDown() override
    {
        melno::liveplay::SetTuningForTesting({});
        m_notify.DestroyWindow();
    }

    // Publishes SMPTE colour bars and a 1 kHz tone to "lc/<stream>" on host 1 until killed or `seconds` pass.
    static std::unique_ptr<Process> Publish(const std::string& stream, int seconds = 60)
    {
        const std::string duration = std::to_string(seconds);
        return std::make_unique<Process>(std::vector<std::string>{
            "ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
            "smptebars=size=320x240:rate=25:duration=" + duration, "-f", "lavfi", "-i",
            "sine=frequency=1000:sample_rate=44100:duration=" + duration, "-c:v", "libx264", "-preset", "ultrafast",
            "-tune", "zerolatency", "-g", "25", "-c:a", "aac", "-f", "flv", s_nginx->StreamUrl(stream)});
    }
    // The address others play it from: host 2.
    static std::string PlayUrl(const std::string& stream) { return s_nginx->Url2() + "/" + stream; }

    bool WaitForMessage(UINT message, std::chrono::milliseconds bound)
    {
        return Kit::RunUntil([&] { return m_notify.Count(message) > 0; }, bound);
    }

    static NginxRtmp* s_nginx;
    static PulseNull* s_pulse;
    storage_testing::TempFolder m_folder;
    storage_testing::FakeSecretStore m_secrets;
    CConfigDB m_db{&m_secrets};
    Notify m_notify;
    // Opens `player` on the stream `name` until it reports playing, again after each failure (the
    // publisher not up yet) within 40 s, never for mere silence; whether it plays.
    bool OpenUntilPlaying(TPlayer& player, const std::string& name)
    {
        const auto deadline = Clock::now() + 40s;
        while (Clock::now() < deadline) {
            m_notify.posted.clear();
            const std::string url = PlayUrl(name);
            if (!player.Open(std::u16string(url.begin(), url.end()), &m_notify))
                return false;
            Kit::RunUntil([&] { return !m_notify.posted.empty(); }, 30s);
            if (m_notify.Count(WM_PLAYER_STATE) > 0)
                return true;
            if (m_notify.Count(WM_PLAYER_FAILED) == 0)
                return false;
        }
        return false;
    }

};

NginxRtmp* LivePlayPeerTest::s_nginx = nullptr;
PulseNull* LivePlayPeerTest::s_pulse = nullptr;

// The colour of the bars in the top two thirds of SMPTE bars, left to right, as which channels are bright.
struct Bar {
    bool r, g, b;
};
constexpr Bar kBars[] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};

// Whether the window's pixels at the middle of each bar show that bar's colour.
bool ShowsBars(HWND top, int width, int height, std::string* seen)
{
    seen->clear();
    bool all = true;
    for (int i = 0; i < 7; ++i) {
        const std::uint32_t pixel = Kit::PixelAt(top, (2 * i + 1) * width / 14, height / 3);
        const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
        *seen += std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + " ";
        const Bar& bar = kBars[i];
        all = all && (r > 120) == bar.r && (g > 120) == bar.g && (b > 120) == bar.b;
    }
    return all;
}

// Left-channel samples the null sink's monitor hears for `bytes` bytes of 44.1 kHz stereo. With a
// `pause`, the process `pid` is stopped for that long two seconds into the recording.
std::vector<std::int16_t> Listen(const PulseNull& pulse, std::size_t bytes, int pid = 0,
                                 std::chrono::milliseconds pause = 0ms)
{
    melno::test::TempDir folder("liveplay-heard");
    const auto heard = folder.Path() / "heard.raw";
    const auto capture = melno::test::RunCommand(
        {"bash", "-c",
         "if (($4 > 0)); then (sleep 2; kill -STOP $4; sleep \"$5\"; kill -CONT $4) & fi; "
         "parec --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 -d \"$1\" | head -c \"$2\" > \"$3\"; "
         "wait",
         "_", pulse.MonitorSource(), std::to_string(bytes), heard.string(), std::to_string(pid),
         std::to_string(pause.count() / 1000.0)},
        20s, pulse.ClientEnvironment());
    std::ifstream in(heard, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> left;
    for (std::size_t at = 0; at + 4 <= raw.size(); at += 4) {
        std::int16_t sample;
        std::memcpy(&sample, raw.data() + at, 2);
        left.push_back(sample);
    }
    return left;
}

TEST_F(LivePlayPeerTest, APublishedStreamPlaysItsBarsIntoTheWindowAndItsToneIntoTheSink)
{
    const auto publisher = Publish("bars");
    Render render;
    ASSERT_TRUE(render.Create(L"render", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 240), nullptr));
    TPlayer player(nullptr, &m_db);
    player.m_renderWindow = &render;
    // The publisher may not have started yet: the pane reopens on a failure, and so does this test.
    const auto deadline = Clock::now() + 40s;
    bool playing = false;
    while (!playing && Clock::now() < deadline) {
        m_notify.posted.clear();
        const std::string url = PlayUrl("bars");
        ASSERT_TRUE(player.Open(std::u16string(url.begin(), url.end()), &m_notify));
        Kit::RunUntil([&] { return !m_notify.posted.empty(); }, 30s);
        playing = m_notify.Count(WM_PLAYER_STATE) > 0;
    }
    ASSERT_TRUE(playing) << "the stream never played";
    EXPECT_EQ(m_notify.posted[0].handle, player.PlayHandle());

    std::string seen;
    EXPECT_TRUE(Kit::RunUntil([&] { return ShowsBars(render.m_hWnd, 320, 240, &seen); }, 10s)) << seen;
    // The picture follows the window as it is sized.
    render.SetWindowPos(nullptr, 0, 0, 210, 140, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_TRUE(Kit::RunUntil([&] { return ShowsBars(render.m_hWnd, 210, 140, &seen); }, 10s)) << seen;

    // Four seconds of the monitor, with the underruns of the stream that the daemon itself saw
    // meanwhile, counted before the stream closes (it logs one before the silence it plays for it
    // reaches the monitor). Two seconds in, the publisher stops for 150 ms, as a network that holds
    // the stream back: the player waits at the end of its sound and the sink plays what it holds,
    // so the only silence is the sink's own running dry.
    const std::size_t before = s_pulse->Underruns("live lesson");
    const auto left = Listen(*s_pulse, 4 * 44100 * 4, publisher->Pid(), 150ms);
    const std::size_t underruns = s_pulse->Underruns("live lesson") - before;
    const std::size_t first = melno::test::ToneStart(left);
    ASSERT_LT(first + 44100, left.size()) << "the sink heard nothing, or less than a second of it";
    // The tone's first 100 ms: 1 kHz by its zero crossings. From there on every gap is an underrun
    // the sink counted (a loaded machine may let the stream run dry; the player silencing or
    // dropping sound while the sink is fed is a fault), and between gaps the tone keeps its pitch.
    const auto start = melno::test::HearTone(left, first, first + 4410);
    EXPECT_NEAR(start.Hz(44100), 1000, 60) << start.gaps << " gaps in the first 100 ms";
    const auto heard = melno::test::HearTone(left, first, left.size());
    EXPECT_LE(heard.gaps, underruns) << "gaps in " << (left.size() - first) / 44.1 << " ms of tone";
    EXPECT_NEAR(heard.Hz(44100), 1000, 30) << heard.toneSamples << " samples of tone";
    // The sound settings name the stream for the live room.
    const auto inputs = melno::test::RunCommand({"pactl", "list", "sink-inputs"}, 10s, s_pulse->ClientEnvironment());
    EXPECT_NE(inputs.output.find("media.name = \"live lesson\""), std::string::npos) << inputs.output;

    Kit::ProcessPendingMessages();
    EXPECT_EQ(m_notify.Count(WM_PLAYER_STATE), 1) << "the first frame is reported once";
    EXPECT_EQ(m_notify.Count(WM_PLAYER_FAILED), 0);
    player.Close();
    render.DestroyWindow();
}

// A stream that GStreamer's rtmpsink publishes to the address a non-ASCII id makes is the one the
// player plays under that id. rtmpsink's librtmp decodes "%XX" in a stream name, FFmpeg (under the
// player) does not: the name must hold nothing that either decodes.
TEST_F(LivePlayPeerTest, AStreamThatRtmpsinkPublishesUnderANonAsciiIdPlays)
{
    auto& session = TRoomSession::Instance();
    session.UserRoomID = "课1";
    session.UserCourseID = "c1";
    const auto publishTo = session.PeerStreamUrlHost1("李伟");
    const auto playFrom = session.PeerStreamUrlHost2("李伟");
    ASSERT_TRUE(publishTo && playFrom);
    const std::string name = playFrom->substr(playFrom->rfind('/') + 1);
    ASSERT_EQ(*publishTo, s_nginx->StreamUrl(name));

    // Bars and a tone, passed through GStreamer's FLV elements to rtmpsink, which sends them in
    // their own time.
    melno::test::TempDir folder("liveplay-rtmpsink");
    const std::string file = (folder.Path() / "bars.flv").string();
    const auto made = melno::test::RunCommand(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "smptebars=size=320x240:rate=25:duration=60",
         "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=60", "-c:v", "libx264", "-preset",
         "ultrafast", "-g", "25", "-c:a", "aac", "-f", "flv", file},
        60s);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Process publisher({"gst-launch-1.0", "-q", "filesrc", "location=" + file, "!", "flvdemux", "name=d", "flvmux",
                       "name=m", "streamable=true", "!", "rtmpsink", "location=" + *publishTo, "d.video", "!", "queue",
                       "!", "m.video", "d.audio", "!", "queue", "!", "m.audio"});

    Render render;
    ASSERT_TRUE(render.Create(L"render", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 240), nullptr));
    TPlayer player(nullptr, &m_db);
    player.m_renderWindow = &render;
    ASSERT_TRUE(OpenUntilPlaying(player, name)) << "nothing played at " << *playFrom << "\n" << publisher.Output()
                                                << melno::test::ReadTextFile(s_nginx->AccessLog());
    std::string seen;
    EXPECT_TRUE(Kit::RunUntil([&] { return ShowsBars(render.m_hWnd, 320, 240, &seen); }, 10s)) << seen;
    player.Close();
    render.DestroyWindow();
}

// A publisher whose sound starts seconds after its picture (MP3, which has no header ahead of its
// first packet): the player opens on the picture alone and plays the sound once it comes.
TEST_F(LivePlayPeerTest, SoundThatStartsAfterThePictureIsPlayed)
{
    Process publisher({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "smptebars=size=320x240:rate=25:duration=60", "-itsoffset", "6", "-re", "-f", "lavfi", "-i",
                       "sine=frequency=1000:sample_rate=44100:duration=60", "-c:v", "libx264", "-preset", "ultrafast",
                       "-tune", "zerolatency", "-g", "25", "-c:a", "libmp3lame", "-max_interleave_delta", "100000",
                       "-f", "flv", s_nginx->StreamUrl("late")});
    // No render window: the player plays the sound only, and reports playing at its first sound.
    // It is opened again only after a failure (the publisher not up yet), never for silence.
    TPlayer player(nullptr, &m_db);
    const bool playing = OpenUntilPlaying(player, "late");
    ASSERT_TRUE(playing) << "the sound never played";
    // Within a bounded number of listens, the tone.
    int peak = 0;
    melno::test::WaitUntil(
        [&] {
            for (std::int16_t sample : Listen(*s_pulse, 44100 * 2))
                peak = std::max(peak, std::abs(int(sample)));
            return peak > 1000;
        },
        20s, 0ms);
    EXPECT_GT(peak, 1000) << "the late sound is not heard";
    player.Close();
}

// A publisher whose picture starts seconds after its sound (as a server that holds a new player's
// video back until the next key frame can make it look): the player opens on the sound and shows
// the picture once it comes.
TEST_F(LivePlayPeerTest, PictureThatStartsAfterTheSoundIsShown)
{
    Process publisher({"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "sine=frequency=1000:sample_rate=44100:duration=60", "-itsoffset", "6", "-re", "-f", "lavfi",
                       "-i", "smptebars=size=320x240:rate=25:duration=60", "-map", "1:v", "-map", "0:a", "-c:v",
                       "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25", "-c:a", "aac",
                       "-max_interleave_delta", "100000", "-f", "flv", s_nginx->StreamUrl("latepicture")});
    Render render;
    ASSERT_TRUE(render.Create(L"render", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 240), nullptr));
    TPlayer player(nullptr, &m_db);
    player.m_renderWindow = &render;
    const bool playing = OpenUntilPlaying(player, "latepicture");
    ASSERT_TRUE(playing) << "the stream never played";
    std::string seen;
    EXPECT_TRUE(Kit::RunUntil([&] { return ShowsBars(render.m_hWnd, 320, 240, &seen); }, 30s))
        << "the late picture is not shown: " << seen;
    player.Close();
    render.DestroyWindow();
}

TEST_F(LivePlayPeerTest, EndedAndMissingStreamsAreReportedNoSoonerThanTwoSecondsAfterTheirOpen)
{
    melno::liveplay::Tuning tuning;
    tuning.stallBound = 1500ms;
    melno::liveplay::SetTuningForTesting(tuning);
    struct Case {
        const char* name;
        bool published;
    } cases[] = {{"ending", true}, {"missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_notify.posted.clear();
        std::unique_ptr<Process> publisher = c.published ? Publish(c.name) : nullptr;
        TPlayer player(nullptr, &m_db);
        const std::string url = PlayUrl(c.name);
        auto opened = Clock::now();
        ASSERT_TRUE(player.Open(std::u16string(url.begin(), url.end()), &m_notify));
        if (c.published) {
            // Wait for it to play (reopening while the publisher starts), then stop the publisher.
            const auto deadline = Clock::now() + 40s;
            while (m_notify.Count(WM_PLAYER_STATE) == 0 && Clock::now() < deadline) {
                Kit::RunUntil([&] { return !m_notify.posted.empty(); }, 20s);
                if (m_notify.Count(WM_PLAYER_STATE) == 0) {
                    m_notify.posted.clear();
                    opened = Clock::now();
                    ASSERT_TRUE(player.Open(std::u16string(url.begin(), url.end()), &m_notify));
                }
            }
            ASSERT_GT(m_notify.Count(WM_PLAYER_STATE), 0);
            publisher->Kill();
        }
        ASSERT_TRUE(WaitForMessage(WM_PLAYER_FAILED, 30s));
        const auto failed = std::find_if(m_notify.posted.begin(), m_notify.posted.end(),
                                         [](auto& p) { return p.message == WM_PLAYER_FAILED; });
        EXPECT_GE(failed->at - opened, 2s);
        EXPECT_EQ(failed->handle, player.PlayHandle());
    }
}

TEST_F(LivePlayPeerTest, ACloseReturnsPromptlyWhileTheConnectToASilentListenerIsPending)
{
    // A listener that accepts connections and never says a word.
    const melno::test::LoopbackPort listener(melno::test::LoopbackPort::Kind::Silent);
    const std::string url = "rtmp://" + listener.Address() + "/lc/silent";

    static std::atomic<int> reports{0};
    reports = 0;
    const int handle = CreatePlayHandle(nullptr);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(openLiveHandle(handle, url.c_str(), 0, 0, 1, [](int, int, void*) { return ++reports, 0; }, nullptr, 10), 1);
    PlayFFmpegByHandleInThread(handle);
    int peer = -1;
    ASSERT_TRUE(melno::test::WaitUntil([&] { return (peer = ::accept4(listener.Fd(), nullptr, nullptr, SOCK_NONBLOCK)) >= 0; }, 10s));
    const auto start = Clock::now();
    closeFFmpegHandleUtilEnd(handle);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(reports.load(), 0);
    ::close(peer);
}

TEST_F(LivePlayPeerTest, RefusedAddressesFailTheOpenAndShutdownClosesEveryOpenHandle)
{
    const char* refused[] = {"file:///etc/passwd", "http://127.0.0.1/lc/x", "tcp://127.0.0.1:1/", ""};
    for (const char* url : refused) {
        const int handle = CreatePlayHandle(nullptr);
        EXPECT_EQ(openLiveHandle(handle, url, 0, 0, 1, nullptr, nullptr, 10), 0) << url;
        closeFFmpegHandleUtilEnd(handle);
    }
    const int before = melno::liveplay::OpenHandleCount();
    for (int i = 0; i < 3; ++i) {
        const int handle = CreatePlayHandle(nullptr);
        const std::string url = PlayUrl("nobody" + std::to_string(i));
        ASSERT_EQ(openLiveHandle(handle, url.c_str(), 0, 0, 1, nullptr, nullptr, 10), 1);
        PlayFFmpegByHandleInThread(handle);
    }
    EXPECT_EQ(melno::liveplay::OpenHandleCount(), before + 3);
    closeffmepg();
    EXPECT_EQ(melno::liveplay::OpenHandleCount(), 0);
}

TEST_F(LivePlayPeerTest, NoCallbackFollowsACloseOverOpenCloseCycles)
{
    const auto publisher = Publish("cycles", 30);
    static std::atomic<bool> closed{false};
    static std::atomic<int> late{0};
    Render render;
    ASSERT_TRUE(render.Create(L"render", WS_POPUP | WS_VISIBLE, CRect(0, 0, 160, 120), nullptr));
    const std::string url = PlayUrl("cycles");
    for (int cycle = 0; cycle < 12; ++cycle) {
        closed = false;
        const int handle = CreatePlayHandle(render.m_hWnd);
        ASSERT_GT(handle, 0);
        setFFmpegHandleLogCallBack(handle, [](void*, int, const char*) { late += closed ? 1 : 0; }, nullptr);
        ASSERT_EQ(openLiveHandle(handle, url.c_str(), 160, 120, 1,
                                 [](int, int, void*) { return late += closed ? 1 : 0, 0; }, nullptr, 10),
                  1);
        PlayFFmpegByHandleInThread(handle);
        // Every third cycle closes only once the picture shows (or its bound passed).
        if (cycle % 3 == 2)
            Kit::RunUntil([&] { return (Kit::PixelAt(render.m_hWnd, 40, 40) & 0xFFFFFF) != 0; }, 10s);
        closeFFmpegHandleUtilEnd(handle);
        closed = true;
        Kit::ProcessPendingMessages();
    }
    EXPECT_EQ(late.load(), 0);
    render.DestroyWindow();
}

} // namespace

namespace {

// Pictures keep their pace without sound to follow: a stream with none, and one whose sound ends
// two seconds in while its picture goes on. The picture turns white and black every half second;
// sixteen turns (eight seconds) must be seen, long after the sound has ended.
TEST_F(LivePlayPeerTest, PicturesGoOnWithoutSoundAndAfterTheSoundEnds)
{
    struct Case {
        const char* name;
        std::vector<std::string> sound;
    };
    const Case cases[] = {
        {"nosound", {"-an"}},
        {"soundends", {"-re", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=2", "-c:a", "aac"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                      "color=c=black:s=320x240:r=25:d=60,drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,0.5)'"};
        argv.insert(argv.end(), c.sound.begin(), c.sound.end());
        // The muxer sends the picture on after the sound's end instead of holding it back for it.
        for (const char* arg : {"-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "25",
                                "-max_interleave_delta", "100000", "-f", "flv"})
            argv.emplace_back(arg);
        argv.push_back(s_nginx->StreamUrl(c.name));
        Process publisher(argv);
        Render render;
        ASSERT_TRUE(render.Create(L"render", WS_POPUP | WS_VISIBLE, CRect(0, 0, 320, 240), nullptr));
        TPlayer player(nullptr, &m_db);
        player.m_renderWindow = &render;
        ASSERT_TRUE(OpenUntilPlaying(player, c.name)) << c.name;
        int turns = 0;
        bool white = false;
        EXPECT_TRUE(Kit::RunUntil(
            [&] {
                const bool now = (Kit::PixelAt(render.m_hWnd, 160, 120) & 0xFF) > 128;
                if (now != white) {
                    white = now;
                    ++turns;
                }
                return turns >= 16;
            },
            25s))
            << c.name << ": the picture turned " << turns << " times; publisher: " << publisher.Output();
        player.Close();
        render.DestroyWindow();
    }
}

} // namespace
