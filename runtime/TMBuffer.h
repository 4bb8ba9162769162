#pragma once
// The media or control buffer that travels through every TMDataQueue, stamped with the
// device parameters of its source. Both device bases carry a TDevice of their own; reach them
// through Video() and Audio() (buffer.Video().index, buffer.Audio().friendlyName).
#include "runtime/TDevice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum MediaBufferType : std::int32_t {
    kBufferRawVideo = 0,       // RGB24, rows bottom-up, width x height x 3 bytes
    kBufferH264 = 3,           // one access unit, NAL units with 4-byte big-endian lengths
    kBufferRawAudio = 5,       // 16-bit PCM as captured
    kBufferAac = 6,            // one raw AAC frame
    kBufferStreamTooFast = 100, // control: payload the single byte "0"
    kBufferResume = 101,        // control: resume
};

class TMBuffer : public TVideoDevice, public TAudioDevice {
public:
    // Default device fields; the payload is a copy of `data` when data is not null and length is
    // not 0, else empty. Key frame starts true.
    TMBuffer(const void* data, std::size_t length, std::int32_t type, std::int32_t timestamp,
             std::int32_t tick);
    TMBuffer()
        : TMBuffer(nullptr, 0, 0, 0, 0)
    {
    }
    TMBuffer(const TMBuffer&) = default;
    TMBuffer(TMBuffer&&) noexcept = default;
    TMBuffer& operator=(const TMBuffer&) = default;
    TMBuffer& operator=(TMBuffer&&) noexcept = default;
    ~TMBuffer() override = default;

    TVideoDevice& Video() { return *this; }
    const TVideoDevice& Video() const { return *this; }
    TAudioDevice& Audio() { return *this; }
    const TAudioDevice& Audio() const { return *this; }

    // First payload byte, null when the payload is empty.
    std::uint8_t* PayloadData() { return payload.empty() ? nullptr : payload.data(); }
    const std::uint8_t* PayloadData() const { return payload.empty() ? nullptr : payload.data(); }
    std::size_t PayloadSize() const { return payload.size(); }

    std::vector<std::uint8_t> payload;
    std::int32_t type = 0;      // MediaBufferType
    std::int32_t timestamp = 0; // GetTickCount ms when the source captured the data
    std::int32_t tick = 0;      // GetTickCount ms when an encoder produced it; 0 for raw and control
    bool keyFrame = true;
};
