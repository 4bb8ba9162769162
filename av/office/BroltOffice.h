#pragma once
// The office automation layer the courseware display drives: an abstract office program and the
// error its calls raise.
#include <stdexcept>
#include <string>

// Raised by an office call that failed inside the office program (it could not be started, it ran
// past its bound, it left no readable result).
class COleException : public std::runtime_error {
public:
    explicit COleException(const std::string& what) : std::runtime_error(what) {}
};

// An office program reached through automation. One thread uses an object.
class BroltOffice {
public:
    virtual ~BroltOffice() = default;

    // True when the office program is there to be used.
    virtual bool CreateApplication() = 0;
    // Opens a document; true when it was opened.
    virtual bool OpenDocument(const std::wstring& path) = 0;
    virtual void CloseDocument() = 0;
    virtual void Quit() = 0;
    virtual void SetVisible(bool) {}
    // Saves the open document in another format (see the kinds of the implementation).
    virtual void SaveAs(const std::wstring& /*path*/, int /*kind*/) {}
    // The pages the last SaveAs left out for a conversion's page or time bound; 0 when none.
    virtual int PagesLeftOut() const { return 0; }

    bool m_applicationStarted = false;
};
