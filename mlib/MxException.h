#pragma once
// The exceptions mlib throws (MxBaseException, from its index operators) and MxException, which
// adds a call stack and a location, owns the process-wide table of error texts and prints itself.
// Nothing outside mlib throws them; no exception crosses a deliverable's boundary.
#include "mlib/MxExport.h"
#include "mlib/MxMap.h"
#include "mlib/MxObject.h"
#include "mlib/MxString.h"

namespace mlib {

class MLIB_API MxBaseException : public MxObject {
public:
    // Level names: 0 "Info", 1 "Warnning", 2 "Serious", 3 "Fatal", other "Unknown".
    MxBaseException(int code, int level, const char16_t* description);
    MxBaseException(const MxBaseException& other);
    MxBaseException& operator=(const MxBaseException& other);
    ~MxBaseException() override;

    virtual void SetCode(int code) { m_code = code; }
    virtual void SetLevel(int level) { m_level = level; }
    // A stored code of 0 is first replaced by the calling thread's last error (errno).
    virtual int GetCode();
    virtual int GetLevel() const { return m_level; }
    const char16_t* GetDescription() const { return m_description; }

protected:
    friend class MxException;

    int m_code = 0;
    int m_level = 0;
    char16_t* m_description = nullptr;
};

class MLIB_API MxException : public MxBaseException {
public:
    // Exceptions made without a level have level 0.
    MxException();
    explicit MxException(int code);
    MxException(int code, int level, const String& callStack, const String& location);
    MxException(const MxException& other);
    MxException& operator=(const MxException& other);
    ~MxException() override;

    // The process-wide table of error texts, built on first use.
    static SyncMap<int, String>& GetExceptionMap();
    // Adds the entry unless the code is present; true when it was already there.
    virtual bool AddExceptionInfo(int code, const String& text);
    virtual void RemoveExceptionInfo(int code);
    // The table's text for the code, else the system's text for it as an errno value.
    virtual String GetExceptionInfo(int code);
    // The table's text for this exception's code, else "unknown exception".
    virtual String GetExceptionInfo();
    static String FormatErrorCodeToMessage(int code);
    static int GetLastError();

    String PrintToString() const override;
    // The short form of any mlib exception; NULL gives a null String.
    static String PrintToString(const MxBaseException* exception);

    const String& GetCallStack() const { return m_callStack; }
    const String& GetLocation() const { return m_location; }

private:
    // Refills the table with the default entries whenever it is found empty.
    void init() const;

    String m_callStack;
    String m_location;
};

}  // namespace mlib
