#pragma once
// The library shows no window of its own. Where a device reports a failed step, the step's short
// label and its error sentence go to the handler the client installed (a message box in a program
// with a window kit); without one they are written to standard error.
#include "mediacapture/source/TDXTypes.h"

namespace TDXCapture {

// `text` is the failed step's label, `caption` the sentence naming the error. Called on the thread
// of the failing operation; the operation waits until the handler returns.
using TDXReportHandler = void (*)(const char* text, const char* caption, void* context);

class TDXCAPTURE_API TDXReport {
 public:
  // Installs the handler for the whole process; null restores the default.
  static void SetHandler(TDXReportHandler handler, void* context);
  static void Show(const char* text, const char* caption);
};

}  // namespace TDXCapture
