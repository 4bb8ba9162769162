/*
 * Keeps one process-wide logger whose state, open file, pending UTF-16 text, level and shared
 * block sit in a single never-freed object guarded by its mutex. Start-up runs OpenLocked under
 * that lock: it opens one of three rotating files, reads the level and maximum length from the ini
 * file in the folder, then publishes the level into a named shared block. Every public writer
 * takes the lock; AppendLineLocked builds the timestamped line and FlushLogBufferLocked writes and
 * flushes it at once, so no text stays pending between calls. Helpers named Locked expect the
 * caller to hold the lock, and a write failure or missing folder sets kLogOff, after which lines
 * are dropped.
 */
#include "runtime/Log.h"

#include "platform/Ini.h"
#include "platform/PrivateFile.h"
#include "platform/ProgramFolder.h"
#include "platform/SharedMemory.h"
#include "platform/TextConvert.h"
#include "platform/VisibleFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kSwitchLength = 5242880; // fixed: the configured maximum changes nothing
// Bytes of the shared block; an existing block's old text is read only within this bound.
constexpr std::size_t kShareSize = 1024;
constexpr const char* kShareName = "SuperLogShareMem";

struct Logger {
    std::mutex lock;
    // One of the LogState values. Only kLogOpen lets text be written.
    int state = kLogNotOpened;
    std::FILE* file = nullptr;
    // Counts file opens since OpenLocked; its value mod 3 picks the name and reaching 3 switches
    // to truncation.
    int nameCounter = 0;
    std::u16string pending;
    std::u16string timestamp;
    int level = 1;
    // Set from the ini file and returned by GetLogMaxFileLength; rotation compares against
    // kSwitchLength instead.
    std::int64_t maxFileLength = kSwitchLength;
    // Null until PublishLogLevelLocked opens it; CloseLogLocked resets it.
    std::unique_ptr<platform::SharedMemory> share;
    std::string folder;
    std::string executablePath;
};

// Never destroyed: writers that run after CloseLog (exit destructors, late workers) still find it.
Logger& TheLogger()
{
    static Logger* s_logger = new Logger();
    return *s_logger;
}

std::u16string TimestampUnits()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    // The format yields 10 + 1 + 8 + 1 = 20 ASCII bytes, which fit the 32-byte buffer; each byte
    // is widened to one UTF-16 unit.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
    return std::u16string(text, text + length);
}

// With the lock held. Writes the pending text as UTF-16LE and flushes; a failure turns logging off.
void FlushLogBufferLocked(Logger& logger)
{
    if (logger.pending.empty())
        return;
    if (!logger.file || logger.state != kLogOpen) {
        logger.pending.clear();
        return;
    }
    std::string bytes;
    bytes.reserve(logger.pending.size() * 2);
    // Low byte first: the unit 0x0041 becomes 41 00, matching the FF FE mark at the start of the
    // file.
    for (char16_t unit : logger.pending) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    // Cleared before writing, so text from a failed write is not retried with the next line.
    logger.pending.clear();
    if (std::fwrite(bytes.data(), 1, bytes.size(), logger.file) != bytes.size()
        || std::fflush(logger.file) != 0)
        logger.state = kLogOff;
}

// With the lock held: appends one line and flushes it.
void AppendLineLocked(Logger& logger, std::string_view prefix, std::string_view text)
{
    // Empty text or a state other than open adds nothing, but the flush still runs and discards
    // any leftover pending text.
    if (!text.empty() && logger.state == kLogOpen) {
        logger.timestamp = TimestampUnits();
        logger.pending += logger.timestamp;
        logger.pending += platform::Utf8ToUtf16(prefix);
        logger.pending += platform::Utf8ToUtf16(text);
        logger.pending += u"\r\n";
    }
    FlushLogBufferLocked(logger);
}

std::int64_t FileLength(std::FILE* file)
{
    struct stat info {};
    // If fstat fails the length reads as 0, which makes the file look empty and small.
    return ::fstat(::fileno(file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

// Opens the family name at (counter mod 3) and advances the counter; the open that follows the
// third name truncates. An empty file receives FF FE.
bool OpenNextName(Logger& logger, const char* family)
{
    // Trace: counters 0, 1 and 2 append to names 1, 2 and 3; counter 3 maps back to name 1 and
    // truncates it.
    const int position = logger.nameCounter % 3;
    const bool truncate = logger.nameCounter >= 3;
    ++logger.nameCounter;
    const std::string path = logger.folder + family + std::to_string(position + 1) + ".txt";
    // The log tells what the user did: it is theirs alone (0600), an older file included.
    const int fd = platform::OpenPrivateFile(path, O_WRONLY | O_CREAT | (truncate ? O_TRUNC : O_APPEND));
    if (fd < 0)
        return false;
    logger.file = ::fdopen(fd, truncate ? "wb" : "ab");
    if (!logger.file) {
        ::close(fd);
        return false;
    }
    // An appended file that already has content gets no second mark; a new or truncated one is
    // empty and gets it.
    if (FileLength(logger.file) == 0) {
        std::fwrite("\xFF\xFE", 1, 2, logger.file);
        std::fflush(logger.file);
    }
    return true;
}

void OpenLogFileLocked(Logger& logger)
{
    // File names are built by plain concatenation (folder + family + n + ".txt"), so the folder
    // must end in a separator for names to land inside it.
    if (logger.folder.empty() || logger.folder.find('/') == std::string::npos) {
        logger.state = kLogOff;
        return;
    }
    const std::string& path = logger.executablePath;
    // The family is "logup" only when the path contains the first executable name and not the
    // second.
    const bool updater = path.find("VeskUpdate.exe") != std::string::npos
        && path.find("VeskClient.exe") == std::string::npos;
    const char* family = updater ? "logup" : "log";
    if (!OpenNextName(logger, family)) {
        logger.state = kLogOff;
        return;
    }
    // All three over the limit: name 1, then names 2 and 3 on attempts 0 and 1, then attempt 2
    // reopens name 1 with truncation and the loop ends. A file exactly at the limit is kept.
    for (int attempt = 0; attempt < 3 && FileLength(logger.file) > kSwitchLength; ++attempt) {
        std::fclose(logger.file);
        logger.file = nullptr;
        if (!OpenNextName(logger, family)) {
            logger.state = kLogOff;
            return;
        }
    }
    std::fseek(logger.file, 0, SEEK_END);
    logger.state = kLogOpen;
}

void ReadLogConfigLocked(Logger& logger)
{
    if (logger.folder.empty()) {
        AppendLineLocked(logger, "Error! ", "GetModuleFileName失败。");
        return;
    }
    const std::string ini = logger.folder + "SuperLog.ini";
    // Runs after the file is opened, so rejected values are reported in the log itself. Accepted
    // levels are 0 to 2; anything else falls back to 1.
    logger.level = platform::GetPrivateProfileInt("SuperLog", "LogLevel", 1, ini);
    if (logger.level < 0 || logger.level > 2) {
        AppendLineLocked(logger, "Error! ", "日志级别配置非法。");
        logger.level = 1;
    }
    const int length = platform::GetPrivateProfileInt("SuperLog", "MaxLogFileLen", static_cast<int>(kSwitchLength), ini);
    logger.maxFileLength = length;
    // Accepted range 30721 to 1073741824, so 30720 is rejected and 30721 kept.
    if (length < 30721 || length > 1073741824) {
        AppendLineLocked(logger, "Error! ", "最大文件长度配置非法。");
        logger.maxFileLength = kSwitchLength;
    }
}

void PublishLogLevelLocked(Logger& logger)
{
    // The block is opened once per open cycle. If it already existed, its old text is written to
    // the log before being overwritten.
    if (!logger.share) {
        logger.share = platform::SharedMemory::OpenScoped(logger.folder, kShareName, kShareSize,
                                                          platform::SharedMemory::Mode::OpenOrCreate);
        if (!logger.share) {
            AppendLineLocked(logger, "Error! ", "创建共享内存失败。");
            return;
        }
        if (logger.share->Existed()) {
            // Read with a bound: at most the block's 1,024 bytes, up to the first zero unit.
            const auto* bytes = static_cast<const unsigned char*>(logger.share->Data());
            std::u16string old;
            // i runs 0, 2, …, 1022, so at most 512 units are read even when no zero unit appears.
            for (std::size_t i = 0; i + 1 < kShareSize; i += 2) {
                const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
                if (unit == 0)
                    break;
                old.push_back(unit);
            }
            AppendLineLocked(logger, "", platform::Utf16ToUtf8(old));
        }
    }
    auto* bytes = static_cast<unsigned char*>(logger.share->Data());
    // The level as an ASCII digit followed by three zero bytes, so level 1 gives '1' 0 0 0; the
    // rest of the block keeps its bytes.
    bytes[0] = static_cast<unsigned char>('0' + logger.level);
    bytes[1] = 0;
    bytes[2] = 0;
    bytes[3] = 0;
}

void CloseLogLocked(Logger& logger)
{
    // The state changes first, so any writer that later takes the lock sees a non-open state and
    // drops its line.
    logger.state = kLogClosed;
    logger.pending.clear();
    if (logger.file) {
        std::fclose(logger.file);
        logger.file = nullptr;
    }
    logger.share.reset();
}

void OpenLocked(Logger& logger, const std::string& folder, const std::string& executablePath)
{
    if (logger.file || logger.share)
        CloseLogLocked(logger);
    // Resets every per-open value, so a reopen does not inherit the counter, level or maximum from
    // an earlier open.
    logger.state = kLogNotOpened;
    logger.nameCounter = 0;
    logger.level = 1;
    logger.maxFileLength = kSwitchLength;
    logger.folder = folder;
    logger.executablePath = executablePath;
    // The order matters: the file must be open before the configuration and shared-block steps can
    // report into it.
    OpenLogFileLocked(logger);
    ReadLogConfigLocked(logger);
    PublishLogLevelLocked(logger);
}

// std::atexit needs a plain function taking no arguments.
void CloseLogAtExit() { CloseLog(); }

} // namespace

bool OpenLog()
{
    static std::once_flag s_once;
    bool opened = false;
    // Only the first call runs this body. Later calls leave opened false and return from the
    // current state instead.
    std::call_once(s_once, [&] {
        Logger& logger = TheLogger();
        {
            std::lock_guard<std::mutex> guard(logger.lock);
            OpenLocked(logger, platform::GetProgramFolder(), platform::GetExecutablePath());
            opened = logger.state == kLogOpen;
        }
        // Registered only on that first call, so exactly one close runs at exit.
        std::atexit(CloseLogAtExit);
    });
    return opened || GetLogState() == kLogOpen;
}

bool OpenLogIn(const std::string& folder, const std::string& executablePath)
{
    Logger& logger = TheLogger();
    std::lock_guard<std::mutex> guard(logger.lock);
    OpenLocked(logger, folder, executablePath);
    return logger.state == kLogOpen;
}

void CloseLog()
{
    Logger& logger = TheLogger();
    std::lock_guard<std::mutex> guard(logger.lock);
    CloseLogLocked(logger);
}

int GetLogState()
{
    Logger& logger = TheLogger();
    std::lock_guard<std::mutex> guard(logger.lock);
    return logger.state;
}

int GetLogLevel()
{
    Logger& logger = TheLogger();
    std::lock_guard<std::mutex> guard(logger.lock);
    return logger.level;
}

std::int64_t GetLogMaxFileLength()
{
    Logger& logger = TheLogger();
    std::lock_guard<std::mutex> guard(logger.lock);
    return logger.maxFileLength;
}

int WriteLogLine(const char* text, int level)
{
    // A null check before the lock, so a null text costs no locking.
    if (!text)
        return -1;
    Logger& logger = TheLogger();
    std::lock_guard<std::mutex> guard(logger.lock);
    AppendLineLocked(logger, level == 2 ? "Error! " : "", text);
    return 0;
}

int WriteNamedLogLine(std::string_view name, std::string_view text)
{
    Logger& logger = TheLogger();
    std::lock_guard<std::mutex> guard(logger.lock);
    if (text.empty() || logger.state != kLogOpen) {
        FlushLogBufferLocked(logger);
        return 0;
    }
    std::string prefix(name);
    prefix += ": ";
    AppendLineLocked(logger, prefix, text);
    return 0;
}

int WriteLogText(std::string_view text)
{
    Logger& logger = TheLogger();
    std::lock_guard<std::mutex> guard(logger.lock);
    AppendLineLocked(logger, "", text);
    return 0;
}

std::string FormatLogTimestamp()
{
    // The time is computed outside the lock, then stored under it. Narrowing each unit back to
    // char is exact because every unit is ASCII.
    const std::u16string units = TimestampUnits();
    Logger& logger = TheLogger();
    std::lock_guard<std::mutex> guard(logger.lock);
    logger.timestamp = units;
    return std::string(units.begin(), units.end());
}

void LogPrintf(LogSeverity severity, const char* tag, const char* format, ...)
{
    // The state is checked again under the lock by the writer, so a close in between only makes
    // that writer drop its line.
    if (GetLogState() != kLogOpen)
        return; // nothing would be written: skip the formatting
    va_list args;
    va_start(args, format);
    // The format is ours; its arguments may be a peer's, a page's or a file's: visible controls.
    const std::string text = platform::FormatVisibleV(format, args);
    va_end(args);
    const std::string name = tag ? tag : "";
    switch (severity) {
    case LogSeverity::Info:
        WriteNamedLogLine(name, text);
        break;
    case LogSeverity::Warning:
        WriteNamedLogLine(name, "warning: " + text);
        break;
    case LogSeverity::Error:
        // Level 2 adds "Error! " before the tag, giving "Error! tag: text", or "Error! text" when
        // there is no tag.
        WriteLogLine((name.empty() ? text : name + ": " + text).c_str(), 2);
        break;
    }
}
