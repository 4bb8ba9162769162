/*
 * Connects the capture code and the settings record both ways. TSysConfigCaptureSettings answers
 * the capture code's settings calls by building a TSysConfig over the stored database pointer on
 * each call. A name save loads the whole record, changes one field and saves it back.
 * InstallCaptureServices registers that settings object and two factories: one makes a device
 * lister over the device sets, the other a microphone test over a TDSAudioCapture.
 */
#include "services/devices/CaptureServices.h"

#include "Capture/devices/DeviceSets.h"
#include "Capture/devices/TDSAudioCapture.h"
#include "services/storage/DeviceSeams.h"
#include "services/storage/TSysConfig.h"

namespace {

// Builds and enumerates a fresh set on every call, so each list reflects the devices present at
// that moment; each entry pairs the device's index with its friendly name.
template <class Set>
std::vector<TDeviceListEntry> List()
{
    Set set;
    set.Enumerate();
    std::vector<TDeviceListEntry> list;
    for (const auto& device : set.Entries())
        list.push_back({device.index, device.GetFriendlyName()});
    return list;
}

class CaptureDeviceLister : public IDeviceLister {
public:
    std::vector<TDeviceListEntry> Microphones() override { return List<TEnumAudioInputDeviceSet>(); }
    std::vector<TDeviceListEntry> Speakers() override { return List<TEnumAudioOutputDeviceSet>(); }
    // The desktop pseudo-camera stays in this list.
    std::vector<TDeviceListEntry> Cameras() override { return List<TEnumVideoDeviceSet>(); }
};

class CaptureMicTest : public IMicTest {
public:
    // The index is stored in the capture's audio settings, so it must be set before Open.
    void SetDeviceIndex(int index) override { m_capture.Audio().index = index; }
    bool Open() override { return m_capture.Open(); }
    bool StartListening() override { return m_capture.StartListening(); }
    void Stop() override
    {
        // Renderers are removed before the capture is closed.
        m_capture.RemoveRenderers();
        m_capture.Close();
    }

private:
    TDSAudioCapture m_capture;
};

} // namespace

int TSysConfigCaptureSettings::GetMicVol()
{
    return TSysConfig(m_database).GetMicVol();
}

std::string TSysConfigCaptureSettings::GetCurrentMicName()
{
    std::string name;
    TSysConfig(m_database).GetCurrentMicName(name);
    return name;
}

std::string TSysConfigCaptureSettings::GetCurrentVideoName()
{
    std::string name;
    TSysConfig(m_database).GetCurrentVideoName(name);
    return name;
}

bool TSysConfigCaptureSettings::SaveCurrentMicName(const std::string& name)
{
    TSysConfig config(m_database);
    TSelfConfig current;
    // A failed load returns false without saving; on success the other fields come from the loaded
    // record, so they are written back unchanged.
    if (!config.Load(current))
        return false;
    current.CurrentMicName = name;
    return config.Save(current);
}

bool TSysConfigCaptureSettings::SaveCurrentVideoName(const std::string& name)
{
    TSysConfig config(m_database);
    TSelfConfig current;
    if (!config.Load(current))
        return false;
    current.CurrentVideoName = name;
    return config.Save(current);
}

void InstallCaptureServices(CConfigDB* database)
{
    SetCaptureSettings(std::make_shared<TSysConfigCaptureSettings>(database));
    // Each factory builds a new object per call, so every lister or microphone test starts from
    // fresh state.
    SetDeviceServices({[] { return std::make_unique<CaptureDeviceLister>(); },
                       [] { return std::make_unique<CaptureMicTest>(); }});
}
