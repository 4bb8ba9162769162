// Room-state bodies from the room, replayed for the participant "s1".
#include "im/inclass/RoomState.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    inclass::ApplyRoomState(text, false, false, "s1", [](const inclass::ReplayedMessage&) {});
    inclass::ReadRoomState(text, "s1");
    return 0;
}
