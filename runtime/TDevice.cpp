#include "runtime/TDevice.h"
#include "runtime/TMBuffer.h"

#include <cstring>

void TAudioDevice::CopyFrom(const TAudioDevice& other) { CopyFromPtr(&other); }

void TAudioDevice::CopyFromPtr(const TAudioDevice* other)
{
    if (other && other != this)
        *this = *other;
}

void TVideoDevice::CopyFrom(const TVideoDevice& other) { CopyFromPtr(&other); }

void TVideoDevice::CopyFromPtr(const TVideoDevice* other)
{
    if (other && other != this)
        *this = *other;
}

TMBuffer::TMBuffer(const void* data, std::size_t length, std::int32_t type, std::int32_t timestamp,
                   std::int32_t tick)
    : type(type)
    , timestamp(timestamp)
    , tick(tick)
{
    if (data && length != 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        payload.assign(bytes, bytes + length);
    }
}
