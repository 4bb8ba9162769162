#pragma once
// One log tag for the media pipeline.
#include <cstdio>

// FIXME: route through the runtime logger once it is available to this folder.
#define CAPTURE_LOG(format, ...) std::fprintf(stderr, "[capture] " format "\n" __VA_OPT__(, ) __VA_ARGS__)
