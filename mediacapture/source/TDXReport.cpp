/*
 * Stores one process-wide report handler and its context under a mutex; Show calls that handler,
 * or prints caption and text to standard error when none is set.
 */
#include "mediacapture/source/TDXReport.h"

#include <cstdio>
#include <mutex>

namespace TDXCapture {
namespace {
std::mutex s_mutex;
TDXReportHandler s_handler = nullptr;
void* s_context = nullptr;
}  // namespace

void TDXReport::SetHandler(TDXReportHandler handler, void* context) {
  std::lock_guard lock(s_mutex);
  s_handler = handler;
  s_context = context;
}

void TDXReport::Show(const char* text, const char* caption) {
  TDXReportHandler handler;
  void* context;
  {
    std::lock_guard lock(s_mutex);
    handler = s_handler;
    context = s_context;
  }
  // Called after the lock is released, so a handler may itself call SetHandler without deadlocking
  // on the non-recursive mutex.
  if (handler) {
    handler(text, caption, context);
  } else {
    std::fprintf(stderr, "MelnoMediaCapture: %s: %s\n", caption, text);
  }
}

}  // namespace TDXCapture
