#pragma once
// Device sets: microphones, speakers and cameras as lists of device records, found again by their
// friendly name. An entry's index is its position in the set; its module text is the device
// layer's stable id, which is what the capture classes open. Every set guards its vector: the
// process-wide sets are filled and searched by the UI thread and the device check at once.
#include "runtime/TDevice.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// The pseudo-camera that stands for the desktop; not a real camera.
inline constexpr const char* kDesktopCaptureDeviceName = "Desktop Capture Device";
inline constexpr const char* kDesktopCaptureDeviceId = "desktop";

class TEnumAudioDeviceSet {
public:
    virtual ~TEnumAudioDeviceSet() = default;
    virtual void Enumerate() = 0;

    // A copy of entry i; past the end, a default record (index -1, empty names, 44100/16/2).
    TAudioDevice GetAt(unsigned i) const;
    std::size_t Count() const;
    std::vector<TAudioDevice> Entries() const;
    // Tests and callers that already hold a list.
    void Assign(std::vector<TAudioDevice> entries);

protected:
    mutable std::mutex m_lock;
    std::vector<TAudioDevice> m_devices;
};

class TEnumAudioInputDeviceSet : public TEnumAudioDeviceSet {
public:
    // Clears the set and fills it with the microphones (sound server sources).
    void Enumerate() override;
};

class TEnumAudioOutputDeviceSet : public TEnumAudioDeviceSet {
public:
    // Clears the set and fills it with the speakers (sound server sinks).
    void Enumerate() override;
};

class TEnumVideoDeviceSet {
public:
    virtual ~TEnumVideoDeviceSet() = default;
    // Clears the set and fills it with the cameras, then the desktop pseudo-camera.
    void Enumerate();
    // A copy of entry i; past the end, a default record (index -1, 640 x 480 at 20 fps).
    TVideoDevice GetAt(unsigned i) const;
    std::size_t Count() const;
    std::vector<TVideoDevice> Entries() const;
    void Assign(std::vector<TVideoDevice> entries);
    // Removes the first entry named exactly "Desktop Capture Device".
    void RemoveDesktopCaptureDevice();

private:
    mutable std::mutex m_lock;
    std::vector<TVideoDevice> m_devices;
};

// The process-wide sets: all microphones and all cameras. Empty until enumerated.
TEnumAudioInputDeviceSet& GlobalMicrophoneSet();
TEnumVideoDeviceSet& GlobalCameraSet();

// Over the global sets in their current state (no new enumeration); exact, case-sensitive names.
// The first match, or a default record.
TAudioDevice FindAudioInputDeviceByName(const std::string& name);
TVideoDevice FindVideoDeviceByName(const std::string& name);
// The first camera's name; empty for an empty set.
std::string GetFirstVideoDeviceName();
// The first microphone whose name begins with "立体混合音" (the stereo-mix input); else the last
// microphone's name, or the one before it when the last name is empty; else empty. That fallback
// passes over the monitors of output devices unless nothing else is listed.
std::string FindStereoMixDeviceName();
