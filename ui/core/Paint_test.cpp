// Painting: order, invalidation, redraw switch, layered attributes and the worker surface.
#include "ui/core/Kit.h"
#include "ui/core/WorkerSurface.h"

#include <cairo.h>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace melno::ui;
using namespace std::chrono_literals;

namespace {

// Turns a COLORREF into the opaque 0xAARRGGBB form the pixel readers are compared against.
// Example: RGB(255, 0, 0) gives 0xFFFF0000.
constexpr std::uint32_t Argb(COLORREF c) { return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// Fills its client area with one colour; records what its DC showed under it when erased.
class Filler : public CWnd {
public:
    explicit Filler(COLORREF colour) : colour(colour) {}
    // The colour WM_PAINT fills with. Tests change it between paints to tell an old paint from a
    // new one.
    COLORREF colour;
    // When false, WM_PAINT still begins painting and counts, but leaves the pixels as they are.
    bool fill = true;
    // Counts WM_PAINT messages, including those that draw nothing.
    int paints = 0;
    // The pixel at (1, 1) of the erase DC, recorded before this window draws, so it shows what was
    // under the window at that moment.
    std::uint32_t underAtErase = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ERASEBKGND) {
            underAtErase = reinterpret_cast<CDC*>(wParam)->GetPixelArgb(1, 1);
            // Returning nonzero reports the background as erased, so no default erase paints over
            // what was recorded.
            return 1;
        }
        if (message == WM_PAINT) {
            // The paint DC is built before the counter and the fill, so the update region is
            // validated even when fill is false.
            CPaintDC dc(this);
            ++paints;
            CRect r;
            GetClientRect(&r);
            if (fill)
                dc.FillSolidRect(r, colour);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

} // namespace

// The child covers (10, 10) to (30, 30) of the parent, so (15, 15) is inside it and (50, 50) is
// outside.
TEST(Painting, ParentPaintsFirstSoAChildsEraseSeesItsParent)
{
    Filler top(RGB(0, 0, 255)), child(RGB(255, 0, 0));
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    child.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 30, 30), &top, 1);
    // Runs the first paints of both windows so the checks below see finished pixels.
    Kit::ProcessPendingMessages();
    EXPECT_EQ(child.underAtErase, Argb(RGB(0, 0, 255)));
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 15, 15), Argb(RGB(255, 0, 0)));
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 50, 50), Argb(RGB(0, 0, 255)));

    // Invalidating the child repaints the parent under it first, then the child.
    top.colour = RGB(0, 255, 0);
    // Cleared so a blue value left from the first paint cannot pass the green check.
    child.underAtErase = 0;
    child.Invalidate();
    Kit::ProcessPendingMessages();
    EXPECT_EQ(child.underAtErase, Argb(RGB(0, 255, 0)));
    // The parent's colour is now green, but only the child's rectangle was repainted, so (50, 50)
    // keeps the old blue.
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 50, 50), Argb(RGB(0, 0, 255))); // outside the region

    // A hidden child leaves its parent's pixels behind.
    child.ShowWindow(SW_HIDE);
    Kit::ProcessPendingMessages();
    // Hiding the child repaints the parent in the child's area, now in the new green.
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 15, 15), Argb(RGB(0, 255, 0)));
}

TEST(Painting, SetRedrawFalseHoldsPaintingUntilSwitchedBack)
{
    Filler top(RGB(0, 0, 255)), child(RGB(255, 0, 0));
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    child.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 30, 30), &top, 1);
    Kit::ProcessPendingMessages();
    // With redraw off, the invalidation below is held, so the paint count must not change.
    child.SetRedraw(FALSE);
    int before = child.paints;
    child.colour = RGB(255, 255, 0);
    child.Invalidate();
    Kit::ProcessPendingMessages();
    EXPECT_EQ(child.paints, before);
    // Switching redraw back on delivers exactly one held paint, in the new yellow.
    child.SetRedraw(TRUE);
    Kit::ProcessPendingMessages();
    EXPECT_EQ(child.paints, before + 1);
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 15, 15), Argb(RGB(255, 255, 0)));
}

// The child covers (40, 40) to (60, 60). Copying 20 by 20 pixels from the parent at (30, 30) maps
// memory (0, 0) to parent (30, 30), which is the parent's colour, and memory (15, 15) to (45, 45),
// which is inside the child.
TEST(Painting, ClientDcReadsWhatTheParentShowsUnderAChild)
{
    Filler top(RGB(10, 20, 30)), child(RGB(200, 0, 0));
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 100, 100), nullptr));
    child.Create(L"", WS_CHILD | WS_VISIBLE, CRect(40, 40, 60, 60), &top, 1);
    Kit::ProcessPendingMessages();
    CClientDC parentDc(&top);
    CDC memory;
    memory.CreateCompatibleDC(&parentDc);
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&parentDc, 20, 20);
    memory.SelectObject(&bitmap);
    memory.BitBlt(0, 0, 20, 20, &parentDc, 30, 30);
    EXPECT_EQ(memory.GetPixelArgb(0, 0), Argb(RGB(10, 20, 30)));
    EXPECT_EQ(memory.GetPixelArgb(15, 15), Argb(RGB(200, 0, 0)));
}

// Attributes are accepted only with WS_EX_LAYERED. Kit::Layered reports the alpha, colour key and
// flags as they were set.
TEST(Painting, LayeredAttributesAreRecordedForLayeredWindowsOnly)
{
    CWnd plain, layered;
    ASSERT_TRUE(plain.Create(L"p", WS_POPUP, CRect(0, 0, 10, 10), nullptr));
    ASSERT_TRUE(layered.Create(L"l", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0, WS_EX_LAYERED));
    EXPECT_FALSE(plain.SetLayeredWindowAttributes(0, 128, LWA_ALPHA));
    EXPECT_TRUE(layered.SetLayeredWindowAttributes(RGB(255, 0, 255), 200, LWA_ALPHA | LWA_COLORKEY));
    auto a = Kit::Layered(layered.m_hWnd);
    EXPECT_TRUE(a.layered);
    EXPECT_EQ(a.alpha, 200);
    EXPECT_EQ(a.colourKey, RGB(255, 0, 255));
    EXPECT_EQ(a.flags, LWA_ALPHA | LWA_COLORKEY);
    EXPECT_FALSE(Kit::Layered(plain.m_hWnd).layered);
}

TEST(Painting, WorkerSurfacePresentsWithoutWaitingForTheUiThread)
{
    Filler top(RGB(0, 0, 0));
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 64, 64), nullptr));
    // The surface covers (8, 8) to (24, 24) of a 64 by 64 window. Frames are 4 by 4 pixels with a
    // stride of 16 bytes, that is, 4 pixels of 4 bytes each.
    auto surface = WorkerSurface::Create(top.m_hWnd, CRect(8, 8, 24, 24));
    ASSERT_TRUE(surface);
    std::vector<std::uint32_t> red(4 * 4, 0xFFFF0000u), green(4 * 4, 0xFF00FF00u);
    // The UI thread is not running its loop while the worker presents many frames: none waits.
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            surface->Present(red.data(), 4, 4, 16);
        surface->Present(green.data(), 4, 4, 16);
    });
    worker.join();
    // 100 red frames plus 1 green frame are counted, although the UI thread pumped no messages
    // meanwhile.
    EXPECT_EQ(surface->PresentedCount(), 101u);
    EXPECT_FALSE(surface->Present(nullptr, 4, 4, 16));
    // A stride of 8 bytes holds only 2 of the 4 pixels in a row.
    EXPECT_FALSE(surface->Present(green.data(), 4, 4, 8)); // stride shorter than a row
    Kit::ProcessPendingMessages();
    // (10, 10) lies inside the surface and shows the last frame; (30, 30) lies outside and keeps
    // the black fill.
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 10, 10), 0xFF00FF00u);
    EXPECT_EQ(Kit::PixelAt(top.m_hWnd, 30, 30), Argb(RGB(0, 0, 0)));
    // Destroying the window first: later frames are taken and dropped.
    top.DestroyWindow();
    // With the window gone, Present still returns true.
    EXPECT_TRUE(surface->Present(red.data(), 4, 4, 16));
    surface.reset();
    // Pumps once more so messages left for the destroyed window run after the surface is released.
    Kit::ProcessPendingMessages();
}

TEST(Painting, AWorkerMayInvalidateAndTheWindowRepaintsOnItsThread)
{
    Filler top(RGB(0, 0, 0)), meter(RGB(0, 0, 255));
    ASSERT_TRUE(top.Create(L"t", WS_POPUP | WS_VISIBLE, CRect(0, 0, 64, 64), nullptr));
    meter.Create(L"", WS_CHILD | WS_VISIBLE, CRect(4, 4, 20, 20), &top, 1);
    Kit::ProcessPendingMessages();
    int before = meter.paints;
    // Written on the worker thread and read only after join.
    std::atomic<BOOL> invalidated{FALSE};
    std::thread capture([&] {
        CRect bars(0, 0, 8, 8);
        invalidated = InvalidateRect(meter.m_hWnd, &bars, FALSE);
    });
    capture.join();
    EXPECT_TRUE(invalidated.load());
    EXPECT_EQ(meter.paints, before); // nothing painted on the worker
    // The paint happens only when the UI thread pumps. RunUntil waits up to 5 seconds for it.
    ASSERT_TRUE(Kit::RunUntil([&] { return meter.paints > before; }, 5s));
}

TEST(Painting, UpdateLayeredWindowKeepsPerPixelAlphaAndReplacesPainting)
{
    Filler plain(RGB(1, 2, 3)), layered(RGB(9, 9, 9));
    ASSERT_TRUE(plain.Create(L"p", WS_POPUP | WS_VISIBLE, CRect(0, 0, 8, 8), nullptr));
    ASSERT_TRUE(layered.Create(L"l", WS_POPUP | WS_VISIBLE, CRect(0, 0, 8, 8), nullptr, 0, WS_EX_LAYERED));
    Kit::ProcessPendingMessages();
    CDC memory;
    memory.CreateCompatibleDC(nullptr);
    CBitmap picture;
    picture.CreateCompatibleBitmap(nullptr, 16, 16);
    memory.SelectObject(&picture);
    // Half-transparent red (premultiplied) in the picture's top-left quarter, clear elsewhere.
    cairo_t* cr = memory.Cairo();
    cairo_set_source_rgba(cr, 1, 0, 0, 128 / 255.0);
    cairo_rectangle(cr, 0, 0, 8, 8);
    cairo_fill(cr);
    // A constant alpha of 255 with AC_SRC_ALPHA makes each pixel's own alpha decide its blending.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    SIZE size{16, 16};
    POINT at{100, 50};
    // A window without WS_EX_LAYERED refuses the update.
    EXPECT_FALSE(UpdateLayeredWindow(plain.m_hWnd, nullptr, nullptr, &memory, nullptr, 0, &blend, ULW_ALPHA));
    ASSERT_TRUE(UpdateLayeredWindow(layered.m_hWnd, &at, &size, &memory, nullptr, 0, &blend, ULW_ALPHA));
    EXPECT_TRUE(Kit::Layered(layered.m_hWnd).perPixelAlpha);
    CRect r;
    layered.GetWindowRect(&r);
    // The window moves to the given point and takes the picture's size: (100, 50) plus 16 by 16
    // gives (100, 50, 116, 66).
    EXPECT_EQ(r, CRect(100, 50, 116, 66));
    int paints = layered.paints;
    layered.Invalidate();
    Kit::ProcessPendingMessages();
    // After UpdateLayeredWindow, invalidation brings no WM_PAINT; the picture replaces painting.
    EXPECT_EQ(layered.paints, paints);
    // Cairo stores alpha 128 with red premultiplied: 255 * 128 / 255 = 128, so the pixel reads
    // 0x80800000. (12, 12) lies outside the filled quarter and stays fully clear.
    EXPECT_EQ(Kit::PixelAt(layered.m_hWnd, 2, 2), 0x80800000u);
    EXPECT_EQ(Kit::PixelAt(layered.m_hWnd, 12, 12), 0u);
}
