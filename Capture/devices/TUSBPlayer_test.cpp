/*
 * Tests the local preview: its thread ends at once without a window, a frame is stretched over the
 * window by its own recorded size, and a frame whose payload is shorter than that size is consumed
 * but not drawn.
 */
#include "Capture/devices/TUSBPlayer.h"

#include "Capture/testing/CaptureTestSupport.h"
#include "Capture/devices/TUSBCameraCapture.h"
#include "ui/core/Kit.h"
#include "ui/core/Wnd.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using melno::ui::Kit;

namespace {

// A 320 x 240 frame: left half red, right half blue (bottom-up B,G,R).
TMBuffer HalfAndHalf()
{
    const int width = 320, height = 240;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 3];
            // Byte 0 is blue and byte 2 red, so the left half is 0,0,255 (red) and the right
            // 255,0,0 (blue).
            p[0] = x < width / 2 ? 0 : 255;
            p[1] = 0;
            p[2] = x < width / 2 ? 255 : 0;
        }
    TMBuffer frame(pixels.data(), pixels.size(), kBufferRawVideo, 0, 0);
    frame.Video().width = width;
    frame.Video().height = height;
    return frame;
}

TEST(LocalPreview, WithoutAWindowTheThreadEndsAtOnce)
{
    TUSBPlayer player;
    TUSBCameraCapture camera;
    player.SetSource(&camera);
    ASSERT_TRUE(player.Start());
    // Run returns false without a window, so the thread stops with no frame pushed.
    ASSERT_TRUE(WaitUntil([&] { return player.IsStopped(); }, 5s));
}

TEST(LocalPreview, StretchesTheFrameBySizeOfTheFrameNotOfTheCamera)
{
    CWnd window;
    ASSERT_TRUE(window.Create(L"preview", WS_POPUP | WS_VISIBLE, CRect(0, 0, 640, 480), nullptr));
    TUSBCameraCapture camera; // closed: its connected size says nothing about the frames
    TUSBPlayer player;
    player.SetWindow(window.m_hWnd);
    player.SetSource(&camera);
    ASSERT_TRUE(player.Start());
    player.PushData(HalfAndHalf());
    TMBuffer shortFrame = HalfAndHalf();
    // 1000 bytes against the 320 x 240 x 3 = 230400 its size asks for.
    shortFrame.payload.resize(1000); // shorter than its size says: consumed, not drawn
    player.PushData(shortFrame);
    ASSERT_TRUE(WaitUntil([&] { return player.FramesConsumed() == 2; }, 5s));
    // Clearing the source is what ends the player's loop.
    player.SetSource(nullptr);
    ASSERT_TRUE(WaitUntil([&] { return player.IsStopped(); }, 5s));
    EXPECT_EQ(player.FramesDrawn(), 1u);
    Kit::ProcessPendingMessages();
    // The 320 x 240 frame is stretched twice over the 640 x 480 window: x 100 maps to frame x 50,
    // left of 160, so red; x 540 maps to 270, blue; (600, 470) near the corner shows the stretch
    // reaches the client edge.
    EXPECT_EQ(Kit::PixelAt(window.m_hWnd, 100, 240), 0xFFFF0000u);
    EXPECT_EQ(Kit::PixelAt(window.m_hWnd, 540, 240), 0xFF0000FFu);
    EXPECT_EQ(Kit::PixelAt(window.m_hWnd, 600, 470), 0xFF0000FFu);
    player.SetWindow(nullptr);
    window.DestroyWindow();
}

} // namespace
