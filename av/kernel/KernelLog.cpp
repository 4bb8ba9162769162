/*
 * Formats the kernel's own log lines and FFmpeg's, removes query strings and fragments from the
 * addresses in them, and forwards each line to the registered log callback with the "kernel: "
 * prefix. StripQueries tests each position for a known scheme, then copies the address up to its
 * end, leaving out everything from the first '?' or '#' inside it. KernelLog and the FFmpeg hook
 * both go through Forward, which always uses "%s" as the format, so a '%' in the text is never
 * read as a directive.
 */
#include "av/kernel/KernelLog.h"

#include <cctype>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "av/kernel/KernelCallbacks.h"

namespace melno::kernel {
namespace {

constexpr const char* kPrefix = "kernel: ";

bool StartsAddress(std::string_view text, std::size_t at) {
  for (std::string_view scheme : {"http://", "https://", "crypto+http://", "crypto+https://", "crypto:"}) {
    if (text.size() - at >= scheme.size()) {
      bool same = true;
      for (std::size_t i = 0; i < scheme.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(text[at + i])) == scheme[i];
      if (same) return true;
    }
  }
  return false;
}

bool EndsAddress(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == '\'' || c == '"' || c == '<' || c == '>';
}

void Forward(PlayerLogFn log, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log(kPrefix, level, format, args);
  va_end(args);
}

// Only information and more severe levels reach the callback; verbose and debug lines return here.
// Panic, fatal and error map to Error, warning to Warning, and information to Info. Lines longer
// than the 2048-byte buffer are cut.
void FfmpegLog(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_INFO) return;
  char line[2048];
  int printPrefix = 1;
  av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
  std::string text = StripQueries(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  const LogLevel ours = level <= AV_LOG_ERROR ? LogLevel::Error : level <= AV_LOG_WARNING ? LogLevel::Warning : LogLevel::Info;
  if (const auto log = GetCallbacks().log.load()) Forward(log, static_cast<int>(ours), "%s", text.c_str());
}

}  // namespace

std::string StripQueries(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (!StartsAddress(text, i)) {
      out.push_back(text[i++]);
      continue;
    }
    bool inQuery = false;
    while (i < text.size() && !EndsAddress(text[i])) {
      if (text[i] == '?' || text[i] == '#') inQuery = true;
      if (!inQuery) out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

// Returns before formatting when no log callback is registered. Longer messages are cut at 2048
// bytes before their addresses are stripped.
void KernelLog(LogLevel level, const char* format, ...) {
  const auto log = GetCallbacks().log.load();
  if (!log) return;
  char message[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  Forward(log, static_cast<int>(level), "%s", StripQueries(message).c_str());
}

void InstallFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(FfmpegLog); });
}

}  // namespace melno::kernel
