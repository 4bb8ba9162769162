/*
 * Tests the device sets and the lookups over the global microphone and camera sets. The sets are
 * filled with Assign, or with synthetic cameras for enumeration, and the tests cover the default
 * records, exact first-match lookup, the stereo-mix fallback and the desktop pseudo-camera.
 */
#include "Capture/devices/DeviceSets.h"

#include "av/devices/Camera.h"

#include <gtest/gtest.h>

namespace {

// Builds one microphone record. The module text defaults to the name, and the monitor flag is set
// for names that begin with "Monitor of ", which the stereo-mix fallback filters on.
TAudioDevice Microphone(int index, const std::string& name, const std::string& id = "")
{
    TAudioDevice device;
    device.index = index;
    device.friendlyName = name;
    device.moduleText = id.empty() ? name : id;
    device.monitor = name.rfind("Monitor of ", 0) == 0;
    return device;
}

// The global sets are process-wide, so each test empties both of them afterwards to keep tests
// from seeing each other's entries.
class GlobalSets : public ::testing::Test {
protected:
    void TearDown() override
    {
        GlobalMicrophoneSet().Assign({});
        GlobalCameraSet().Assign({});
    }
};

TEST_F(GlobalSets, LookupsBeforeAnyEnumerationGiveDefaultRecords)
{
    // Both global sets are empty here, so every lookup falls back to the default records and their
    // fixed formats.
    const TAudioDevice audio = FindAudioInputDeviceByName("Mic");
    EXPECT_EQ(audio.index, -1);
    EXPECT_EQ(audio.friendlyName, "");
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_EQ(audio.bitsPerSample, 16);
    EXPECT_EQ(audio.channels, 2);
    const TVideoDevice video = FindVideoDeviceByName("Cam");
    EXPECT_EQ(video.index, -1);
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 480);
    EXPECT_EQ(video.frameRate, 20);
    EXPECT_EQ(GetFirstVideoDeviceName(), "");
    EXPECT_EQ(FindStereoMixDeviceName(), "");
}

TEST_F(GlobalSets, LookupIsExactAndReturnsTheFirstOfTwins)
{
    // Two entries share "USB Mic", and the first (id "a") must win. "usb mic" is a separate entry
    // because matching is case-sensitive, and "USB" alone matches nothing because only whole names
    // match.
    GlobalMicrophoneSet().Assign({Microphone(0, "USB Mic", "a"), Microphone(1, "USB Mic", "b"), Microphone(2, "usb mic")});
    EXPECT_EQ(FindAudioInputDeviceByName("USB Mic").moduleText, "a");
    EXPECT_EQ(FindAudioInputDeviceByName("usb mic").index, 2);
    EXPECT_EQ(FindAudioInputDeviceByName("USB").index, -1);
    // Index 3 equals the count of three entries, so it is past the end and yields the default
    // record.
    EXPECT_EQ(GlobalMicrophoneSet().GetAt(3).index, -1) << "index equal to the count";
    EXPECT_EQ(GlobalMicrophoneSet().GetAt(1).moduleText, "b");
}

struct StereoMixCase {
    std::vector<std::string> names;
    std::string expected;
};

// Uses GlobalSets for its TearDown and adds the parameters, so each case starts and ends with
// empty global sets.
class StereoMix : public GlobalSets, public ::testing::WithParamInterface<StereoMixCase> {};

TEST_P(StereoMix, PicksTheStereoMixInputOrALastNamedOne)
{
    std::vector<TAudioDevice> devices;
    for (const std::string& name : GetParam().names)
        devices.push_back(Microphone(int(devices.size()), name, "id" + std::to_string(devices.size())));
    GlobalMicrophoneSet().Assign(devices);
    EXPECT_EQ(FindStereoMixDeviceName(), GetParam().expected);
}

// Trace for {"Mic", ""}: no stereo-mix name and no monitors, and the last name is empty with two
// entries, so "Mic" is returned. For two monitors only, nothing is filtered and the last, "Monitor
// of HDMI", is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, StereoMix,
    ::testing::Values(StereoMixCase{{"Mic", "立体混合音 (Realtek)"}, "立体混合音 (Realtek)"},
                      StereoMixCase{{"Mic"}, "Mic"},
                      StereoMixCase{{"Mic", "Line"}, "Line"},
                      StereoMixCase{{"Mic", ""}, "Mic"},
                      // One unnamed microphone: nothing before it to fall back on.
                      StereoMixCase{{""}, ""},
                      StereoMixCase{{}, ""},
                      // The monitors of the speakers are listed after their output devices.
                      StereoMixCase{{"Monitor of Speakers", "Mic", "Monitor of HDMI"}, "Mic"},
                      StereoMixCase{{"Mic", "Monitor of HDMI", "立体混合音"}, "立体混合音"},
                      StereoMixCase{{"Monitor of Speakers", "Monitor of HDMI"}, "Monitor of HDMI"}));

TEST_F(GlobalSets, CamerasAreListedWithTheDesktopPseudoCameraWhichCanBeRemoved)
{
    // Positions are counted from the end, so the checks still hold when other cameras are listed
    // before the two synthetic ones.
    melno::devices::InstallSyntheticCameras({melno::devices::SyntheticCameraNamed("Cam A"), melno::devices::SyntheticCameraNamed("Cam B")});
    TEnumVideoDeviceSet cameras;
    cameras.Enumerate();
    ASSERT_GE(cameras.Count(), 3u);
    const std::size_t count = cameras.Count();
    EXPECT_EQ(cameras.GetAt(unsigned(count - 1)).friendlyName, kDesktopCaptureDeviceName);
    EXPECT_EQ(cameras.GetAt(unsigned(count - 3)).friendlyName, "Cam A");
    EXPECT_EQ(cameras.GetAt(unsigned(count - 3)).moduleText, "synthetic:0");
    // The index equals the entry's position in the set, and the width comes from the record's
    // default.
    EXPECT_EQ(cameras.GetAt(unsigned(count - 2)).index, std::int32_t(count - 2));
    EXPECT_EQ(cameras.GetAt(unsigned(count - 2)).width, 640);
    // Removing the desktop pseudo-camera leaves Cam B as the last entry.
    cameras.RemoveDesktopCaptureDevice();
    EXPECT_EQ(cameras.Count(), count - 1);
    EXPECT_EQ(cameras.GetAt(unsigned(count - 2)).friendlyName, "Cam B");
    melno::devices::RemoveSyntheticCameras();
}

} // namespace
