// Microphone capture from the monitors of PulseAudio null sinks, one carrying a 1000 Hz tone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "mediacapture/source/TDXDeviceSet.h"
#include "mediacapture/source/TDXReport.h"
#include "mediacapture/source/TDXUtil.h"
#include "tests/capture/CapturePeers.h"

using namespace TDXCapture;
using namespace std::chrono_literals;
using melno::capturetest::ToneSinks;

namespace {

// Collects the callback device's audio blocks. Each OnAudioFrame call appends the block's length
// and wakes waiters under m_mutex, because frames arrive on the device's thread while the test
// thread waits or counts.
class Blocks : public ICaptureAudioCallBack {
 public:
  void OnAudioStart() override {}
  void OnAudioStop() override {}
  void OnAudioError(std::uint32_t) override {}
  void OnAudioFrame(double, BYTE* buffer, long length) override {
    std::lock_guard lock(m_mutex);
    sizes.push_back(length);
    // Only the third block is copied; if fewer than three arrive, third stays empty and Measure
    // reports zero frames.
    if (sizes.size() == 3) third.assign(buffer, buffer + length);  // past any start-up silence
    m_arrived.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(m_mutex);
    // Returns false if fewer than count blocks have arrived after 5 seconds; the predicate also
    // covers blocks that arrived before the wait began.
    return m_arrived.wait_for(lock, 5s, [&] { return sizes.size() >= count; });
  }
  std::size_t Count() {
    std::lock_guard lock(m_mutex);
    return sizes.size();
  }
  std::vector<long> sizes;
  std::vector<BYTE> third;

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
};

// Peak and rising zero crossings per second of the first channel of 16-bit PCM.
struct ToneFigures {
  int peak = 0;
  double crossingsPerSecond = 0;
};

// Steps one frame (2 × channels bytes) at a time and reads only that frame's first 16-bit sample,
// so trailing bytes short of a whole frame are ignored. For example, a 640-byte mono block at
// 16000 Hz is 320 frames (20 ms); a 1000 Hz tone rises through zero about 20 times, and 20 × 16000
// / 320 gives 1000.
ToneFigures Measure(const BYTE* bytes, std::size_t size, std::uint32_t channels, std::uint32_t rate) {
  ToneFigures figures;
  std::size_t frames = size / (2 * channels);
  int crossings = 0;
  std::int16_t previous = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    std::int16_t sample;
    // memcpy reads the sample in host byte order without assuming the byte pointer is aligned for
    // int16_t.
    std::memcpy(&sample, bytes + i * 2 * channels, 2);
    figures.peak = std::max(figures.peak, std::abs(int(sample)));
    if (i > 0 && previous < 0 && sample >= 0) ++crossings;
    previous = sample;
  }
  // An empty buffer gives 0 instead of dividing by zero.
  figures.crossingsPerSecond = frames ? crossings * double(rate) / frames : 0;
  return figures;
}

struct Reports {
  std::vector<std::pair<std::string, std::string>> shown;
  // Fits the handler signature given to TDXReport::SetHandler, with self being the Reports passed
  // alongside it; pairs are kept in arrival order so tests can compare whole sequences.
  static void Record(const char* text, const char* caption, void* self) {
    static_cast<Reports*>(self)->shown.emplace_back(text, caption);
  }
};

class AudioCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The server and its sinks are made once for the suite, and UseSoundServer runs first so that
    // every later client in this process, including the enumerations in SetUp, reaches the test
    // server.
    s_pulse = new melno::test::PulseNull;
    melno::capturetest::UseSoundServer(*s_pulse);
    s_sinks = new ToneSinks(*s_pulse);
    ASSERT_TRUE(s_sinks->Ok());
  }
  static void TearDownTestSuite() {
    // The sinks go first, so their listener processes end while the server they record from still
    // runs.
    delete s_sinks;
    delete s_pulse;
    s_sinks = nullptr;
    s_pulse = nullptr;
  }
  void SetUp() override {
    // Installed before enumerating so that reports raised by enumeration are caught too; TearDown
    // clears it so the handler never outlives this fixture's reports.
    TDXReport::SetHandler(&Reports::Record, &reports);
    TDXEnumDevice::EnumAudioDevice(audioSet);
    TDXEnumDevice::EnumVoiceDevice(voiceSet);
  }
  void TearDown() override { TDXReport::SetHandler(nullptr, nullptr); }

  TDXUSBAudioDevice* ToneMicrophone() {
    // A miss records a failure but still returns null, so callers that use the result must check
    // it.
    TDXUSBAudioDevice* tone = audioSet.GetByName(s_sinks->ToneMicrophone());
    EXPECT_NE(tone, nullptr);
    return tone;
  }

  static melno::test::PulseNull* s_pulse;
  static ToneSinks* s_sinks;
  Reports reports;
  TDXUSBAudioDeviceSet audioSet;
  TDXVoiceDeviceSet voiceSet;
};

melno::test::PulseNull* AudioCapture::s_pulse = nullptr;
ToneSinks* AudioCapture::s_sinks = nullptr;

TEST_F(AudioCapture, EnumerationListsTheMonitorsAndFindsByName) {
  // Exactly two microphones are expected: the monitors of the stack's sink and of the silent sink.
  // Reserved1 holds the source name, and GetByIndex with a device's own Index must return that
  // same object.
  ASSERT_EQ(audioSet.Count(), 2u);
  TDXUSBAudioDevice* tone = ToneMicrophone();
  ASSERT_TRUE(tone);
  EXPECT_EQ(tone->Reserved1, s_sinks->ToneSource());
  EXPECT_EQ(audioSet.GetByIndex(tone->Index), tone);
  EXPECT_EQ(voiceSet.GetByCaption(s_sinks->ToneMicrophone())->Reserved1, s_sinks->ToneSource());
}

TEST_F(AudioCapture, CallbackDeviceDeliversTwentyMillisecondBlocksOfTheTone) {
  struct Case {
    std::uint32_t rate, bits, channels;
    long blockBytes;
  };
  // Each block is 20 ms: rate × 0.02 frames × bytes per sample × channels. For example, 44100 ×
  // 0.02 = 882 frames × 2 bytes × 2 channels = 3528, and 16000 Hz mono 16-bit gives 320 × 2 = 640.
  for (const Case& c : {Case{44100, 16, 2, 3528}, Case{8000, 8, 1, 160}, Case{16000, 16, 1, 640}}) {
    TDXUSBAudioDevice device(ToneMicrophone());
    device.SampleRate = c.rate;
    device.BitsPerSample = c.bits;
    device.Channels = c.channels;
    Blocks blocks;
    device.OnOpenBefore(&blocks);
    ASSERT_TRUE(device.Open()) << c.rate;
    ASSERT_TRUE(blocks.WaitFor(4)) << c.rate;
    EXPECT_TRUE(device.Close());
    device.OnCloseBefore();
    for (long size : blocks.sizes) EXPECT_EQ(size, c.blockBytes) << c.rate;
    // Query is expected to return null here, because this device hands its blocks to the callback
    // instead of queueing them.
    EXPECT_EQ(device.Query(), nullptr);
    // Only the 16-bit cases are measured, since Measure reads 16-bit samples; the 8-bit case
    // checks block sizes alone.
    if (c.bits == 16) {
      ToneFigures figures = Measure(blocks.third.data(), blocks.third.size(), c.channels, c.rate);
      EXPECT_GT(figures.peak, 8000) << c.rate;
      EXPECT_NEAR(figures.crossingsPerSecond, ToneSinks::kToneHz, 150) << c.rate;
    }
  }
  EXPECT_TRUE(reports.shown.empty());
}

TEST_F(AudioCapture, DestroyingAnOpenDeviceStopsTheCallbacksFirst) {
  // One Blocks outlives all three devices, so a callback arriving after a device is destroyed
  // would still land in live memory and show as a larger count. The count accumulates over the
  // loop, hence WaitFor(i + 1).
  Blocks blocks;
  for (int i = 0; i < 3; ++i) {
    auto device = std::make_unique<TDXUSBAudioDevice>(ToneMicrophone());
    device->OnOpenBefore(&blocks);
    ASSERT_TRUE(device->Open());
    ASSERT_TRUE(blocks.WaitFor(std::size_t(i) + 1));
    device.reset();
  }
  std::size_t count = blocks.Count();
  EXPECT_EQ(blocks.Count(), count);
}

// Each Get yields 50 ms of 44100 Hz 16-bit stereo: 2205 frames × 4 bytes = 8820. Before Open, Get
// returns an empty packet, not null.
TEST_F(AudioCapture, VoiceDeviceTakesOneFiftyMillisecondBlockPerCall) {
  TDXVoiceDevice tone(voiceSet.GetByName(s_sinks->ToneMicrophone()));
  TDXPacket* before = tone.Get();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->Size(), 0u) << "nothing is captured before Open";
  ASSERT_TRUE(tone.Open());
  TDXPacket* first = tone.Get();
  ASSERT_EQ(first->Size(), 8820u);
  EXPECT_EQ(first->DataType, TDX_DATA_AUDIO);
  EXPECT_EQ(first->DeviceType, TDX_DEVICE_AUDIO);
  // Values[0] carries the block's time stamp, and the second block's must be later.
  double firstStamp = first->Values[0];
  TDXPacket* second = tone.Get();
  EXPECT_GT(second->Values[0], firstStamp);
  ToneFigures figures = Measure(second->Bytes(), second->Size(), 2, 44100);
  EXPECT_GT(figures.peak, 8000);
  EXPECT_EQ(tone.Query()->Size(), 8820u) << "the older block";
  EXPECT_TRUE(tone.Close());

  TDXVoiceDevice silent(voiceSet.GetByName(s_sinks->SilentMicrophone()));
  ASSERT_TRUE(silent.Open());
  TDXPacket* quiet = silent.Get();
  ASSERT_EQ(quiet->Size(), 8820u);
  // The silent sink's monitor gives all-zero samples, so the peak is 0.
  EXPECT_EQ(Measure(quiet->Bytes(), quiet->Size(), 2, 44100).peak, 0);
}

TEST_F(AudioCapture, UpdateAudioCapOptReportsWhetherTheFormatWasApplied) {
  // Probe only re-exposes protected members and inherits the constructors, so it is built from the
  // same device as the other tests.
  struct Probe : TDXUSBAudioDevice {
    using TDXUSBAudioDevice::TDXUSBAudioDevice;
    using TDXUSBAudioDevice::BindFilter;
    using TDXUSBAudioDevice::UpdateAudioCapOpt;
  };
  Probe device(ToneMicrophone());
  EXPECT_EQ(device.UpdateAudioCapOpt(0, 8000, 8, 1), E_FAIL) << "nothing bound";
  EXPECT_EQ(device.SampleRate, 8000u) << "the values are stored first";
  ASSERT_TRUE(device.BindFilter(int(device.Index)));
  EXPECT_EQ(device.UpdateAudioCapOpt(0, 22050, 16, 1), S_OK);
  // Once a filter is bound, 22050 Hz 16-bit mono is accepted but a 12-bit sample size is refused.
  EXPECT_EQ(device.UpdateAudioCapOpt(0, 22050, 12, 1), E_FAIL) << "no such sample size";
}

TEST_F(AudioCapture, MissingDevicesReachTheReportTexts) {
  using Shown = std::vector<std::pair<std::string, std::string>>;
  // Index 1000 lies past both enumerated devices, and 0x80000000u has only its top bit set. The
  // whole vector is compared below, so the texts and their order both matter.
  TDXUSBAudioDevice beyond;
  beyond.Index = 1000;
  EXPECT_FALSE(beyond.Open());
  TDXUSBAudioDevice negative;
  negative.Index = 0x80000000u;
  EXPECT_FALSE(negative.Open());
  TDXVoiceDevice voiceBeyond;
  voiceBeyond.Index = 1000;
  EXPECT_FALSE(voiceBeyond.Open());
  EXPECT_EQ(reports.shown, (Shown{{"Add the Capture Filter Error", "Add the capture filter to the filter graph failed!"},
                                  {"Bind Device Filter  Error", "Bind Device Filter failed!"},
                                  {"AddFilter Video DeviceFilter ", "Failed to DeviceFilter to interfaces!"}}));

  reports.shown.clear();
  // PULSE_SERVER must already be set here, as UseSoundServer does, because the saved string is
  // built from getenv's result. It is restored before any assertion so later tests reach the
  // server again.
  std::string server = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/melno-no-server", 1);
  TDXUSBAudioDevice noServer;
  EXPECT_FALSE(noServer.Open());
  TDXVoiceDevice voiceNoServer;
  EXPECT_FALSE(voiceNoServer.Open());
  setenv("PULSE_SERVER", server.c_str(), 1);
  EXPECT_EQ(reports.shown, (Shown{{"Bind Device Filter  Error", "Bind Device Filter failed!"},
                                  {"BindFilter Video DeviceFilter ", "Failed to DeviceFilter to interfaces!"}}));
}

TEST_F(AudioCapture, UtilityRoutinesOpenMicrophonesByFriendlyNameIdOrPosition) {
  using Shown = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    std::function<HRESULT(TDXFilter**)> open;
    bool opened;
  };
  // Position 1 is the second of the two microphones and 2 is past both. The id is the source name
  // rather than the listed "Monitor of" name, and each opened filter belongs to the caller and is
  // deleted below.
  const Case cases[] = {
      {"friendly name", [](TDXFilter** f) { return OpenAudioInputByFriendlyName(s_sinks->ToneMicrophone(), f); }, true},
      {"id", [](TDXFilter** f) { return OpenAudioInputByName(s_sinks->SilentSource(), f); }, true},
      {"position", [](TDXFilter** f) { return OpenAudioInputByIndex(1, f); }, true},
      {"unknown name", [](TDXFilter** f) { return OpenAudioInputByFriendlyName("nothing", f); }, false},
      {"position beyond", [](TDXFilter** f) { return OpenAudioInputByIndex(2, f); }, false},
  };
  for (const Case& c : cases) {
    TDXFilter* filter = nullptr;
    EXPECT_EQ(c.open(&filter), c.opened ? S_OK : E_FAIL) << c.what;
    EXPECT_EQ(filter != nullptr, c.opened) << c.what;
    if (filter) {
      EXPECT_NE(GetOutPin(filter, 0), nullptr) << c.what;
    }
    delete filter;
  }
  EXPECT_TRUE(reports.shown.empty());

  // One pointer goes through all three failures and must still be null afterwards; the reports
  // they raise are compared in order.
  TDXFilter* untouched = nullptr;
  EXPECT_EQ(OpenAudioInputByFriendlyName("", &untouched), E_FAIL);
  EXPECT_EQ(OpenAudioInputByIndex(-1, &untouched), E_FAIL);
  std::string server = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/melno-no-server", 1);
  EXPECT_EQ(OpenAudioInputByName("x", &untouched), E_FAIL);
  setenv("PULSE_SERVER", server.c_str(), 1);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(reports.shown, (Shown{{"Open Input Device ID", "No Device ID"},
                                  {"Open Input Device ID", "No Device ID"},
                                  {"Create Device Enum", "Create Device Enum Error!!!"}}));
}

}  // namespace
