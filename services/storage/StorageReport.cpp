/*
 * Writes storage log lines under the "storage" tag and passes failures meant for the user to a
 * replaceable reporter kept behind a mutex. ReportStorageError copies the reporter under the lock
 * and calls the copy after releasing it. A slow reporter, or one that calls SetStorageReporter,
 * therefore neither holds nor deadlocks on the lock. Exceptions from logging or from the reporter
 * are caught and logged.
 */
#include "services/storage/StorageReport.h"

#include "runtime/Log.h"

#include <exception>
#include <mutex>

namespace {

std::mutex s_reporterLock;
StorageReporter s_reporter;

const char* const kTagStorage = "storage";

enum class Level { Info, Error };

void WriteStorageLogLine(Level level, const std::string& text)
{
    if (level == Level::Error)
        LOG_ERROR(kTagStorage, "%s", text.c_str());
    else
        LOG_INFO(kTagStorage, "%s", text.c_str());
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
        // The site number goes to the log only; the reporter gets the bare text.
        WriteStorageLogLine(Level::Error, site != 0 ? text + " (site " + std::to_string(site) + ")" : text);
        StorageReporter reporter;
        {
            std::lock_guard guard(s_reporterLock);
            reporter = s_reporter;
        }
        if (reporter)
            reporter(text);
    } catch (const std::exception& e) {
        WriteStorageLogLine(Level::Error, std::string("reporter failed: ") + e.what());
    } catch (...) {
        WriteStorageLogLine(Level::Error, "reporter failed");
    }
}

void LogStorageInfo(const std::string& text)
{
    WriteStorageLogLine(Level::Info, text);
}

void LogStorageError(const std::string& text)
{
    WriteStorageLogLine(Level::Error, text);
}
