#pragma once
// The body of every XMPP message the program exchanges: {"msg": payload text, "msgtype": kind},
// written in the program's styled JSON layout. Pure functions; any thread.
#include "runtime/Result.h"

#include <string>
#include <string_view>

enum class BodyError {
    NotJson,    // not JSON at all: counted as an unhandled room message
    NotObject,  // JSON, but not an object
    BadMsgType, // "msgtype" is text, an array or object, or outside the int range
    BadMsg,     // "msg" is an array or an object
};
const char* Describe(BodyError error);

struct MessageBody {
    std::string msg;           // "" when missing
    unsigned char msgtype = 0; // low 8 bits of "msgtype" (290 reads as 34); 0 when missing
};

// Reads a body. Numbers and booleans in "msg" read as their text; a real "msgtype" is truncated.
Result<MessageBody, BodyError> ReadMessageBody(std::string_view body);

// {"msg": text, "msgtype": msgtype} in the styled layout, final line feed included.
std::string WriteMessageBody(std::string_view text, unsigned char msgtype);
