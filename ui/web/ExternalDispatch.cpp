/*
 * Converts the values a page passes to window.external into declared int or text parameters and
 * runs the registered handlers. Invoke looks a method up, checks the argument count, converts each
 * value in order with ToInt or ToText, and runs the handler only once all of them have converted.
 * Any failure, and any exception the handler throws, becomes the message the calling page gets as
 * a script exception. AddMethod and Remove keep the name map and m_order in step, so Names lists
 * the methods in the order they were first added.
 */
#include "ui/web/ExternalDispatch.h"

#include <algorithm>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

namespace melno::web {

namespace {

const char kTypeMismatch[] = "Type mismatch";
const char kOverflow[] = "Overflow";
const char kArgumentCount[] = "Wrong number of arguments";

Result<std::int32_t, std::string> RoundToInt(double value)
{
    if (std::isnan(value))
        return Fail(std::string(kTypeMismatch));
    // Half to even, as the automation layer rounded.
    double rounded = std::nearbyint(value);
    // The range is checked on the rounded value. In the default rounding mode, 2147483647.4 rounds
    // to 2147483647 and passes, while 2147483647.5 rounds half to even to 2147483648 and
    // overflows.
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        return Fail(std::string(kOverflow));
    return static_cast<std::int32_t>(rounded);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// A decimal number with optional sign, fraction and exponent, spaces around allowed; nothing else.
Result<std::int32_t, std::string> ParseInt(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    bool negative = false;
    // The sign is taken here and applied after parsing, because from_chars accepts a leading '-'
    // but not '+'.
    if (begin < end && (text[begin] == '+' || text[begin] == '-'))
        negative = text[begin++] == '-';
    // Requiring a digit or '.' next rejects words and a second sign, and also from_chars' own inf
    // and nan forms, so "inf" is a type mismatch.
    if (begin == end || !(std::isdigit(static_cast<unsigned char>(text[begin])) || text[begin] == '.'))
        return Fail(std::string(kTypeMismatch));
    double value = 0;
    // For example, "  -12 " is trimmed to "-12", the sign is stripped, from_chars reads 12 to the
    // end, and the result is -12. With "0x10", from_chars stops after the 0, so the leftover check
    // below fails.
    auto [rest, error] = std::from_chars(text.data() + begin, text.data() + end, value);
    // A number too large for a double, such as "1e400", is reported as an overflow rather than a
    // mismatch.
    if (error == std::errc::result_out_of_range)
        return Fail(std::string(kOverflow));
    if (error != std::errc() || rest != text.data() + end)
        return Fail(std::string(kTypeMismatch));
    return RoundToInt(negative ? -value : value);
}

std::string FormatNumber(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    // Integers under 1e15 in magnitude print in full with no fraction, and -0 prints as "0".
    // Anything else uses 15 significant digits, so 1.5 gives "1.5" and 1e21 gives "1E+21".
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", value == 0 ? 0.0 : value);
    else
        std::snprintf(buffer, sizeof buffer, "%.15G", value);
    return buffer;
}

} // namespace

Result<std::int32_t, std::string> ToInt(const ScriptValue& value)
{
    switch (value.kind) {
    case ScriptValue::Kind::Undefined: return 0;
    case ScriptValue::Kind::Null: return Fail(std::string(kTypeMismatch));
    // A boolean carries 1 or 0 in number, and true maps to -1.
    case ScriptValue::Kind::Boolean: return value.number != 0 ? -1 : 0;
    case ScriptValue::Kind::Number: return RoundToInt(value.number);
    case ScriptValue::Kind::String:
    case ScriptValue::Kind::Object: return ParseInt(value.text);
    }
    return Fail(std::string(kTypeMismatch));
}

Result<std::string, std::string> ToText(const ScriptValue& value)
{
    switch (value.kind) {
    case ScriptValue::Kind::Undefined: return std::string();
    case ScriptValue::Kind::Null: return Fail(std::string(kTypeMismatch));
    case ScriptValue::Kind::Boolean: return std::string(value.number != 0 ? "-1" : "0");
    case ScriptValue::Kind::Number: return FormatNumber(value.number);
    case ScriptValue::Kind::String:
    case ScriptValue::Kind::Object: return value.text;
    }
    return Fail(std::string(kTypeMismatch));
}

ExternalDispatch& ExternalDispatch::Instance()
{
    static ExternalDispatch s_instance;
    return s_instance;
}

void ExternalDispatch::AddMethod(const std::string& name, std::vector<ParamType> params, ResultType result,
                                 Handler handler)
{
    // A replaced method keeps its place in m_order, so its position and dispatch id stay the same.
    if (m_methods.count(name) == 0)
        m_order.push_back(name);
    m_methods[name] = Method{std::move(params), result, std::move(handler)};
}

void ExternalDispatch::Remove(const std::string& name)
{
    // A name is in m_order exactly when it is in m_methods, so find cannot return end here.
    if (m_methods.erase(name) != 0)
        m_order.erase(std::find(m_order.begin(), m_order.end(), name));
}

bool ExternalDispatch::Has(const std::string& name) const { return m_methods.count(name) != 0; }

std::optional<ExternalDispatch::Signature> ExternalDispatch::SignatureOf(const std::string& name) const
{
    auto found = m_methods.find(name);
    if (found == m_methods.end())
        return std::nullopt;
    return Signature{found->second.params, found->second.result};
}

std::vector<std::string> ExternalDispatch::Names() const { return m_order; }

Result<CallResult, std::string> ExternalDispatch::Invoke(const std::string& name,
                                                        const std::vector<ScriptValue>& values)
{
    auto found = m_methods.find(name);
    if (found == m_methods.end())
        return Fail("Object doesn't support this property or method: " + name);
    // A copy: the handler may run a nested loop in which another call changes the table.
    Method method = found->second;
    // The count is checked before any conversion, so a wrong count is what gets reported even when
    // a value would also fail to convert.
    if (values.size() != method.params.size())
        return Fail(std::string(kArgumentCount));
    std::vector<Argument> arguments;
    arguments.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (method.params[i] == ParamType::Int) {
            auto converted = ToInt(values[i]);
            if (!converted)
                return Fail(converted.Error());
            arguments.emplace_back(converted.Value());
        } else {
            auto converted = ToText(values[i]);
            if (!converted)
                return Fail(converted.Error());
            arguments.emplace_back(std::move(converted.Value()));
        }
    }
    try {
        CallResult result = method.handler(arguments);
        // The declared result type overrides whatever type the handler set.
        result.type = method.result;
        return result;
    } catch (const std::bad_alloc&) {
        return Fail(std::string("Out of memory"));
    } catch (const std::exception& e) {
        // ScriptError is a std::runtime_error, so a handler's message reaches the page unchanged.
        // bad_alloc is caught first because it too derives from std::exception.
        return Fail(std::string(e.what()));
    } catch (...) {
        return Fail(std::string("Unspecified error"));
    }
}

} // namespace melno::web
