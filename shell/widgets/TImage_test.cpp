/*
 * Checks that TImage premultiplies 32-bit PNGs once at load, leaves 24-bit ones as stored and
 * reports failed loads. Also checks that TMemoryDC reaches its target only when it goes out of
 * scope. The pictures are written to a temporary folder and read back pixel by pixel.
 */
#include "shell/widgets/TImage.h"

#include "shell/widgets/TestImages.h"
#include "ui/core/Kit.h"

#include <gtest/gtest.h>

using namespace melno::test;

namespace {
std::array<std::uint8_t, 4> FirstPixel(CImage& image)
{
    // Pixel bytes are in BGR(A) order. For a 24-bit picture the fourth byte belongs to the next
    // pixel and is not compared.
    auto* p = static_cast<std::uint8_t*>(image.GetPixelAddress(0, 0));
    return {p[0], p[1], p[2], p[3]};
}
} // namespace

TEST(TImage, Premultiplies32BitPicturesOnceAtLoad)
{
    TempFolder folder;
    // Colour 200,100,50 at alpha 128 becomes 50*128/255≈25, 100*128/255≈50 and 200*128/255≈100 in
    // blue-green-red order. Alpha 255 only reorders the bytes, and alpha 0 zeroes all of them.
    struct Case {
        std::uint8_t r, g, b, a;
        std::array<std::uint8_t, 4> wantBgra;
    } cases[] = {
        {200, 100, 50, 128, {25, 50, 100, 128}},
        {200, 100, 50, 255, {50, 100, 200, 255}},
        {200, 100, 50, 0, {0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        WritePng(folder.Path("p.png"), 2, 2, c.r, c.g, c.b, c.a);
        TImage image;
        ASSERT_EQ(image.Load(folder.WPath("p.png")), 0);
        EXPECT_EQ(image.GetBPP(), 32);
        EXPECT_EQ(FirstPixel(image), c.wantBgra) << int(c.a);
    }
}

TEST(TImage, LoadsA24BitPictureUnchanged)
{
    TempFolder folder;
    WritePng(folder.Path("rgb.png"), 3, 2, 200, 100, 50, std::nullopt);
    TImage image;
    ASSERT_EQ(image.Load(folder.WPath("rgb.png")), 0);
    EXPECT_EQ(image.GetBPP(), 24);
    auto p = FirstPixel(image);
    EXPECT_EQ(p[0], 50);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 200);
}

TEST(TImage, EmptyPathAndBadFiles)
{
    TempFolder folder;
    TImage image;
    // An empty path returns 0, the same as a success, yet the image stays empty.
    EXPECT_EQ(image.Load(L""), 0);
    EXPECT_TRUE(image.IsNull());
    EXPECT_NE(image.Load(folder.WPath("missing.png")), 0);
    EXPECT_TRUE(image.IsNull());
    FILE* f = std::fopen(folder.Path("junk.png").c_str(), "wb");
    std::fputs("\x89PNG not really", f);
    std::fclose(f);
    EXPECT_NE(image.Load(folder.WPath("junk.png")), 0);
    EXPECT_TRUE(image.IsNull());
    PremultiplyAlpha(&image); // empty: nothing happens
    PremultiplyAlpha(nullptr);
}

TEST(TImage, MemoryDcDrawsOffScreenAndCopiesAtTheClipBox)
{
    CBitmap targetBitmap;
    CDC target;
    target.CreateCompatibleDC(nullptr);
    targetBitmap.CreateCompatibleBitmap(nullptr, 40, 40);
    target.SelectObject(&targetBitmap);
    target.FillSolidRect(CRect(0, 0, 40, 40), RGB(0, 0, 255));
    {
        TMemoryDC memory(&target);
        memory.FillSolidRect(CRect(10, 10, 20, 20), RGB(255, 0, 0));
        EXPECT_EQ(target.GetPixelArgb(15, 15), Opaque(0, 0, 255)); // nothing copied yet
    }
    // The end of the scope ran the destructor's Flush, which copied the red square to the target.
    EXPECT_EQ(target.GetPixelArgb(15, 15), Opaque(255, 0, 0));
}
