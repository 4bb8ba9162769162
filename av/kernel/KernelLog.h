#pragma once
// The kernel's log: its own lines and FFmpeg's, with every address's query string removed (lesson
// addresses may carry access tokens), forwarded to the registered log callback.
#include <string>
#include <string_view>

namespace melno::kernel {

// Levels handed to the log callback: 0 error, 1 warning, 2 information, 3 detail.
enum class LogLevel { Error = 0, Warning = 1, Info = 2, Detail = 3 };

// Removes "?..." and "#..." from every http, https or crypto address in the text.
std::string StripQueries(std::string_view text);

void KernelLog(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Routes FFmpeg's own log lines through KernelLog; idempotent.
void InstallFfmpegLog();

}  // namespace melno::kernel
