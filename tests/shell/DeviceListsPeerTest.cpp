// The settings page's device lists from real devices: a tone and a silent sink on a PulseAudio null
// sink, a synthetic camera and the desktop pseudo-camera; "" for a kind with no device.
#include "Capture/devices/DeviceSets.h"
#include "av/devices/Camera.h"
#include "im/json/JsonBody.h"
#include "services/devices/CaptureServices.h"
#include "services/storage/DeviceSeams.h"
#include "shell/pages/TSysConfigPage.h"
#include "tests/capture/CapturePeers.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Entry = std::pair<int, std::string>;

// {id, name} of every entry of a page list.
std::vector<Entry> Entries(const std::string& text, const char* list, const char* id, const char* name)
{
    std::vector<Entry> entries;
    const auto root = melno::json::ParseJson(text);
    // A text that does not parse gives an empty list, so the comparison with the enumerated
    // devices below fails instead of throwing.
    if (!root)
        return entries;
    for (const Json::Value& entry : (*root)[list]) {
        // Each id must be unsigned, so the asInt below keeps the value the page wrote.
        EXPECT_TRUE(entry[id].isUInt()) << text;
        entries.push_back({ entry[id].asInt(), entry[name].asString() });
    }
    return entries;
}

// The devices the capture layer itself enumerates, in its own order, as {index, friendly name};
// each page list must equal this entry for entry.
template <class Set>
std::vector<Entry> Enumerated()
{
    Set set;
    set.Enumerate();
    std::vector<Entry> entries;
    for (const auto& device : set.Entries())
        entries.push_back({ device.index, device.GetFriendlyName() });
    return entries;
}

std::vector<std::string> Names(const std::vector<Entry>& entries)
{
    std::vector<std::string> names;
    for (const Entry& entry : entries)
        names.push_back(entry.second);
    return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(DeviceListsPeer, FromTheSoundServerAndTheCameras)
{
    // Before InstallCaptureServices runs, the microphone list is empty.
    EXPECT_EQ(BuildMicListJson(), "") << "no capture layer installed yet";
    InstallCaptureServices();

    // No sound server: no microphone and no speaker.
    const melno::test::TempDir nowhere("melno-nopulse");
    // Points clients at a socket path inside an empty temporary folder, so no sound server answers
    // there.
    setenv("PULSE_SERVER", ("unix:" + (nowhere.Path() / "none").string()).c_str(), 1);
    EXPECT_EQ(BuildMicListJson(), "");
    EXPECT_EQ(BuildSpeakerListJson(), "");

    // A real null-sink server, plus tone and silent sinks whose names the microphone list must
    // show.
    melno::test::PulseNull pulse;
    melno::capturetest::UseSoundServer(pulse);
    melno::capturetest::ToneSinks tones(pulse);
    ASSERT_TRUE(tones.Ok());
    melno::devices::InstallSyntheticCameras({ melno::devices::SyntheticCameraNamed("Cam A") });

    const auto microphones = Entries(BuildMicListJson(), "miclist", "micid", "micname");
    EXPECT_EQ(microphones, Enumerated<TEnumAudioInputDeviceSet>());
    EXPECT_TRUE(Contains(Names(microphones), tones.ToneMicrophone())) << testing::PrintToString(Names(microphones));
    EXPECT_TRUE(Contains(Names(microphones), tones.SilentMicrophone()));

    const auto speakers = Entries(BuildSpeakerListJson(), "loudlist", "loudid", "loudname");
    EXPECT_EQ(speakers, Enumerated<TEnumAudioOutputDeviceSet>());
    // At least two outputs, because the null sink and the silent sink are both present.
    EXPECT_GE(speakers.size(), 2u) << "the stack's null sink and the silent one";

    const auto cameras = Entries(BuildCameraListJson(), "videolist", "videoid", "videoname");
    EXPECT_EQ(cameras, Enumerated<TEnumVideoDeviceSet>());
    ASSERT_GE(cameras.size(), 2u);
    // The synthetic camera comes second to last and the desktop pseudo-camera comes last.
    EXPECT_EQ(cameras[cameras.size() - 2].second, "Cam A");
    EXPECT_EQ(cameras.back().second, kDesktopCaptureDeviceName);

    // Resets the process-wide cameras, capture settings and device services so that later tests
    // start without them.
    melno::devices::RemoveSyntheticCameras();
    SetCaptureSettings(nullptr);
    SetDeviceServices({});
}

} // namespace
