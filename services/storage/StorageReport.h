#pragma once
// How the storage code tells the user about a failure it cannot handle: every report is written to
// the log and then handed to the reporter, which the window kit's message-box service will serve on
// the UI thread. Until a reporter is set, reports are only logged.
#include <functional>
#include <string>

// Called on the thread that reports (the UI thread, a capture thread, the XMPP receive thread or an
// upload worker): the reporter must marshal to the UI thread itself and must not block on it.
using StorageReporter = std::function<void(const std::string& text)>;

// Replaces the reporter; an empty function restores logging only.
void SetStorageReporter(StorageReporter reporter);

// Logs the text (with the report site, when there is one, to find the caller) and hands the text to
// the reporter. Never throws.
void ReportStorageError(const std::string& text, int site = 0);

// Log lines of the storage code that the user is not shown.
void LogStorageInfo(const std::string& text);
void LogStorageError(const std::string& text);
