/*
 * Fills the device sets from the device layer and searches the process-wide sets. Each Enumerate
 * builds a complete new vector outside the set's lock and swaps it in under the lock, so readers
 * see either the old list or the whole new one. Lookups search a copy taken by Entries(), never
 * the live vector. Missing entries are reported as a default record whose index is -1.
 */
#include "Capture/devices/DeviceSets.h"

#include "Capture/CaptureLog.h"
#include "av/devices/Camera.h"
#include "av/devices/Microphone.h"

#include <algorithm>
#include <type_traits>

namespace {

// The index is the position in the new list, so it matches GetAt(i). Only audio records carry the
// monitor flag, which is why that field is set under if constexpr.
template <class Record>
Record MakeEntry(const melno::devices::DeviceIdentity& identity, std::size_t position)
{
    Record record;
    record.index = std::int32_t(position);
    record.moduleText = identity.id;
    record.friendlyName = identity.name;
    if constexpr (std::is_same_v<Record, TAudioDevice>)
        record.monitor = identity.monitor;
    return record;
}

// An index of -1 marks "no such device"; every other field keeps the record's default value.
TAudioDevice DefaultAudio()
{
    TAudioDevice device;
    device.index = -1;
    return device;
}

TVideoDevice DefaultVideo()
{
    TVideoDevice device;
    device.index = -1;
    return device;
}

// The list is built before the lock is taken, so the lock is held only for the move that replaces
// the old vector.
void FillAudio(std::mutex& lock, std::vector<TAudioDevice>& devices,
               const std::vector<melno::devices::DeviceIdentity>& listed)
{
    std::vector<TAudioDevice> fresh;
    for (const auto& identity : listed)
        fresh.push_back(MakeEntry<TAudioDevice>(identity, fresh.size()));
    std::lock_guard guard(lock);
    devices = std::move(fresh);
}

} // namespace

TAudioDevice TEnumAudioDeviceSet::GetAt(unsigned i) const
{
    std::lock_guard guard(m_lock);
    return i < m_devices.size() ? m_devices[i] : DefaultAudio();
}

std::size_t TEnumAudioDeviceSet::Count() const
{
    std::lock_guard guard(m_lock);
    return m_devices.size();
}

std::vector<TAudioDevice> TEnumAudioDeviceSet::Entries() const
{
    std::lock_guard guard(m_lock);
    return m_devices;
}

void TEnumAudioDeviceSet::Assign(std::vector<TAudioDevice> entries)
{
    std::lock_guard guard(m_lock);
    m_devices = std::move(entries);
}

void TEnumAudioInputDeviceSet::Enumerate()
{
    melno::devices::DeviceError error;
    auto listed = melno::devices::ListMicrophones(&error);
    // A listing error is only logged; whatever was listed, even nothing, still replaces the set.
    if (error != melno::devices::DeviceError::Ok)
        LOG_WARN(kTagCapture, "microphones: %s", melno::devices::Describe(error));
    FillAudio(m_lock, m_devices, listed);
}

void TEnumAudioOutputDeviceSet::Enumerate()
{
    melno::devices::DeviceError error;
    auto listed = melno::devices::ListSpeakers(&error);
    if (error != melno::devices::DeviceError::Ok)
        LOG_WARN(kTagCapture, "speakers: %s", melno::devices::Describe(error));
    FillAudio(m_lock, m_devices, listed);
}

void TEnumVideoDeviceSet::Enumerate()
{
    std::vector<TVideoDevice> fresh;
    // Cameras come first and the desktop pseudo-camera is appended last. With two cameras that
    // gives Cam A at 0, Cam B at 1 and the desktop at 2.
    for (const auto& identity : melno::devices::ListCameras())
        fresh.push_back(MakeEntry<TVideoDevice>(identity, fresh.size()));
    fresh.push_back(MakeEntry<TVideoDevice>({0, kDesktopCaptureDeviceId, kDesktopCaptureDeviceName}, fresh.size()));
    std::lock_guard guard(m_lock);
    m_devices = std::move(fresh);
}

TVideoDevice TEnumVideoDeviceSet::GetAt(unsigned i) const
{
    std::lock_guard guard(m_lock);
    return i < m_devices.size() ? m_devices[i] : DefaultVideo();
}

std::size_t TEnumVideoDeviceSet::Count() const
{
    std::lock_guard guard(m_lock);
    return m_devices.size();
}

std::vector<TVideoDevice> TEnumVideoDeviceSet::Entries() const
{
    std::lock_guard guard(m_lock);
    return m_devices;
}

void TEnumVideoDeviceSet::Assign(std::vector<TVideoDevice> entries)
{
    std::lock_guard guard(m_lock);
    m_devices = std::move(entries);
}

// Matches by friendly name only, and stops after erasing the first match; the indexes of later
// entries are not renumbered.
void TEnumVideoDeviceSet::RemoveDesktopCaptureDevice()
{
    std::lock_guard guard(m_lock);
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
        if (it->friendlyName == kDesktopCaptureDeviceName) {
            m_devices.erase(it);
            return;
        }
}

TEnumAudioInputDeviceSet& GlobalMicrophoneSet()
{
    static TEnumAudioInputDeviceSet* set = new TEnumAudioInputDeviceSet; // outlives exit-time users
    return *set;
}

TEnumVideoDeviceSet& GlobalCameraSet()
{
    static TEnumVideoDeviceSet* set = new TEnumVideoDeviceSet;
    return *set;
}

TAudioDevice FindAudioInputDeviceByName(const std::string& name)
{
    // Entries() copies the vector under the set's lock, so the search runs on a snapshot without
    // holding that lock.
    for (const TAudioDevice& device : GlobalMicrophoneSet().Entries())
        if (device.friendlyName == name)
            return device;
    return DefaultAudio();
}

TVideoDevice FindVideoDeviceByName(const std::string& name)
{
    for (const TVideoDevice& device : GlobalCameraSet().Entries())
        if (device.friendlyName == name)
            return device;
    return DefaultVideo();
}

std::string GetFirstVideoDeviceName()
{
    // On an empty set GetAt(0) returns the default record, whose name is empty.
    return GlobalCameraSet().GetAt(0).friendlyName;
}

std::string FindStereoMixDeviceName()
{
    static const std::string kStereoMix = "立体混合音";
    // A local copy: the erase_if below trims only this copy, never the global set.
    std::vector<TAudioDevice> devices = GlobalMicrophoneSet().Entries();
    for (const TAudioDevice& device : devices)
        if (device.friendlyName.rfind(kStereoMix, 0) == 0)
            return device.friendlyName;
    // The fallback is a microphone: the monitors of the speakers (the sound server lists one after
    // each output device, so often last) only where there is nothing else.
    if (std::any_of(devices.begin(), devices.end(), [](const TAudioDevice& d) { return !d.monitor; }))
        std::erase_if(devices, [](const TAudioDevice& d) { return d.monitor; });
    // Example: {"Monitor of Speakers", "Mic", "Monitor of HDMI"} is trimmed to {"Mic"}, so "Mic"
    // is returned. When every entry is a monitor, nothing is removed and the last monitor wins.
    if (devices.empty())
        return {};
    // Example: {"Mic", ""} has an empty last name and two entries, so "Mic" is returned. A single
    // unnamed entry returns its empty name.
    if (!devices.back().friendlyName.empty() || devices.size() < 2)
        return devices.back().friendlyName;
    return devices[devices.size() - 2].friendlyName;
}
