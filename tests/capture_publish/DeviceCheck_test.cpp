// The microphone backend on PulseAudio null-sink monitors (a tone, a second tone, silence) and the
// device check with synthetic cameras: verdicts, saved choices, the kit's message boxes and the
// messages posted to the room and the hall.
#include <gtest/gtest.h>

#include "Capture/devices/CaptureSettings.h"
#include "Capture/devices/DeviceSets.h"
#include "Capture/devices/LevelMeter.h"
#include "Capture/encode/TAudioEncode.h"
#include "Capture/devices/TDSAudioCapture.h"
#include "Capture/devices/TestVedioAndAudio.h"
#include "av/devices/Camera.h"
#include "av/devices/Microphone.h"
#include "runtime/Registry.h"
#include "tests/capture/CapturePeers.h"
#include "ui/core/Kit.h"
#include "ui/core/Services.h"
#include "ui/core/Wnd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

using namespace std::chrono_literals;
using melno::test::RunCommand;
using melno::test::WaitUntil;
using melno::ui::DialogService;
using melno::ui::Kit;
using melno::ui::ScriptedDialogProvider;

namespace {

constexpr const char* kSecondToneSink = "melno_tone2";

// The settings record's stand-in.
class StubSettings : public ICaptureSettings {
public:
    int GetMicVol() override { return micVol; }
    std::string GetCurrentMicName() override { return mic; }
    std::string GetCurrentVideoName() override { return video; }
    bool SaveCurrentMicName(const std::string& name) override
    {
        mic = name;
        ++micSaves;
        return true;
    }
    bool SaveCurrentVideoName(const std::string& name) override
    {
        video = name;
        ++videoSaves;
        return true;
    }
    int micVol = 100;
    std::string mic, video;
    int micSaves = 0, videoSaves = 0;
};

// The level meter's stand-in: the loudness of every buffer it is handed.
class StandInMeter : public ILevelMeter {
public:
    void SetSampleFormat(int bits, int channels) override
    {
        std::lock_guard guard(lock);
        this->bits = bits;
        this->channels = channels;
    }
    void SetAudioData(const std::uint8_t* data, int bytes) override
    {
        std::lock_guard guard(lock);
        sizes.push_back(bytes);
        loudness.push_back(TTDSAudioCapture::LoudnessOf(data, bytes, 16));
    }
    double MeanLoudness(std::size_t skip)
    {
        std::lock_guard guard(lock);
        double sum = 0;
        for (std::size_t i = skip; i < loudness.size(); ++i)
            sum += loudness[i];
        return loudness.size() > skip ? sum / double(loudness.size() - skip) : 0;
    }
    std::size_t Count()
    {
        std::lock_guard guard(lock);
        return sizes.size();
    }
    std::mutex lock;
    int bits = -1, channels = -1;
    std::vector<int> sizes, loudness;
};

// A window that records what is posted to it.
class PostRecorder : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SYSCOMMAND || message >= WM_USER || message == kHallShowSettingsMessage) {
            posts.push_back({message, wParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    std::vector<std::pair<UINT, WPARAM>> posts;
};

// A room and a hall to post to, the settings' stand-in and the kit's boxes answered, for a check.
class CheckFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCaptureSettings(settings);
        DialogService::SetProvider(&dialogs);
        ASSERT_TRUE(owner.Create(L"room", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
        ASSERT_TRUE(hall.Create(L"hall", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
        WindowRegistry::Instance().Register(hall.m_hWnd, kHallWindowName);
    }
    void TearDown() override
    {
        WindowRegistry::Instance().Unregister(kHallWindowName);
        DialogService::SetProvider(nullptr);
        SetCaptureSettings(nullptr);
        melno::devices::RemoveSyntheticCameras();
        owner.DestroyWindow();
        hall.DestroyWindow();
    }

    // Runs the whole check on its thread while this (UI) thread answers its boxes.
    void RunCheck(TestVedioAndAudio& check)
    {
        ASSERT_TRUE(check.Start());
        ASSERT_TRUE(Kit::RunUntil([&] { return check.Join(0ms); }, 30s));
        Kit::ProcessPendingMessages();
    }

    std::vector<std::wstring> Boxes()
    {
        std::vector<std::wstring> texts;
        for (const auto& box : dialogs.MessageBoxes())
            texts.push_back(box.text);
        return texts;
    }

    std::shared_ptr<StubSettings> settings = std::make_shared<StubSettings>();
    ScriptedDialogProvider dialogs;
    PostRecorder owner, hall;
};

class DeviceCheck : public CheckFixture {
protected:
    static void SetUpTestSuite()
    {
        s_pulse = new melno::test::PulseNull;
        melno::capturetest::UseSoundServer(*s_pulse);
        s_tones = new melno::capturetest::ToneSinks(*s_pulse);
        const auto environment = s_pulse->ClientEnvironment();
        s_secondTone = RunCommand({"pactl", "load-module", "module-null-sink", std::string("sink_name=") + kSecondToneSink,
                                   std::string("sink_properties=device.description=") + kSecondToneSink},
                                  10s, environment).exitCode == 0 &&
                       RunCommand({"pactl", "load-module", "module-sine", std::string("sink=") + kSecondToneSink,
                                   "frequency=440"},
                                  10s, environment).exitCode == 0;
        s_listener = melno::capturetest::PromptListener(*s_pulse, std::string(kSecondToneSink) + ".monitor").release();
    }
    static void TearDownTestSuite()
    {
        delete s_listener;
        delete s_tones;
        delete s_pulse;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_tones->Ok());
        ASSERT_TRUE(s_secondTone);
        CheckFixture::SetUp();
    }

    static std::string Name(const std::string& source)
    {
        GlobalMicrophoneSet().Enumerate();
        for (const TAudioDevice& device : GlobalMicrophoneSet().Entries())
            if (device.moduleText == source)
                return device.friendlyName;
        return {};
    }

    static melno::test::PulseNull* s_pulse;
    static melno::capturetest::ToneSinks* s_tones;
    static melno::test::Process* s_listener;
    static bool s_secondTone;
};

melno::test::PulseNull* DeviceCheck::s_pulse = nullptr;
melno::capturetest::ToneSinks* DeviceCheck::s_tones = nullptr;
melno::test::Process* DeviceCheck::s_listener = nullptr;
bool DeviceCheck::s_secondTone = false;

// The sound thread's buffers, kept.
class BlockProbe : public TTDSAudioCapture {
public:
    std::vector<int> Sizes()
    {
        std::lock_guard guard(m_probeLock);
        return m_sizes;
    }

protected:
    void OnBuffer(double time, const std::uint8_t* data, int bytes) override
    {
        {
            std::lock_guard guard(m_probeLock);
            m_sizes.push_back(bytes);
        }
        TTDSAudioCapture::OnBuffer(time, data, bytes);
    }

private:
    std::mutex m_probeLock;
    std::vector<int> m_sizes;
};

TEST_F(DeviceCheck, MicrophoneDeliversItsBufferSizesAndTheMeterFollowsTheLevel)
{
    GlobalMicrophoneSet().Enumerate();
    const TAudioDevice tone = FindAudioInputDeviceByName(s_tones->ToneMicrophone());
    ASSERT_GE(tone.index, 0);

    StandInMeter meter;
    ASSERT_EQ(NamedObjectRegistry::Instance().Register<ILevelMeter>(&meter, kLevelMeterName), 0);
    TAudioEncode encoder; // stopped: buffers still reach the meter
    BlockProbe capture;
    capture.Audio() = tone;
    capture.SetOutput(&encoder);
    ASSERT_TRUE(capture.Open());
    EXPECT_EQ(meter.bits, 16);
    EXPECT_EQ(meter.channels, 2);
    EXPECT_EQ(capture.BlockBytes(), 4096u);
    capture.SetDelivery(true);
    ASSERT_TRUE(capture.SetInputLevel(1.0));
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(WaitUntil([&] { return meter.Count() >= 20; }, 15s));
    const double full = meter.MeanLoudness(5);
    capture.Close();
    ASSERT_TRUE(capture.Open());
    ASSERT_TRUE(capture.SetInputLevel(0.5));
    capture.SetDelivery(true);
    const std::size_t before = meter.Count();
    ASSERT_TRUE(capture.Start());
    ASSERT_TRUE(WaitUntil([&] { return meter.Count() >= before + 20; }, 15s));
    capture.Close();
    NamedObjectRegistry::Instance().Unregister(kLevelMeterName);
    double half = 0;
    {
        std::lock_guard guard(meter.lock);
        for (std::size_t i = before + 5; i < meter.loudness.size(); ++i)
            half += meter.loudness[i];
        half /= double(meter.loudness.size() - before - 5);
    }
    EXPECT_GT(full, 1000);
    EXPECT_NEAR(half / full, 0.5, 0.05) << full << " " << half;
    for (int size : capture.Sizes())
        EXPECT_EQ(size, 4096);

    // The listening test: 50 ms buffers of the record's format.
    BlockProbe listening;
    listening.Audio() = tone;
    ASSERT_TRUE(listening.StartListening());
    EXPECT_EQ(listening.BlockBytes(), 8820u);
    ASSERT_TRUE(WaitUntil([&] { return listening.Sizes().size() >= 2; }, 15s));
    listening.Close();
    for (int size : listening.Sizes())
        EXPECT_EQ(size, 8820);
    EXPECT_TRUE(dialogs.MessageBoxes().empty());
}

TEST_F(DeviceCheck, TheListeningPlaybackFollowsItsVolume)
{
    std::mutex lock;
    std::vector<int> heard; // loudness of each block on the silent sink's monitor
    auto monitor = melno::devices::Microphone::Open(s_tones->SilentSource());
    ASSERT_TRUE(monitor);
    ASSERT_EQ(monitor->SetFormat({44100, 16, 2}, 4096), melno::devices::DeviceError::Ok);
    ASSERT_EQ(monitor->Start([&](const melno::devices::AudioBlock& block) {
        std::lock_guard guard(lock);
        heard.push_back(TTDSAudioCapture::LoudnessOf(block.data, int(block.size), 16));
    }), melno::devices::DeviceError::Ok);
    // True once the loudness of the last few blocks all lies within [low, high].
    const auto settlesBetween = [&](double low, double high) {
        return WaitUntil([&] {
            std::lock_guard guard(lock);
            return heard.size() >= 4 &&
                   std::all_of(heard.end() - 4, heard.end(), [&](int level) { return level >= low && level <= high; });
        }, 15s);
    };

    // The microphone is the second tone's monitor: the listening playback starts on the default sink,
    // and on the sink whose monitor it plays it would feed back into itself; what it buffered of that
    // louder mix until its move (late on a loaded machine) was taken for its full level.
    ASSERT_TRUE(s_secondTone);
    GlobalMicrophoneSet().Enumerate();
    TTDSAudioCapture listening;
    listening.Audio() = FindAudioInputDeviceByName(std::string("Monitor of ") + kSecondToneSink);
    ASSERT_FALSE(listening.Audio().friendlyName.empty());
    EXPECT_FALSE(listening.SetPlaybackVolume(0.5)); // not open
    ASSERT_TRUE(listening.StartListening());
    // The listening playback is this program's only stream to a sink; it goes to the default sink,
    // where the first tone plays, and is moved to the silent sink, whose monitor then carries it alone.
    const auto environment = s_pulse->ClientEnvironment();
    std::string playback;
    {
        std::istringstream lines(RunCommand({"pactl", "list", "short", "sink-inputs"}, 10s, environment).output);
        for (std::string line; std::getline(lines, line);)
            if (line.find("protocol-native") != std::string::npos)
                playback = line.substr(0, line.find('\t'));
    }
    ASSERT_FALSE(playback.empty());
    ASSERT_EQ(RunCommand({"pactl", "move-sink-input", playback, melno::capturetest::ToneSinks::kSilentSink}, 10s,
                         environment).exitCode, 0);

    EXPECT_FALSE(listening.SetPlaybackVolume(1.5));
    ASSERT_TRUE(listening.SetPlaybackVolume(1.0));
    ASSERT_TRUE(settlesBetween(1000, 1e9));
    double full = 0;
    {
        std::lock_guard guard(lock);
        full = heard.back();
    }
    ASSERT_TRUE(listening.SetPlaybackVolume(0.25));
    EXPECT_TRUE(settlesBetween(full * 0.2, full * 0.3)) << full;
    ASSERT_TRUE(listening.SetPlaybackVolume(0));
    EXPECT_TRUE(settlesBetween(0, full * 0.01)) << full;
    listening.Close();
    monitor->Stop();
}

TEST_F(DeviceCheck, TestModeLoudnessFollowsTheToneAndSilenceIsZero)
{
    GlobalMicrophoneSet().Enumerate();
    auto measure = [&](const std::string& name, double level) {
        TTDSAudioCapture capture;
        capture.Audio() = FindAudioInputDeviceByName(name);
        capture.SetTestMode(true);
        EXPECT_TRUE(capture.Open());
        capture.SetInputLevel(level);
        EXPECT_TRUE(capture.Start());
        // Past the first blocks, then a window of at least ten.
        EXPECT_TRUE(WaitUntil([&] { return capture.Loudness() > 0; }, 15s)) << name;
        capture.ResetLoudness();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() - start > 600ms; }, 5s));
        const int loudness = capture.Loudness();
        capture.Close();
        return loudness;
    };
    const int full = measure(s_tones->ToneMicrophone(), 1.0);
    EXPECT_GT(full, 0);
    TTDSAudioCapture silent;
    silent.Audio() = FindAudioInputDeviceByName(s_tones->SilentMicrophone());
    silent.SetTestMode(true);
    ASSERT_TRUE(silent.Open());
    ASSERT_TRUE(silent.Start());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return std::chrono::steady_clock::now() - start > 1s; }, 5s));
    EXPECT_EQ(silent.Loudness(), 0);
    silent.Close();
}

TEST_F(DeviceCheck, MicrophonesAreTestedInTheirOrderAndSilenceDoesNotCount)
{
    settings->mic = s_tones->ToneMicrophone();
    TestVedioAndAudio check(owner.m_hWnd);
    RunCheck(check);
    const auto results = check.Results();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].friendlyName, s_tones->ToneMicrophone());
    EXPECT_GT(results[0].loudness, 0);
    EXPECT_EQ(results[1].friendlyName, s_tones->SilentMicrophone());
    EXPECT_EQ(results[1].loudness, 0);
    EXPECT_GT(results[2].loudness, 0);
    // No camera (verdict 1) with the saved microphone working (verdict 0): nothing is shown.
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(settings->videoSaves, 0);
    EXPECT_EQ(settings->micSaves, 0);
    EXPECT_TRUE(owner.posts.empty());
}

TEST_F(DeviceCheck, SeveralCamerasAndMicrophonesWithTheSavedOneSilentAsksAndOpensTheSettings)
{
    melno::devices::InstallSyntheticCameras({melno::devices::SyntheticCameraNamed("Cam A"), melno::devices::SyntheticCameraNamed("Cam B"), melno::devices::SyntheticCameraNamed("Cam C", {.failOpen = true})});
    settings->mic = s_tones->SilentMicrophone();
    dialogs.AnswerMessageBox(IDYES);
    TestVedioAndAudio check(owner.m_hWnd);
    RunCheck(check);
    EXPECT_EQ(Boxes(), (std::vector<std::wstring>{L"Failed to Capture Filter to interfaces!",
                                                  L"存在多个摄像头和麦克风设备，请前往设置"}));
    EXPECT_EQ(settings->video, "Cam B") << "the last camera that opened";
    EXPECT_EQ(settings->mic, s_tones->ToneMicrophone()) << "the first working one listed before the saved one";
    EXPECT_EQ(owner.posts, (std::vector<std::pair<UINT, WPARAM>>{{WM_SYSCOMMAND, SC_CLOSE}}));
    EXPECT_EQ(hall.posts, (std::vector<std::pair<UINT, WPARAM>>{{kHallShowSettingsMessage, 0}}));
}

TEST_F(DeviceCheck, SavedCameraAndAWorkingSavedMicrophoneShowNothing)
{
    melno::devices::InstallSyntheticCameras({melno::devices::SyntheticCameraNamed("Cam A"), melno::devices::SyntheticCameraNamed("Cam B")});
    settings->video = "Cam B";
    settings->mic = s_tones->ToneMicrophone();
    TestVedioAndAudio check(owner.m_hWnd);
    RunCheck(check);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(settings->videoSaves, 0);
    EXPECT_EQ(settings->micSaves, 0);
    EXPECT_TRUE(owner.posts.empty());
}

TEST_F(DeviceCheck, NoDevicesAtAllShowOneBoxAndTheRecheckItsOwn)
{
    const std::string server = std::getenv("PULSE_SERVER");
    setenv("PULSE_SERVER", "unix:/nonexistent/melno-no-sound-server", 1);
    {
        TestVedioAndAudio check(owner.m_hWnd);
        RunCheck(check);
        EXPECT_EQ(check.CheckMicrophones(), kNoMicrophone);
    }
    setenv("PULSE_SERVER", server.c_str(), 1);
    EXPECT_EQ(Boxes(), (std::vector<std::wstring>{L"不存在视频设备和麦克风设备", L"不存在麦克风设备"}));
    EXPECT_TRUE(owner.posts.empty());
    EXPECT_TRUE(hall.posts.empty());
}

// The sound server of a lesson instance: its speakers (a null sink, whose monitor is listed first),
// the tone's own sink and the microphone that carries the tone. The monitors of both sinks sound
// whenever something plays there; neither is a microphone to choose while the microphone is listed.
struct StackMicrophoneCase {
    std::string saved;    // the stored microphone before the check
    bool speakersPlay;    // the room's sound (another participant's voice) plays meanwhile
    bool microphoneMuted; // the microphone is muted during the check
    int verdict;
    std::string stored;   // the stored microphone after the check
};

void PrintTo(const StackMicrophoneCase& c, std::ostream* out)
{
    *out << "saved \"" << c.saved << "\"" << (c.speakersPlay ? ", the speakers play" : "")
         << (c.microphoneMuted ? ", the microphone muted" : "");
}

class StackMicrophoneCheck : public CheckFixture, public ::testing::WithParamInterface<StackMicrophoneCase> {
protected:
    static void SetUpTestSuite()
    {
        s_pulse = new melno::test::PulseNull(660);
        melno::capturetest::UseSoundServer(*s_pulse);
    }
    static void TearDownTestSuite() { delete s_pulse; }

    void SetUp() override
    {
        melno::capturetest::UseSoundServer(*s_pulse);
        CheckFixture::SetUp();
    }
    void TearDown() override
    {
        if (!m_speakersSine.empty())
            Pactl({"unload-module", m_speakersSine});
        Pactl({"set-source-mute", s_pulse->Microphone(), "0"});
        m_speakersHeard.reset();
        CheckFixture::TearDown();
    }

    static melno::test::CommandResult Pactl(std::vector<std::string> args)
    {
        args.insert(args.begin(), "pactl");
        return RunCommand(args, 10s, s_pulse->ClientEnvironment());
    }
    // A voice from the speakers, heard on their monitor as promptly as a player's sound is.
    bool PlayOnTheSpeakers()
    {
        m_speakersHeard = melno::capturetest::PromptListener(*s_pulse, s_pulse->MonitorSource());
        const auto loaded = Pactl({"load-module", "module-sine", "sink=" + s_pulse->SinkName(), "frequency=440"});
        m_speakersSine = loaded.exitCode == 0 ? loaded.output.substr(0, loaded.output.find('\n')) : "";
        // Playing for a while, as the room's sound is when a student joins: a new recording of the
        // monitor hears it at once (the blocks rendered before the recorder came last two seconds).
        return !m_speakersSine.empty() && WaitUntil([] { return HeardAtOnce(s_pulse->MonitorSource()); }, 15s, 0ms);
    }
    // Whether a recording of `source` that starts now hears a sound within half a second.
    static bool HeardAtOnce(const std::string& source)
    {
        auto recording = melno::devices::Microphone::Open(source);
        if (!recording || recording->SetFormat({44100, 16, 2}, 4096) != melno::devices::DeviceError::Ok)
            return false;
        std::atomic<bool> loud{false};
        if (recording->Start([&](const melno::devices::AudioBlock& block) {
                if (TTDSAudioCapture::LoudnessOf(block.data, int(block.size), 16) > 0)
                    loud = true;
            }) != melno::devices::DeviceError::Ok)
            return false;
        WaitUntil([&] { return loud.load(); }, 500ms, 10ms);
        recording->Stop();
        return loud;
    }

    static melno::test::PulseNull* s_pulse;
    std::unique_ptr<melno::test::Process> m_speakersHeard;
    std::string m_speakersSine; // the module's index
};

melno::test::PulseNull* StackMicrophoneCheck::s_pulse = nullptr;

TEST_P(StackMicrophoneCheck, TheMicrophoneIsChosenAndKeptNeverAMonitor)
{
    const StackMicrophoneCase& c = GetParam();
    settings->mic = c.saved;
    if (c.speakersPlay)
        ASSERT_TRUE(PlayOnTheSpeakers());
    if (c.microphoneMuted)
        ASSERT_EQ(Pactl({"set-source-mute", s_pulse->Microphone(), "1"}).exitCode, 0);
    TestVedioAndAudio check(owner.m_hWnd);
    EXPECT_EQ(check.CheckMicrophones(), c.verdict);
    std::string listed, heard;
    for (const TMicrophoneResult& result : check.Results()) {
        listed += " \"" + result.friendlyName + "\"" + (result.monitor ? " (monitor)" : "");
        heard += " " + result.friendlyName + ":" + std::to_string(result.loudness);
    }
    std::printf("the microphones as listed:%s; heard:%s; stored \"%s\"\n", listed.c_str(), heard.c_str(),
                settings->mic.c_str());
    EXPECT_EQ(settings->mic, c.stored) << "heard:" << heard;
    ASSERT_EQ(check.Results().size(), 3u) << listed;
    // The microphone delivers at once, as a real one does: heard within the check's second.
    EXPECT_EQ(check.Results()[2].Works(), !c.microphoneMuted) << "heard:" << heard;
    EXPECT_EQ(Boxes(), c.verdict == kNoMicrophone ? std::vector<std::wstring>{L"不存在麦克风设备"} : std::vector<std::wstring>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StackMicrophoneCheck,
    ::testing::Values(StackMicrophoneCase{"", false, false, kMicrophoneOk, "melno_mic"},
                      StackMicrophoneCase{"", true, false, kMicrophoneOk, "melno_mic"},
                      StackMicrophoneCase{"melno_mic", true, false, kMicrophoneOk, "melno_mic"},
                      StackMicrophoneCase{"melno_mic", true, true, kNoMicrophone, "melno_mic"},
                      // Stored where no microphone was plugged in: the microphone plugged in since is taken.
                      StackMicrophoneCase{"Monitor of melno_null", false, false, kMicrophoneOk, "melno_mic"}));

} // namespace
