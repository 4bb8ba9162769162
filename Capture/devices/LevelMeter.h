#pragma once
// The live room's microphone level meter as the capture code sees it. The meter registers itself
// in the NamedObjectRegistry under kLevelMeterName as an ILevelMeter while it is on screen; the
// microphone capture finds it there for every buffer (registry.Use<ILevelMeter>).
#include <cstdint>

inline constexpr const char* kLevelMeterName = "VolumeLoudness";

class ILevelMeter {
public:
    virtual ~ILevelMeter() = default;
    // Set each time the microphone opens. Called under the registry lock: store, never wait.
    virtual void SetSampleFormat(int bitsPerSample, int channels) = 0;
    // One PCM buffer as delivered (bytes > 0), on the sound thread, under the registry lock.
    virtual void SetAudioData(const std::uint8_t* data, int bytes) = 0;
};
