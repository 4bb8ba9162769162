// Pictures through the five loaders, from files and from memory, and what is refused.
#include "ui/core/Gdi.h"
#include "ui/core/Pictures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A width x height picture of one colour, saved by gdk-pixbuf in `format`.
Bytes Saved(const char* format, int width, int height, bool alpha, std::uint8_t r, std::uint8_t g, std::uint8_t b,
            std::uint8_t a = 255)
{
    // Fills every pixel with one colour, stepping rows by rowstride because rows may be padded.
    // The alpha byte is written only when the pixbuf has one.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * gdk_pixbuf_get_rowstride(pixbuf) + x * channels;
            p[0] = r, p[1] = g, p[2] = b;
            if (alpha)
                p[3] = a;
        }
    gchar* buffer = nullptr;
    gsize size = 0;
    // A failed save reports the format and yields an empty byte vector.
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, format, nullptr, nullptr)) << format;
    Bytes bytes(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

// One red pixel.
const Bytes kGif = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 0,
                     0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B };

std::filesystem::path WriteTemp(const std::string& name, const Bytes& bytes)
{
    // The process id in the name keeps concurrent test runs from sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("melno-pictures-" + std::to_string(getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

// Overwrites four bytes at the given offset. The tests use these to enlarge header sizes in place.
void PutBe32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void PutLe32(Bytes& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Each case loads once from memory and once from a file and must give the same result. Expected
// bytes are in B, G, R, A order: a source of r 10, g 200, b 30 reads back as 30, 200, 10.
TEST(Pictures, FiveFormatsFromFileAndMemory)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int width, height, bpp;
        std::uint8_t b, g, r, a; // the first pixel as loaded, not premultiplied
        int tolerance;
    };
    // Alpha pictures and the GIF report 32 bits per pixel, the others 24. Only lossy JPEG gets a
    // tolerance, of 12.
    const Case cases[] = {
        { "png", Saved("png", 3, 2, true, 10, 200, 30, 128), 3, 2, 32, 30, 200, 10, 128, 0 },
        { "png without alpha", Saved("png", 3, 2, false, 10, 200, 30), 3, 2, 24, 30, 200, 10, 255, 0 },
        { "jpeg", Saved("jpeg", 8, 8, false, 10, 200, 30), 8, 8, 24, 30, 200, 10, 255, 12 },
        { "bmp", Saved("bmp", 3, 2, false, 10, 200, 30), 3, 2, 24, 30, 200, 10, 255, 0 },
        { "ico", Saved("ico", 16, 16, true, 10, 200, 30, 255), 16, 16, 32, 30, 200, 10, 255, 0 },
        { "gif", kGif, 1, 1, 32, 0, 0, 255, 255, 0 },
    };
    for (const Case& c : cases) {
        auto path = WriteTemp(std::string(c.name) + ".picture", c.bytes);
        for (bool fromFile : { false, true }) {
            CImage image;
            long result = fromFile ? image.Load(path.wstring()) : image.LoadFromMemory(c.bytes.data(), c.bytes.size());
            ASSERT_EQ(result, 0) << c.name << (fromFile ? " from a file" : " from memory");
            EXPECT_EQ(image.GetWidth(), c.width) << c.name;
            EXPECT_EQ(image.GetHeight(), c.height) << c.name;
            EXPECT_EQ(image.GetBPP(), c.bpp) << c.name;
            auto* pixel = static_cast<std::uint8_t*>(image.GetPixelAddress(0, 0));
            ASSERT_NE(pixel, nullptr);
            EXPECT_NEAR(pixel[0], c.b, c.tolerance) << c.name;
            EXPECT_NEAR(pixel[1], c.g, c.tolerance) << c.name;
            EXPECT_NEAR(pixel[2], c.r, c.tolerance) << c.name;
            EXPECT_EQ(pixel[3], c.a) << c.name;
        }
        std::filesystem::remove(path);
    }
}

TEST(Pictures, OtherTypesHugeAndTruncatedPicturesAreRefused)
{
    const Bytes png = Saved("png", 40, 40, true, 1, 2, 3);
    const Bytes jpeg = Saved("jpeg", 40, 40, false, 1, 2, 3);
    const Bytes bmp = Saved("bmp", 40, 40, false, 1, 2, 3);
    const Bytes ico = Saved("ico", 40, 40, true, 1, 2, 3);
    const std::string svgText = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";
    // Keeps the first half of the bytes, so the picture no longer reaches its end.
    auto half = [](const Bytes& bytes) { return Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2); };

    Bytes hugePng = png;
    // 10000 by 10000 is 100,000,000 pixels, far above the limit, while the rest of the file is
    // unchanged.
    PutBe32(hugePng, 16, 10000);
    PutBe32(hugePng, 20, 10000);
    Bytes hugeBmp = bmp;
    PutLe32(hugeBmp, 18, 10000);
    PutLe32(hugeBmp, 22, 10000);
    Bytes hugeGif = kGif;
    // Sets both screen sides to 65535.
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF;
    Bytes hugeJpeg = jpeg;
    for (std::size_t i = 2; i + 9 < hugeJpeg.size(); ++i) {
        // Patches the high bytes of height and width in the first C0 frame header found.
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) { // baseline frame header: height, width
            hugeJpeg[i + 5] = hugeJpeg[i + 7] = 0xFF;
            break;
        }
    }
    Bytes cutGif = kGif;
    // Drops the last four bytes so the block sequence no longer reaches its end.
    cutGif.resize(cutGif.size() - 4);

    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        { "empty", {} },
        { "svg", Bytes(svgText.begin(), svgText.end()) },
        { "tiff", { 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0 } },
        { "png above the pixel limit", hugePng },
        { "bmp above the pixel limit", hugeBmp },
        { "gif above the pixel limit", hugeGif },
        { "jpeg above the pixel limit", hugeJpeg },
        { "png cut short", half(png) },
        { "jpeg cut short", half(jpeg) },
        { "bmp cut short", half(bmp) },
        { "ico cut short", half(ico) },
        { "gif cut short", cutGif },
        { "png header only", Bytes(png.begin(), png.begin() + 24) },
    };
    for (const Case& c : cases) {
        CImage image;
        EXPECT_LT(image.LoadFromMemory(c.bytes.data(), c.bytes.size()), 0) << c.name;
        // A refused load leaves the image empty.
        EXPECT_TRUE(image.IsNull()) << c.name;
        // The name of a file tells nothing: an SVG called ".png" is still refused.
        auto path = WriteTemp("refused.png", c.bytes);
        EXPECT_LT(image.Load(path.wstring()), 0) << c.name;
        std::filesystem::remove(path);
    }
    CImage image;
    // Null data is refused even with a nonzero size.
    EXPECT_LT(image.LoadFromMemory(nullptr, 10), 0);
    EXPECT_LT(image.Load(L"/nonexistent/picture.png"), 0);
    // The header is read without decoding anything: the limit is known before.
    auto header = melno::ui::ReadPictureHeader(hugePng.data(), hugePng.size());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 10000);
    // The header alone shows the picture is over the limit, before any decoding.
    EXPECT_GT(static_cast<long long>(header->width) * header->height, CImage::kMaxPixels);
}

TEST(Pictures, PremultiplyAlphaOnALoadedPicture)
{
    const Bytes png = Saved("png", 2, 2, true, 200, 100, 50, 128);
    CImage image;
    ASSERT_EQ(image.LoadFromMemory(png.data(), png.size()), 0);
    // Each colour is scaled by alpha 128: blue 50 becomes 25, green 100 becomes 50 and red 200
    // becomes 100, while alpha stays 128.
    PremultiplyAlpha(&image);
    auto* pixel = static_cast<std::uint8_t*>(image.GetPixelAddress(1, 1));
    EXPECT_EQ(pixel[0], 50 * 128 / 255);
    EXPECT_EQ(pixel[1], 100 * 128 / 255);
    EXPECT_EQ(pixel[2], 200 * 128 / 255);
    EXPECT_EQ(pixel[3], 128);
}

} // namespace
