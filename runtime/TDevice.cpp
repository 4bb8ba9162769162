/*
 * Copy helpers for device records: CopyFrom forwards to CopyFromPtr, which assigns every field
 * unless the source is null or the record itself.
 */
#include "runtime/TDevice.h"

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
