/*
 * Builds mlib's exception objects and the shared table that maps error codes to texts.
 * MxBaseException owns a heap copy of its description, so copying and assignment each make their
 * own copy, and the destructor frees it. MxException adds a call stack and a location. Each of its
 * table methods first calls init, which fills the function-local table with nine default codes, 0
 * to -8, whenever the table is empty; the method then works under the table's lock. A code missing
 * from the table falls back to the system's errno text, and both printed forms place their text
 * between two rules of dashes.
 */
#include "mlib/MxException.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "mlib/MxFunctions.h"
#include "mlib/MxUtf.h"

namespace mlib {
namespace {

// Maps 0 to 3 to their names; any other value, negative ones included, gives Unknown, as the
// short-form test with level 7 shows.
const char16_t* LevelName(int level) {
    switch (level) {
    case 0: return u"Info";
    case 1: return u"Warnning";
    case 2: return u"Serious";
    case 3: return u"Fatal";
    default: return u"Unknown";
    }
}

// The copy comes from calloc, so it must be released with free, as the destructor and assignment
// do. A null text stays null rather than becoming empty, and the zeroed n+1 characters leave the
// terminator in place after memcpy copies n.
char16_t* CopyDescription(const char16_t* text) {
    if (!text) return nullptr;
    const std::size_t n = utf::Length(text);
    auto* copy = static_cast<char16_t*>(std::calloc(n + 1, sizeof(char16_t)));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, text, n * sizeof(char16_t));
    return copy;
}

constexpr std::u16string_view kRule =
    u"--------------------------------------------------------------------------";

// The printed forms keep at most 511 characters in a 513-character buffer.
String Bounded(const std::u16string& text) {
    String result;
    // StrCpyT clears all 512 characters and copies at most 511, so a 600-character text comes back
    // 511 long. AllocBuffer also makes the result non-null even for an empty text, which is how an
    // unknown errno gives an empty but non-null String.
    StrCpyT(result.AllocBuffer(512), text.c_str(), 512);
    return result;
}

}  // namespace

MxBaseException::MxBaseException(int code, int level, const char16_t* description)
    : m_code(code), m_level(level), m_description(CopyDescription(description)) {}

MxBaseException::MxBaseException(const MxBaseException& other)
    : MxObject(other), m_code(other.m_code), m_level(other.m_level),
      m_description(CopyDescription(other.m_description)) {}

MxBaseException& MxBaseException::operator=(const MxBaseException& other) {
    if (this != &other) {
        // The new copy is made before the old description is freed, so a failed allocation
        // (bad_alloc) leaves this object unchanged.
        char16_t* description = CopyDescription(other.m_description);
        std::free(m_description);
        m_description = description;
        m_code = other.m_code;
        m_level = other.m_level;
    }
    return *this;
}

MxBaseException::~MxBaseException() { std::free(m_description); }

// Once a non-zero errno has been taken, the code keeps it and later calls ignore errno. If errno
// was also 0, the code stays 0 and the next call reads errno again.
int MxBaseException::GetCode() {
    if (m_code == 0) m_code = errno;
    return m_code;
}

MxException::MxException() : MxBaseException(0, 0, nullptr) {}

MxException::MxException(int code) : MxBaseException(code, 0, nullptr) {}

MxException::MxException(int code, int level, const String& callStack, const String& location)
    : MxBaseException(code, level, nullptr), m_callStack(callStack), m_location(location) {}

MxException::MxException(const MxException& other)
    : MxBaseException(other), m_callStack(other.m_callStack), m_location(other.m_location) {}

MxException& MxException::operator=(const MxException& other) {
    if (this != &other) {
        MxBaseException::operator=(other);
        m_callStack = other.m_callStack;
        m_location = other.m_location;
        // Releasing the buffer when the source's String is null makes this one null as well, the
        // same way Close nulls a file's path, so IsNull here matches the source.
        if (other.m_callStack.IsNull()) m_callStack.ReleaseBuffer();
        if (other.m_location.IsNull()) m_location.ReleaseBuffer();
    }
    return *this;
}

MxException::~MxException() = default;

SyncMap<int, String>& MxException::GetExceptionMap() {
    static SyncMap<int, String> table;  // built once, even when threads arrive together
    return table;
}

void MxException::init() const {
    static const struct {
        int code;
        const char* text;
    } kDefaults[] = {
        {0, "no error"},
        {-1, "unknown exception"},
        {-2, "the current pointer is null"},
        {-3, "the current pointer is invalid"},
        {-4, "the current index is out of range of an array"},
        {-5, "can not found the specific key"},
        {-6, "the value is too less"},
        {-7, "the specific port has been used"},
        {-8, "the called method has not been found"},
    };
    SyncMap<int, String>& table = GetExceptionMap();
    MxAutoLock hold(table.GetLock());
    // The emptiness test and the refill happen under one hold of the lock, so threads arriving
    // together fill the table once. A refill happens only when every entry is gone: removing the
    // nine defaults while an added code remains leaves the defaults missing.
    if (!table.IsEmpty()) return;
    for (const auto& entry : kDefaults) table.Insert(entry.code, String(entry.text));
}

bool MxException::AddExceptionInfo(int code, const String& text) {
    // init takes and releases the lock before this method takes it again, so the two holds never
    // nest.
    init();
    SyncMap<int, String>& table = GetExceptionMap();
    MxAutoLock hold(table.GetLock());  // the test and the add are one step
    // An existing code keeps its text; adding -4 with new text returns true, and -4 still reads as
    // its default.
    if (table.Contains(code)) return true;
    table.Insert(code, text);
    return false;
}

void MxException::RemoveExceptionInfo(int code) {
    init();
    GetExceptionMap().Remove(code);
}

String MxException::GetExceptionInfo(int code) {
    init();
    SyncMap<int, String>& table = GetExceptionMap();
    {
        MxAutoLock hold(table.GetLock());
        if (const String* text = table.Lookup(code)) return *text;
    }
    // The lock is released before the system is asked, so the table is not held during that call.
    // An unlisted code such as 2 gets the system's text, and a number the system does not know
    // gets an empty String.
    return FormatErrorCodeToMessage(code);
}

String MxException::GetExceptionInfo() {
    init();
    SyncMap<int, String>& table = GetExceptionMap();
    MxAutoLock hold(table.GetLock());
    // Uses m_code directly rather than GetCode, so a code of 0 is looked up as 0 without reading
    // errno, and there is no fallback to the system.
    if (const String* text = table.Lookup(m_code)) return *text;
    return String("unknown exception");
}

// The system's text for an errno value; an empty String (holding its buffer) when the system has
// none.
String MxException::FormatErrorCodeToMessage(int code) {
    char buffer[512];
    // Uses the form of strerror_r that returns a pointer to the text, which may point into buffer
    // or elsewhere; only that pointer is read.
    const char* message = strerror_r(code, buffer, sizeof buffer);
    std::string text = message ? message : "";
    // The system answers numbers it does not know with a text starting "Unknown error"; that text
    // is cleared so callers get an empty String instead.
    if (text.rfind("Unknown error", 0) == 0) text.clear();
    return Bounded(utf::ToUtf16(text));
}

int MxException::GetLastError() { return errno; }

String MxException::PrintToString() const {
    MxException& self = const_cast<MxException&>(*this);  // the table lookup refills it if needed
    // Goes through the table-or-system lookup, so a code with no table entry prints the system's
    // text.
    const String description = self.GetExceptionInfo(m_code);
    String text;
    std::u16string format(kRule);
    format += u"\r\nmlib exception { <Code: %d> <Level: %s> <Description: %s> <Call Stack: %s> "
              u"<Location: \"%s\"> }\r\n";
    format += kRule;
    // A default-made call stack and location print as <Call Stack: > and <Location: "">, as the
    // long-form test for code -1 shows.
    text.Format(format.c_str(), m_code, LevelName(m_level), description.toString(),
                m_callStack.toString(), m_location.toString());
    return text;
}

String MxException::PrintToString(const MxBaseException* exception) {
    if (!exception) return String();
    std::u16string text(kRule);
    text += u"\r\nmlib exception: { Code: ";
    // Reads m_code through the friend declaration rather than GetCode, so a stored 0 prints as 0
    // and errno is left unread.
    text += utf::ToUtf16(std::to_string(exception->m_code));
    text += u"; Level: ";
    text += LevelName(exception->GetLevel());
    text += u"; Description: ";
    text += exception->GetDescription() ? exception->GetDescription() : u"(null)";
    text += u" }\r\n";
    text += kRule;
    // The whole text, rules included, is cut to 511 characters.
    return Bounded(text);
}

}  // namespace mlib
