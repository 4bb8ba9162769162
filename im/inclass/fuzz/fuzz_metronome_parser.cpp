// Metronome payloads from the room.
#include "im/inclass/JMessageBase.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes go in whole, embedded nulls included; only crashes or sanitizer reports matter.
    TMetronomeParserMessage parser(std::string(reinterpret_cast<const char*>(data), size));
    std::string code;
    parser.Parse(code);
    return 0;
}
