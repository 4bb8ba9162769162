// The chat panel's hand-raising reader: the first byte is the msgtype the message came with, the
// rest its payload.
#include "im/inclass/IMProExtsionMsg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static IMProExtsionMsg handler(reinterpret_cast<HWND>(1), [](HWND, UINT, WPARAM, LPARAM) { return true; });
    ImMessageOrigin origin;
    origin.msgtype = data[0];
    handler.OnMessage(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), origin);
    return 0;
}
