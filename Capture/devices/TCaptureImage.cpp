/*
 * Writes 24-bit bitmap files and grabs screen areas. WriteRawBitmap builds the 54-byte header in
 * little-endian order, then writes each row followed by its padding. The grab functions clip the
 * area to the screen, fill a TBitmap through the device layer's screen, and CaptureScreenToFile
 * connects, grabs and saves in one call.
 */
#include "Capture/devices/TCaptureImage.h"

#include "Capture/CaptureLog.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

// Bitmap fields are little-endian, so the low byte is written first.
void PutLe16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void PutLe32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    PutLe16(out, v & 0xffff);
    PutLe16(out, v >> 16);
}

} // namespace

void WriteRawBitmap(const std::string& path, int width, int height, const void* pixels, int bytes)
{
    if (path.empty() || width <= 0 || height <= 0 || !pixels || bytes <= 0)
        return;
    const std::size_t row = std::size_t(width) * 3;
    // The payload must hold unpadded rows of 3 x width bytes; it is checked before any file is
    // created.
    if (std::size_t(bytes) < row * std::size_t(height)) {
        LOG_WARN(kTagCapture, "bitmap %dx%d: %d bytes are too few, not written", width, height, bytes);
        return;
    }
    // Rows are rounded up to a multiple of 4. Width 5 gives 15 bytes, (15 + 3) & ~3 = 16; width 4
    // stays at 12.
    const std::size_t paddedRow = (row + 3) & ~std::size_t(3);
    const std::size_t imageBytes = paddedRow * std::size_t(height);
    std::vector<std::uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    // The file size is the pixel bytes plus the 14-byte file header and the 40-byte info header; 5
    // x 3 gives 48 + 54 = 102.
    PutLe32(header, std::uint32_t(imageBytes + 54));
    PutLe32(header, 0);  // two reserved words
    PutLe32(header, 54); // offset of the pixels
    // 40 is the size of the info header itself.
    PutLe32(header, 40);
    PutLe32(header, std::uint32_t(width));
    PutLe32(header, std::uint32_t(height)); // positive: bottom-up rows
    // One colour plane, 24 bits per pixel.
    PutLe16(header, 1);
    PutLe16(header, 24);
    // Six zero fields complete the 40 bytes: compression, image size, the two resolutions and the
    // two colour counts.
    for (int i = 0; i < 6; ++i)
        PutLe32(header, 0); // no compression, the rest 0
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    // A file that cannot be opened is skipped silently, without a log.
    if (!file)
        return;
    file.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    const auto* source = static_cast<const std::uint8_t*>(pixels);
    const char padding[3] = {0, 0, 0};
    // The source is already bottom-up, so its rows go out in order, each followed by 0 to 3 zero
    // bytes of padding.
    for (int y = 0; y < height; ++y) {
        file.write(reinterpret_cast<const char*>(source + row * std::size_t(y)), std::streamsize(row));
        file.write(padding, std::streamsize(paddedRow - row));
    }
}

bool GrabRectInto(melno::devices::Screen& screen, const melno::devices::ScreenRect& area, TBitmap& out)
{
    // Example: an area (-10, -10, 100, 100) becomes (0, 0, 100, 100), and right and bottom never
    // exceed the screen's size.
    melno::devices::ScreenRect clipped{std::max(area.left, 0), std::max(area.top, 0),
                                       std::min(area.right, screen.Width()), std::min(area.bottom, screen.Height())};
    // The size is cleared first and the pixels are cleared on failure, so a failed grab always
    // leaves `out` empty.
    out.width = out.height = 0;
    if (clipped.Width() <= 0 || clipped.Height() <= 0 ||
        screen.GrabScreen(clipped, melno::devices::CursorDrawing::Draw, melno::devices::RowOrder::BottomUp,
                          out.pixels) != melno::devices::DeviceError::Ok) {
        out.pixels.clear();
        return false;
    }
    out.width = clipped.Width();
    out.height = clipped.Height();
    return true;
}

TBitmap GrabRect(melno::devices::Screen& screen, const melno::devices::ScreenRect& area)
{
    TBitmap bitmap;
    GrabRectInto(screen, area, bitmap);
    return bitmap;
}

TBitmap GrabScreen(melno::devices::Screen& screen)
{
    return GrabRect(screen, {0, 0, screen.Width(), screen.Height()});
}

TBitmap GrabWorkArea(melno::devices::Screen& screen)
{
    return GrabRect(screen, screen.WorkArea());
}

void SaveBitmapFile(const TBitmap& bitmap, const std::string& path)
{
    if (bitmap.IsEmpty())
        return;
    // The byte count passed is the grab's own pixel count, so a complete grab always passes the
    // size check.
    WriteRawBitmap(path, bitmap.width, bitmap.height, bitmap.pixels.data(), int(bitmap.pixels.size()));
}

void CaptureScreenToFile(const std::string& path, GrabArea area)
{
    if (path.empty())
        return;
    auto screen = melno::devices::Screen::Connect(nullptr);
    // A failed connection writes nothing.
    if (!screen)
        return;
    SaveBitmapFile(area == GrabArea::WholeScreen ? GrabScreen(*screen) : GrabWorkArea(*screen), path);
}
