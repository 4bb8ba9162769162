#pragma once
// The process-wide log beside the program ("log1.txt".."log3.txt", UTF-16LE, FF FE
// only in an empty file). Every line is written and flushed under one lock before the call returns:
//   "<YYYY-mm-dd HH:MM:SS> " [name ": " | "Error! "] text "\r\n"
// Text arguments are UTF-8; the file holds UTF-16 code units.
//
// Nothing opens the log by itself: the program calls OpenLog() at start-up (a test binary that
// never calls it writes nothing). Before OpenLog and after CloseLog every writer returns normally
// and writes nothing; the logger's lock is never destroyed, so late writers (pool workers, exit
// destructors) are safe.
#include <cstdint>
#include <string>
#include <string_view>

// Logger states.
enum LogState : int { kLogNotOpened = 0, kLogOpen = 1, kLogClosed = 2, kLogOff = 4 };

// The start-up steps in order: OpenLogFile, ReadLogConfig, PublishLogLevel, and CloseLog registered
// to run at exit. Uses the program folder and the executable's path. Calls after the first are
// ignored. True when a log file is open.
bool OpenLog();
// The same steps for an explicit folder (with a trailing "/") and executable path; a seam for
// tests. Replaces a log opened earlier (which is closed first). Does not register anything at exit.
bool OpenLogIn(const std::string& folder, const std::string& executablePath);
// The exit step: state 2, the file closed, the shared block unmapped. Later writers write nothing.
void CloseLog();
int GetLogState();
// Log level and maximum file length read from "SuperLog.ini" (checked; they change nothing else).
int GetLogLevel();
std::int64_t GetLogMaxFileLength();

// Null text: -1 without taking the lock. Else a non-empty text becomes one line, with "Error! "
// before it when level is 2; returns 0.
int WriteLogLine(const char* text, int level);
// A non-empty text becomes the line "<time> name: text". Returns 0.
int WriteNamedLogLine(std::string_view name, std::string_view text);
// A non-empty text becomes the line "<time> text". Returns 0.
int WriteLogText(std::string_view text);
// The current local time as "%Y-%m-%d %H:%M:%S " (with the trailing blank).
std::string FormatLogTimestamp();

// The writers above write their text as given, line breaks included: text from outside the program
// (a peer's stanza, a page, a file or folder name, a server's answer) goes in through
// platform::VisibleText, or as an argument of the LOG_* macros.
//
// printf-style helpers behind the LOG_* macros, one tag per module.
// Info: "<time> tag: text"; warning: "<time> tag: warning: text"; error: "<time> Error! tag: text".
// The format keeps its bytes; %s and %c arguments are written with their control characters made
// visible (platform::FormatVisibleV), so one call writes one line unless its format says otherwise.
enum class LogSeverity { Info, Warning, Error };
void LogPrintf(LogSeverity severity, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define LOG_INFO(tag, ...) ::LogPrintf(::LogSeverity::Info, (tag), __VA_ARGS__)
#define LOG_WARN(tag, ...) ::LogPrintf(::LogSeverity::Warning, (tag), __VA_ARGS__)
#define LOG_ERROR(tag, ...) ::LogPrintf(::LogSeverity::Error, (tag), __VA_ARGS__)
