#include "services/storage/StorageReport.h"

#include <cstdio>
#include <exception>
#include <mutex>

namespace {

std::mutex s_reporterLock;
StorageReporter s_reporter;

// FIXME: write through the runtime logger (WriteLogLine) once it is available; until then the
// lines go to standard error with the module tag.
void WriteStorageLogLine(const char* level, const std::string& text)
{
    std::fprintf(stderr, "storage: %s%s\n", level, text.c_str());
}

} // namespace

void SetStorageReporter(StorageReporter reporter)
{
    std::lock_guard guard(s_reporterLock);
    s_reporter = std::move(reporter);
}

void ReportStorageError(const std::string& text, int site)
{
    try {
        WriteStorageLogLine("Error! ", site != 0 ? text + " (site " + std::to_string(site) + ")" : text);
        StorageReporter reporter;
        {
            std::lock_guard guard(s_reporterLock);
            reporter = s_reporter;
        }
        if (reporter)
            reporter(text);
    } catch (const std::exception& e) {
        WriteStorageLogLine("Error! ", std::string("reporter failed: ") + e.what());
    } catch (...) {
        WriteStorageLogLine("Error! ", "reporter failed");
    }
}

void LogStorageInfo(const std::string& text)
{
    WriteStorageLogLine("", text);
}

void LogStorageError(const std::string& text)
{
    WriteStorageLogLine("Error! ", text);
}
