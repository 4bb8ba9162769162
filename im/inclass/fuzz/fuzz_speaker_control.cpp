// Speaker-control and hand-raising payloads from the room.
#include "im/inclass/SpeakerControl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    GetMMType(text);
    unsigned char type = 0;
    ReadMMType(text, type);
    return 0;
}
