// Answer-card documents from the room.
#include "im/inclass/AnswerCardMessages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Parse runs before GetAnswer, so the answer reader runs after a parse of arbitrary bytes;
    // both outputs are discarded.
    AnswerCardParserMessage parser(std::string(reinterpret_cast<const char*>(data), size));
    std::string code;
    int identity = 0;
    parser.Parse(code, identity);
    parser.GetAnswer();
    return 0;
}
