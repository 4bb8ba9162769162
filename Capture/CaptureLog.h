#pragma once
// One log tag for the media pipeline.
#include "runtime/Log.h"

inline constexpr const char* kTagCapture = "capture";
