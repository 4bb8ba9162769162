#pragma once
// Decodes an animated GIF into full frames (the canvas after each image, disposal applied) with
// each frame's delay as the file gives it. Bad or truncated input ends decoding at the last whole
// frame; nothing reads past the data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace melno::widgets {

struct GifFrame {
    std::vector<std::uint32_t> pixels; // premultiplied ARGB32, canvas size
    std::optional<int> delayUnits;      // in 10 ms; empty when the file gives none for this frame
};

struct GifImage {
    int width = 0;
    int height = 0;
    std::vector<GifFrame> frames;
};

std::optional<GifImage> DecodeGif(const std::vector<std::uint8_t>& data);
std::optional<GifImage> DecodeGifFile(const std::string& path);

} // namespace melno::widgets
