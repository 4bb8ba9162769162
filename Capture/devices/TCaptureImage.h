#pragma once
// Screen grabs and bitmap files. A grab is a TBitmap: B, G, R per pixel, bottom row first, rows of
// exactly 3 x width bytes. Files are .bmp with the 14-byte file header and a 40-byte info header;
// their rows are padded to 4 bytes as the format requires.
#include "av/devices/Screen.h"

#include <cstdint>
#include <string>
#include <vector>

struct TBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // bottom-up B,G,R, stride 3 x width

    bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// Writes `pixels` (bottom-up B,G,R rows of 3 x width bytes; `bytes` must cover width x height x 3)
// as a 24-bit bitmap file. Nothing is written for an empty path, null pixels, a zero size or too
// few bytes; a file that cannot be created is skipped.
void WriteRawBitmap(const std::string& path, int width, int height, const void* pixels, int bytes);

class TCaptureImage {
public:
    TCaptureImage(const std::string& path, int width, int height, const void* pixels, int bytes)
    {
        WriteRawBitmap(path, width, height, pixels, bytes);
    }
    virtual ~TCaptureImage() = default;
};

// `area` clipped to the screen and to non-negative coordinates, with the cursor drawn where it is.
// Empty when nothing of the area is on the screen or the grab failed.
TBitmap GrabRect(melno::devices::Screen& screen, const melno::devices::ScreenRect& area);
// The same into `out`, whose storage is reused (a capture loop grabs the same size again and again).
// False, and `out` empty, when nothing was grabbed.
bool GrabRectInto(melno::devices::Screen& screen, const melno::devices::ScreenRect& area, TBitmap& out);
TBitmap GrabScreen(melno::devices::Screen& screen);
TBitmap GrabWorkArea(melno::devices::Screen& screen);

// Writes a grab as a 24-bit bitmap file (the colour depth of our displays). An empty bitmap or
// path writes nothing.
void SaveBitmapFile(const TBitmap& bitmap, const std::string& path);
// Grabs the whole screen (Whole) or the work area of $DISPLAY and writes it.
enum class GrabArea { WholeScreen, WorkArea };
void CaptureScreenToFile(const std::string& path, GrabArea area);
