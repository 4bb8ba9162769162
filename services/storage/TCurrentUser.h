#pragma once
// The process-wide record of what the web pages hand over outside a live room: the recording the page
// asked for and the current web login. UI thread only; no lock.
#include <string>

// The current web login. The password stays in memory only; it is never logged.
class TLoginInfo {
public:
    std::string GetUserName() const { return m_userName; }
    std::string GetPassword() const { return m_password; }
    std::string GetSecondText() const { return m_secondText; }

    void SetUserName(std::string userName) { m_userName = std::move(userName); }
    void SetPassword(std::string password) { m_password = std::move(password); }
    void SetSecondText(std::string text) { m_secondText = std::move(text); }

private:
    std::string m_userName;
    std::string m_secondText;
    std::string m_password;
};

class TCurrentUser {
public:
    static TCurrentUser& Instance();

    // The recording the page asked for; a non-empty name means the lesson is to be recorded.
    std::string RecordName() const { return m_recordName; }
    // The text the page wants back with the recording.
    std::string RecordCallbackArg() const { return m_recordCallbackArg; }

    void SetRecordName(std::string name) { m_recordName = std::move(name); }
    void SetRecordCallbackArg(std::string text) { m_recordCallbackArg = std::move(text); }

    TLoginInfo& LoginInfo() { return m_loginInfo; }
    const TLoginInfo& LoginInfo() const { return m_loginInfo; }

private:
    std::string m_recordName;
    std::string m_recordCallbackArg;
    TLoginInfo m_loginInfo;
};
