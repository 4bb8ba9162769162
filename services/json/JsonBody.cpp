/*
 * Renders jsoncpp values as indented text in the classic styled layout and reads text back into
 * values. StyledWriter walks a value recursively: objects always span lines, while an array goes
 * on one line only when it is short and holds no non-empty container, which it learns by first
 * rendering its items into a side list. QuoteJsonString supplies escaped strings to the writer and
 * serves callers directly. ParseJson scans nesting depth before handing text to a per-thread
 * jsoncpp reader, and FindMember looks up an object member by a key that need not end in NUL.
 */
#include "services/json/JsonBody.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace melno::json {

namespace {

constexpr std::size_t kRightMargin = 74;
constexpr const char* kIndent = "   ";

// A port of the classic styled writer's state machine: scalar values are pushed either into the
// document or, while an array is being measured, into the list of its items' texts.
class StyledWriter {
public:
    // Clears all state first, so one writer can render several values; the document is moved out
    // and rebuilt on the next call.
    std::string Write(const Json::Value& root)
    {
        m_document.clear();
        m_indent.clear();
        m_collectChildren = false;
        WriteValue(root);
        m_document += '\n';
        return std::move(m_document);
    }

private:
    void WriteValue(const Json::Value& value)
    {
        switch (value.type()) {
        case Json::nullValue:
            PushValue("null");
            break;
        case Json::intValue:
            PushValue(Json::valueToString(value.asLargestInt()));
            break;
        case Json::uintValue:
            PushValue(Json::valueToString(value.asLargestUInt()));
            break;
        case Json::realValue:
            PushValue(Json::valueToString(value.asDouble()));
            break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            value.getString(&begin, &end);
            // A string with no data gives an empty view instead of a null pointer.
            PushValue(QuoteJsonString(std::string_view(begin ? begin : "", begin ? end - begin : 0)));
            break;
        }
        case Json::booleanValue:
            PushValue(value.asBool() ? "true" : "false");
            break;
        case Json::arrayValue:
            WriteArray(value);
            break;
        case Json::objectValue:
            WriteObject(value);
            break;
        }
    }

    // An empty object stays inline as "{}"; any other object puts each member on its own line at
    // one more indent level.
    void WriteObject(const Json::Value& value)
    {
        if (value.empty()) {
            PushValue("{}");
            return;
        }
        WriteWithIndent("{");
        Indent();
        // Members iterate in the byte order of their keys.
        for (auto it = value.begin(); it != value.end();) {
            const Json::Value& child = *it;
            WriteWithIndent(QuoteJsonString(it.name()));
            m_document += " : ";
            WriteValue(child);
            if (++it == value.end())
                break;
            m_document += ',';
        }
        Unindent();
        WriteWithIndent("}");
    }

    // The inline form reuses the texts that IsMultilineArray just measured into m_children.
    void WriteArray(const Json::Value& value)
    {
        const Json::ArrayIndex size = value.size();
        if (size == 0) {
            PushValue("[]");
            return;
        }
        if (IsMultilineArray(value)) {
            WriteWithIndent("[");
            Indent();
            // m_children is filled only when the measuring pass ran; then its texts are printed
            // without rendering the items again. Otherwise each item is rendered in place, and a
            // nested array may clear m_children, which this loop no longer reads.
            const bool measured = !m_children.empty();
            for (Json::ArrayIndex index = 0;;) {
                if (measured) {
                    WriteWithIndent(m_children[index]);
                } else {
                    WriteIndent();
                    WriteValue(value[index]);
                }
                if (++index == size)
                    break;
                m_document += ',';
            }
            Unindent();
            WriteWithIndent("]");
            return;
        }
        m_document += "[ ";
        for (Json::ArrayIndex index = 0; index < size; ++index) {
            if (index > 0)
                m_document += ", ";
            m_document += m_children[index];
        }
        m_document += " ]";
    }

    // Twenty-five or more items always give lines (25 * 3 = 75 >= 74), as does any non-empty
    // nested array or object. Otherwise the items are rendered into m_children and the inline
    // length is summed: [1,2,3] counts 4 for "[ " and " ]", 2 per separator and 3 for the digits,
    // 11 in all, so it stays on one line.
    bool IsMultilineArray(const Json::Value& value)
    {
        const Json::ArrayIndex size = value.size();
        bool multiline = size * 3 >= kRightMargin;
        m_children.clear();
        for (Json::ArrayIndex index = 0; index < size && !multiline; ++index) {
            const Json::Value& child = value[index];
            multiline = (child.isArray() || child.isObject()) && !child.empty();
        }
        if (!multiline) {
            m_children.reserve(size);
            m_collectChildren = true;
            // size is at least 1 here, since empty arrays return earlier, so (size - 1) cannot
            // wrap.
            std::size_t lineLength = 4 + (size - 1) * 2;
            for (Json::ArrayIndex index = 0; index < size; ++index) {
                WriteValue(value[index]);
                lineLength += m_children[index].size();
            }
            m_collectChildren = false;
            multiline = lineLength >= kRightMargin;
        }
        return multiline;
    }

    void PushValue(const std::string& text)
    {
        if (m_collectChildren)
            m_children.push_back(text);
        else
            m_document += text;
    }

    // Starts a new line at the current indent unless the document already ends with a space, as
    // after " : " or after an indent just written, so a member's value or an array item's "{"
    // stays on that line.
    void WriteIndent()
    {
        if (!m_document.empty()) {
            const char last = m_document.back();
            if (last == ' ') // a member's value goes on the key's line
                return;
            if (last != '\n')
                m_document += '\n';
        }
        m_document += m_indent;
    }

    void WriteWithIndent(const std::string& text)
    {
        WriteIndent();
        m_document += text;
    }

    void Indent() { m_indent += kIndent; }
    // Removes exactly one kIndent, which is three characters long; each Unindent pairs with an
    // earlier Indent.
    void Unindent() { m_indent.resize(m_indent.size() - 3); }

    std::string m_document;
    std::string m_indent;
    std::vector<std::string> m_children;
    bool m_collectChildren = false;
};

} // namespace

std::string WriteStyledJson(const Json::Value& value)
{
    try {
        return StyledWriter().Write(value);
    } catch (const std::exception&) {
        return {}; // only allocation failure can get here
    }
}

std::string QuoteJsonString(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

namespace {

// jsoncpp reads one nesting level per recursion and throws at its depth limit; with a deep text
// (a peer's "[[[[...") every parse paid for a thousand frames and their unwinding. Texts nested
// deeper than this are refused by a plain scan first; the program's own documents nest a few levels.
constexpr int kMaxJsonDepth = 64;

// Brackets counted outside strings.
bool NestsDeeperThan(std::string_view text, int limit)
{
    // A stray closer can push depth below zero; only the openers that exceed the limit are counted
    // as too deep.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 64, the 65th opener still open at that point refuses the text; a
            // bracket inside a string never counts.
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

std::optional<Json::Value> ParseJson(std::string_view text)
{
    if (NestsDeeperThan(text, kMaxJsonDepth))
        return std::nullopt;
    try {
        // One reader per thread, made once: comments allowed, trailing text ignored.
        thread_local const std::unique_ptr<Json::CharReader> reader([] {
            Json::CharReaderBuilder builder;
            // One level above the pre-scan's bound, so text that passes the scan cannot reach the
            // reader's own limit.
            builder["stackLimit"] = kMaxJsonDepth + 1;
            return builder.newCharReader();
        }());
        Json::Value root;
        std::string errors;
        // An empty view may have a null data pointer, so the reader gets an empty literal instead.
        const char* begin = text.empty() ? "" : text.data();
        if (!reader->parse(begin, begin + text.size(), &root, &errors))
            return std::nullopt;
        return root;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const Json::Value* FindMember(const Json::Value& value, std::string_view key)
{
    // Anything other than an object gives nullptr, and so does a missing key; the key is passed as
    // a range, so it need not end in NUL.
    if (!value.isObject())
        return nullptr;
    return value.find(key.data(), key.data() + key.size());
}

} // namespace melno::json
