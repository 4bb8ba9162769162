#pragma once
// Pictures from files and memory through gdk-pixbuf, limited to five types: PNG, JPEG, BMP, GIF and
// ICO. The type is told by the data's first bytes, never by a file name, and anything else (SVG,
// TIFF, ...) is refused, so a picture from outside (a score page, a slide, a zip entry) reaches only
// those five decoders. A picture larger than kMaxPicturePixels is refused from its header, before
// anything is decoded. Any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace melno::ui {

inline constexpr long long kMaxPicturePixels = 40'000'000;

enum class PictureType { Png, Jpeg, Bmp, Gif, Ico };

struct PictureHeader {
    PictureType type;
    int width = 0;
    int height = 0;
};

// The type and size the header gives; empty for another type or a header cut short. For an icon,
// the largest picture it lists.
std::optional<PictureHeader> ReadPictureHeader(const std::uint8_t* data, std::size_t size);

// A decoded still picture: B, G, R, A bytes per pixel, rows of width * 4 bytes, not premultiplied
// (opaque pictures have alpha 255).
struct DecodedPicture {
    int width = 0;
    int height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> bgra;
};
// Empty for a refused type, a picture too large, or data the decoder cannot read to its end.
std::optional<DecodedPicture> DecodePicture(const std::uint8_t* data, std::size_t size);

// An animated GIF as whole frames: the canvas after each image (disposal applied) as premultiplied
// ARGB32, and each frame's delay as the file gives it (empty when it gives none). A truncated file
// keeps the frames it holds whole.
struct AnimationFrame {
    std::vector<std::uint32_t> pixels;
    std::optional<int> delayUnits; // in 10 ms
};
struct Animation {
    int width = 0;
    int height = 0;
    std::vector<AnimationFrame> frames;
};
std::optional<Animation> DecodeAnimation(const std::vector<std::uint8_t>& data);

// A whole file's bytes; empty when it cannot be read or is larger than `limit`.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path, std::size_t limit);

} // namespace melno::ui
