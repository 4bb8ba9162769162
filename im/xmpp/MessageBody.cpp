/*
 * Converts between the JSON text of a message body and MessageBody. ReadMessageBody parses the
 * text, requires an object, then reads the optional "msgtype" as an int and keeps its low eight
 * bits. It reads the optional "msg" as text cleaned to valid UTF-8. Each failure returns a
 * BodyError, which Describe turns into words. WriteMessageBody builds the same shape in the other
 * direction.
 */
#include "im/xmpp/MessageBody.h"

#include "services/json/JsonBody.h"
#include "platform/TextConvert.h"

#include <climits>
#include <cmath>

const char* Describe(BodyError error)
{
    switch (error) {
    case BodyError::NotJson:
        return "the body is not JSON";
    case BodyError::NotObject:
        return "the body is not a JSON object";
    case BodyError::BadMsgType:
        return "\"msgtype\" is not an integer";
    case BodyError::BadMsg:
        return "\"msg\" is not text";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown body error";
}

namespace {

// The int that jsoncpp's asInt would give, where it gives one without throwing.
bool ReadInt(const Json::Value& value, long long& out)
{
    switch (value.type()) {
    case Json::nullValue:
        out = 0;
        return true;
    case Json::booleanValue:
        out = value.asBool() ? 1 : 0;
        return true;
    case Json::intValue:
        out = value.asLargestInt();
        // An intValue can hold 64 bits, so values outside the int range are refused rather than
        // cut down.
        return out >= INT_MIN && out <= INT_MAX;
    case Json::uintValue:
        if (value.asLargestUInt() > static_cast<Json::LargestUInt>(INT_MAX))
            return false;
        out = static_cast<long long>(value.asLargestUInt());
        return true;
    case Json::realValue: {
        const double real = value.asDouble();
        // In range, the value is truncated toward zero: 34.9 gives 34. NaN and infinities are
        // refused.
        if (!std::isfinite(real) || real < INT_MIN || real > INT_MAX)
            return false;
        out = static_cast<long long>(real);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

Result<MessageBody, BodyError> ReadMessageBody(std::string_view body)
{
    const std::optional<Json::Value> root = melno::json::ParseJson(body);
    if (!root)
        return Fail(BodyError::NotJson);
    if (!root->isObject())
        return Fail(BodyError::NotObject);

    MessageBody out;
    // An absent member leaves out.msgtype at its default.
    if (const Json::Value* type = melno::json::FindMember(*root, "msgtype")) {
        long long number = 0;
        if (!ReadInt(*type, number))
            return Fail(BodyError::BadMsgType);
        // Only the low byte is kept: 290 gives 34. A negative number wraps through unsigned first,
        // so -1 gives 255.
        out.msgtype = static_cast<unsigned char>(static_cast<unsigned long long>(number) & 0xFF);
    }
    if (const Json::Value* msg = melno::json::FindMember(*root, "msg")) {
        // Arrays and objects are refused. Any other kind of value is passed to asString, and if
        // that throws, the exception is caught below.
        if (msg->isArray() || msg->isObject())
            return Fail(BodyError::BadMsg);
        try {
            // A text escape such as "\udc00" decodes to bytes that are not UTF-8: handlers get
            // valid UTF-8 only.
            out.msg = platform::SanitizeUtf8(msg->asString());
        } catch (const std::exception&) {
            return Fail(BodyError::BadMsg);
        }
    }
    return out;
}

std::string WriteMessageBody(std::string_view text, unsigned char msgtype)
{
    Json::Value body(Json::objectValue);
    body["msg"] = Json::Value(std::string(text));
    // The type is written as a plain int from 0 to 255, which ReadMessageBody reads back
    // unchanged.
    body["msgtype"] = static_cast<int>(msgtype);
    return melno::json::WriteStyledJson(body);
}
