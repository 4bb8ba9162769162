/*
 * Builds a TMBuffer, copying the payload bytes only when both a data pointer and a nonzero length
 * are given.
 */
#include "runtime/TMBuffer.h"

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
