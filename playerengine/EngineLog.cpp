/*
 * Writes the engine's log lines to a sink's bound IPLLogger and, for levels 2 and below, appends
 * them to a size-capped file in the program folder. A sink is set up with BindLogger.
 * WriteEngineLogV reads the sink's switch under its mutex, then formats the message with control
 * characters made visible and cuts it to kLogMessageMax bytes on a character boundary. It adds the
 * time stamp only when a logger is bound, calls that logger under the mutex, and writes the file
 * after releasing it.
 */
#include "playerengine/EngineLog.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "platform/PrivateFile.h"
#include "platform/VisibleFormat.h"
#include "playerengine/ProgramFolder.h"

namespace melno::player {

LogSink& EngineSink() {
  static auto* sink = new LogSink;  // written from kernel threads until the process ends
  return *sink;
}

LogSink& RendererSink() {
  static auto* sink = new LogSink;
  return *sink;
}

// Binding nullptr with false turns the sink off: later writes return before formatting anything.
void BindLogger(LogSink& sink, IPLLogger* logger, bool fileLogging) {
  std::lock_guard lock(sink.mutex);
  sink.logger = logger;
  sink.fileLogging = fileLogging;
}

std::filesystem::path EngineLogPath() { return ProgramFolder() / kEngineLogFile; }

// tm_year counts from 1900 and tm_mon from 0, hence the additions; plain %d gives no zero padding,
// so a minute of 5 prints as 5, not 05.
std::string LogStampPart(const std::tm& local, int level) {
  char text[96];
  std::snprintf(text, sizeof text, " [%d-%d-%d %d:%d:%d] [%d]\n", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, level);
  return text;
}

namespace {

void AppendToFile(const std::string& line) {
  const auto path = EngineLogPath();
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // A file past kEngineLogMaxBytes is deleted, so the open below creates it empty and this line
  // starts it afresh; a failed size query, as when there is no file yet, leaves things as they
  // are.
  if (!error && size > kEngineLogMaxBytes) std::filesystem::remove(path, error);
  // The user's alone (0600), an older file included.
  const int fd = platform::OpenPrivateFile(path.string(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY);
  if (fd < 0) return;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; an error or
  // a zero count gives up on the rest of the line.
  for (std::size_t written = 0; written < line.size();) {
    const ssize_t count = ::write(fd, line.data() + written, line.size() - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  ::close(fd);
}

}  // namespace

void WriteEngineLogV(LogSink& sink, int level, const char* tag, const char* format, va_list args) {
  bool toFile;
  {
    std::lock_guard lock(sink.mutex);
    // With nothing bound and file logging off, it returns before the arguments are formatted.
    if (!sink.logger && !sink.fileLogging) return;
    toFile = sink.fileLogging;
  }
  // Arguments may carry a stream's or a file's words: their control characters are made visible.
  std::string message = platform::FormatVisibleV(format, args);
  // Cut to kLogMessageMax bytes, backing off while the byte at the cut is a UTF-8 continuation
  // byte. For 2,046 'm's followed by one three-byte character, bytes 2046 to 2048 hold that
  // character and byte 2047 is a continuation, so the cut moves to 2046 and the whole character is
  // dropped.
  if (message.size() > kLogMessageMax) {
    std::size_t cut = kLogMessageMax;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    message.resize(cut);
  }
  // The file gets this line as it stands; only a logger-bound sink adds the stamp and its "\n", so
  // with no logger the file holds lines with no stamp or line end between them.
  std::string line = std::string("[") + tag + "][" + message + "]";
  {
    // The sink's mutex is recursive, so a logger that writes to the same sink from inside
    // OnEngineLog can lock it again on this thread without deadlock.
    std::lock_guard lock(sink.mutex);
    if (sink.logger) {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      // localtime_r fills a tm owned by this call, so threads writing at once do not share the C
      // library's static result.
      localtime_r(&now, &local);
      line += LogStampPart(local, level);
      sink.logger->OnEngineLog(line.c_str());
    }
  }
  // The file write runs after the lock is released and uses the switch read at the start, so a
  // BindLogger in between does not keep this line from the file.
  if (toFile && level <= 2) AppendToFile(line);
}

void WriteEngineLog(LogSink& sink, int level, const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteEngineLogV(sink, level, tag, format, args);
  va_end(args);
}

}  // namespace melno::player
