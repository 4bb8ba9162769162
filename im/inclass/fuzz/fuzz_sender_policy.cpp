// The sender check of every in-class payload: the first byte is the msgtype, the rest the payload
// (speaker-control JSON with the inner types it carries, metronome JSON, answer-card XML...).
#include "im/inclass/SenderPolicy.h"
#include "services/storage/TRoomSession.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static TRoomSession session = [] {
        TRoomSession s;
        s.UserID = "s1";
        s.LecturerId = "t1";
        s.Role = 0;
        s.StreamHost1 = "127.0.0.1";
        s.StreamHost2 = "127.0.0.1";
        return s;
    }();
    std::string msg(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const char* sender : { "t1@localhost/t1", "s1@localhost/s1", "t1@other.example/t1", "t1", "" })
        inclass::CheckInClassSender(data[0], msg, sender, session, "localhost");
    return 0;
}
