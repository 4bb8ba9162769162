#pragma once
// Capture device records. Value types, copied whenever they cross a thread.
#include <array>
#include <cstdint>
#include <string>

using Guid = std::array<std::uint8_t, 16>;

class TDevice {
public:
    TDevice() = default;
    TDevice(const TDevice&) = default;
    TDevice& operator=(const TDevice&) = default;
    virtual ~TDevice() = default;

    std::string GetFriendlyName() const { return friendlyName; }
    std::string GetModuleText() const { return moduleText; }

    std::int32_t index = -1;  // position in its enumeration; -1 means no device
    std::string moduleText;   // DirectShow "CLSID" text or the audio driver's module (UTF-8)
    std::string friendlyName; // the key by which settings and lookups find a device (UTF-8)
    Guid classId {};          // all zero by default
};

class TAudioDevice : public TDevice {
public:
    TAudioDevice() = default;
    TAudioDevice(const TAudioDevice&) = default;
    TAudioDevice& operator=(const TAudioDevice&) = default;

    void CopyFrom(const TAudioDevice& other);
    // A null pointer leaves the record unchanged.
    void CopyFromPtr(const TAudioDevice* other);

    std::int32_t userValue = 0;
    std::int32_t sampleRate = 44100; // Hz
    std::int32_t bitsPerSample = 16;
    std::int32_t channels = 2;
    // What an output device plays (a monitor of the speakers), listed among the inputs.
    bool monitor = false;
};

class TVideoDevice : public TDevice {
public:
    TVideoDevice() = default;
    TVideoDevice(const TVideoDevice&) = default;
    TVideoDevice& operator=(const TVideoDevice&) = default;

    void CopyFrom(const TVideoDevice& other);
    // A null pointer leaves the record unchanged.
    void CopyFromPtr(const TVideoDevice* other);

    std::int32_t userValue = 0;
    std::int32_t width = 640;
    std::int32_t height = 480;
    std::int32_t frameRate = 20;     // frames per second
    std::int32_t codecParameter = 5; // the H.264 encoder's reopen argument
    std::int32_t extraA = 28;        // copied, never interpreted
    std::int32_t extraB = 0;         // copied, never interpreted
    std::int32_t bitrate = 400;      // kbit/s
};
