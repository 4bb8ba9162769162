#pragma once
// Writes small PNG and GIF files for the widget tests.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace melno::test {

// A folder removed with the object.
class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/melno-widgets-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string Path(const std::string& name) const { return m_path + "/" + name; }
    std::wstring WPath(const std::string& name) const
    {
        std::string p = Path(name);
        return std::wstring(p.begin(), p.end());
    }

private:
    std::string m_path;
};

// A solid picture; with alpha a 32-bit PNG (RGBA, unpremultiplied), otherwise 24-bit.
inline void WritePng(const std::string& path, int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     std::optional<std::uint8_t> alpha)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    int channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
    for (std::size_t i = 0; i < pixels.size(); i += channels) {
        pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b;
        if (alpha)
            pixels[i + 3] = *alpha;
    }
    png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

struct GifTestFrame {
    std::uint8_t colourIndex; // the whole frame in one palette colour (0 red, 1 green, 2 blue, 3 white)
    std::optional<int> delayUnits;
};

// An animated GIF of solid frames, with a graphic control block only where a delay is given.
inline void WriteGif(const std::string& path, int width, int height, const std::vector<GifTestFrame>& frames)
{
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    auto word = [&](int v) {
        out.push_back(v & 0xFF);
        out.push_back((v >> 8) & 0xFF);
    };
    word(width);
    word(height);
    out.insert(out.end(), {0x81, 0, 0}); // global table of 4 colours
    out.insert(out.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
    for (auto& f : frames) {
        if (f.delayUnits) {
            out.insert(out.end(), {0x21, 0xF9, 4, 0});
            word(*f.delayUnits);
            out.insert(out.end(), {0, 0});
        }
        out.push_back(0x2C);
        word(0), word(0), word(width), word(height);
        out.push_back(0);
        out.push_back(2); // minimum code size
        // 3-bit codes; a clear code after every two literals keeps the code size fixed.
        std::vector<int> codes = {4};
        int n = width * height;
        for (int i = 0; i < n; ++i) {
            codes.push_back(f.colourIndex);
            if (i % 2 == 1)
                codes.push_back(4);
        }
        codes.push_back(5);
        std::vector<std::uint8_t> bytes;
        std::uint32_t bits = 0;
        int count = 0;
        for (int c : codes) {
            bits |= static_cast<std::uint32_t>(c) << count;
            count += 3;
            while (count >= 8) {
                bytes.push_back(bits & 0xFF);
                bits >>= 8;
                count -= 8;
            }
        }
        if (count > 0)
            bytes.push_back(bits & 0xFF);
        for (std::size_t i = 0; i < bytes.size(); i += 255) {
            std::size_t size = std::min<std::size_t>(255, bytes.size() - i);
            out.push_back(static_cast<std::uint8_t>(size));
            out.insert(out.end(), bytes.begin() + i, bytes.begin() + i + size);
        }
        out.push_back(0);
    }
    out.push_back(0x3B);
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), file);
    std::fclose(file);
}

// 0xAARRGGBB of an opaque colour.
constexpr std::uint32_t Opaque(int r, int g, int b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

} // namespace melno::test
