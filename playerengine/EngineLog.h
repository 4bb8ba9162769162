#pragma once
// The engine's own log: each line goes to the user's IPLLogger and, when file logging is on and the
// level is 2 or less, to "player_engine_log.log" in the program's folder.
//
// Any thread may write. A sink's mutex guards its logger and switch and is held while the logger
// runs; the file is written outside it, one open-write-close a line.
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

#include "playerengine/IPlayerEngine.h"

namespace melno::player {

constexpr const char* kEngineLogFile = "player_engine_log.log";
constexpr std::uintmax_t kEngineLogMaxBytes = 0x500000;
constexpr std::size_t kLogMessageMax = 2047;

struct LogSink {
  std::recursive_mutex mutex;
  IPLLogger* logger = nullptr;
  bool fileLogging = false;
};

// The sink that SetLogger binds: the engine, the kernel and the sound renderer write here.
LogSink& EngineSink();
// The video renderer's sink, which nothing binds.
LogSink& RendererSink();

void BindLogger(LogSink& sink, IPLLogger* logger, bool fileLogging);

void WriteEngineLog(LogSink& sink, int level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void WriteEngineLogV(LogSink& sink, int level, const char* tag, const char* format, va_list args);

// " [2024-3-7 9:9:0] [0]\n": the part a logger's lines end with.
std::string LogStampPart(const std::tm& local, int level);

std::filesystem::path EngineLogPath();

}  // namespace melno::player
