// The level meter: levels from block loudness, its bars on screen, and its registration while the
// capture thread calls it.
#include "classroom/volume/VolumeLoudness.h"

#include "runtime/Registry.h"
#include "ui/core/Kit.h"
#include "ui/core/KitTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using melno::ui::Kit;
using melno::ui::test::Argb;

namespace {

// Builds a 16-bit block of `samples` samples (4096 bytes by default), each with magnitude
// |sample|.
std::vector<std::uint8_t> Block16(std::int16_t sample, int samples = 2048)
{
    std::vector<std::uint8_t> bytes(samples * 2);
    for (int i = 0; i < samples; ++i) {
        // Alternating signs: the absolute value is what counts.
        std::int16_t s = (i % 2) ? sample : static_cast<std::int16_t>(-sample);
        std::memcpy(bytes.data() + 2 * i, &s, 2);
    }
    return bytes;
}

} // namespace

// Each case feeds a fresh meter, so its level starts at 0; the meter has no window, so the level
// is stored without any repaint.
TEST(VolumeLoudnessTest, SixteenBitBlocksLightBarsByTheirMeanPerByte)
{
    // A constant |sample| s gives a per-byte mean of s / 2.
    struct Case {
        std::int16_t sample;
        unsigned meanPerByte;
        int level;
    } cases[] = {{0, 0, 0},     {140, 70, 0},   {200, 100, 0},  {280, 140, 1},    {560, 280, 2},
                 {700, 350, 3}, {980, 490, 4},  {1400, 700, 5}, {32767, 16383, 5}, {-32768, 16384, 5}};
    // Worked: 700 gives 700 * 2048 / 4096 = 350, which is 2.5 bars rounded up to 3. -32768 gives
    // 16384 because its magnitude does not fit in int16 but does fit in int.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        const auto block = Block16(c.sample);
        EXPECT_EQ(VolumeLoudness::MeanLoudness(block.data(), int(block.size()), 16), c.meanPerByte);
        VolumeLoudness meter;
        meter.SetAudioData(block.data(), int(block.size()));
        EXPECT_EQ(meter.Level(), c.level);
    }
}

// 139 stays below one bar, 140 is exactly one, and 210 is 1.5, which rounds to 2. 5000 is clamped
// at five bars.
TEST(VolumeLoudnessTest, LevelsRoundHalvesUpFromOneBar)
{
    struct Case {
        unsigned mean;
        int level;
    } cases[] = {{69, 0}, {70, 0}, {139, 0}, {140, 1}, {209, 1}, {210, 2}, {280, 2}, {349, 2}, {350, 3}, {700, 5}, {5000, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(VolumeLoudness::LevelFor(c.mean), c.level) << c.mean;
}

TEST(VolumeLoudnessTest, SampleWidthsDecideHowBytesAreRead)
{
    VolumeLoudness meter;
    EXPECT_EQ(meter.BitsPerSample(), 0);
    const auto loud = Block16(1400);
    meter.SetAudioData(loud.data(), int(loud.size()));
    // The message reports the fallback: with no format set yet, SetAudioData reads 16 bits and
    // stores that width.
    EXPECT_EQ(meter.BitsPerSample(), 16) << "no format yet reads as 16 bits";
    EXPECT_EQ(meter.Level(), 5);

    // 8 bits: distance from the middle value 128, per byte.
    std::vector<std::uint8_t> eight(4096);
    for (std::size_t i = 0; i < eight.size(); ++i)
        eight[i] = (i % 2) ? 128 + 100 : 128 - 100;
    EXPECT_EQ(VolumeLoudness::MeanLoudness(eight.data(), int(eight.size()), 8), 100u);
    meter.SetSampleFormat(8, 2);
    meter.SetAudioData(eight.data(), int(eight.size()));
    EXPECT_EQ(meter.Level(), 0);
    std::vector<std::uint8_t> silent(4096, 128);
    EXPECT_EQ(VolumeLoudness::MeanLoudness(silent.data(), int(silent.size()), 8), 0u);

    // Widths the meter does not read show nothing.
    meter.SetSampleFormat(16, 2);
    meter.SetAudioData(loud.data(), int(loud.size()));
    // The level is put at 5 first, so the drop to 0 below comes from the 24-bit width.
    ASSERT_EQ(meter.Level(), 5);
    meter.SetSampleFormat(24, 2);
    meter.SetAudioData(loud.data(), int(loud.size()));
    EXPECT_EQ(meter.Level(), 0);
    EXPECT_EQ(VolumeLoudness::MeanLoudness(loud.data(), int(loud.size()), 24), 0u);
}

TEST(VolumeLoudnessTest, PaintsItsBarsAndIsFoundOnlyWhileOnScreen)
{
    melno::ui::test::Swatch bar(RGB(10, 20, 30));
    // The parent window's own colour differs from every meter colour.
    ASSERT_TRUE(bar.Create(L"bar", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 60), nullptr));
    auto meter = std::make_unique<VolumeLoudness>();
    // The meter sits at (20, 10) in the parent, so each pixel check below adds that offset.
    ASSERT_TRUE(meter->Create(L"meter", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(20, 10, 72, 45), &bar,
                              VolumeLoudness::kControlId));
    // Registration happens in OnPaint, and no paint has been processed yet.
    EXPECT_FALSE(NamedObjectRegistry::Instance().Contains(kLevelMeterName)) << "not before its first paint";
    // Delivers the first WM_PAINT, which registers the meter and clears its caption.
    Kit::ProcessPendingMessages();
    EXPECT_TRUE(NamedObjectRegistry::Instance().Contains(kLevelMeterName));
    EXPECT_EQ(meter->GetWindowText(), L"");

    // Fed through the registry, as the capture does, from another thread.
    const auto block = Block16(700); // three bars
    // Finds the meter through the registry, as the capture does, on a second thread.
    std::thread capture([&] {
        NamedObjectRegistry::Instance().Use<ILevelMeter>(kLevelMeterName, [&](ILevelMeter& found) {
            found.SetSampleFormat(16, 2);
            found.SetAudioData(block.data(), int(block.size()));
        });
    });
    capture.join();
    // Processes the repaint that SetAudioData asked for when the level went from 0 to 3.
    Kit::ProcessPendingMessages();
    for (int i = 0; i < VolumeLoudness::kBars; ++i) {
        const RECT& r = meter->BarRects()[i];
        EXPECT_EQ(r.right - r.left, 5);
        EXPECT_EQ(r.bottom - r.top, 12);
        // Bar centres: bar 0 is (4, 14) in the meter, which is (24, 24) in the parent.
        const std::uint32_t pixel = Kit::PixelAt(bar.m_hWnd, 20 + (r.left + r.right) / 2, 10 + (r.top + r.bottom) / 2);
        EXPECT_EQ(pixel, Argb(i < 3 ? VolumeLoudness::kLitColour : VolumeLoudness::kUnlitColour)) << i;
    }
    // (1, 1) lies left of and above bar 0, which starts at (2, 8).
    EXPECT_EQ(Kit::PixelAt(bar.m_hWnd, 20 + 1, 10 + 1), Argb(VolumeLoudness::kBackground));
    // x 40 lies past the last bar, which ends at 35, and y 30 lies below the bars, which end at
    // 20.
    EXPECT_EQ(Kit::PixelAt(bar.m_hWnd, 20 + 40, 10 + 30), Argb(VolumeLoudness::kBackground));

    // Blocks that keep the level ask for no repaint; the next change is still shown.
    int paints = 0;
    // Counts only WM_PAINT messages sent to the meter's window.
    Kit::SetMessageObserver([&](const MSG& msg) { paints += msg.hwnd == meter->m_hWnd && msg.message == WM_PAINT; });
    const auto feed = [&](const std::vector<std::uint8_t>& data) {
        // Each block is fed from its own thread, then pending messages are processed so any
        // repaint happens before the count is read.
        std::thread([&] { meter->SetAudioData(data.data(), int(data.size())); }).join();
        Kit::ProcessPendingMessages();
    };
    // Mean 380 is 2.71 bars, which rounds to 3, the same level, so no invalidation.
    feed(Block16(760)); // still three bars
    feed(Block16(700));
    EXPECT_EQ(paints, 0);
    // The drop to 0 bars is the only change, so it gives the single paint.
    feed(Block16(0));
    EXPECT_EQ(paints, 1);
    Kit::SetMessageObserver(nullptr);
    // (24, 24) in the parent is bar 0, which is now unlit.
    EXPECT_EQ(Kit::PixelAt(bar.m_hWnd, 20 + 4, 10 + 14), Argb(VolumeLoudness::kUnlitColour));

    meter.reset();
    // The destructor has unregistered the meter, so the name is gone.
    EXPECT_FALSE(NamedObjectRegistry::Instance().Contains(kLevelMeterName));
    bar.DestroyWindow();
}

TEST(VolumeLoudnessTest, AMeterDestroyedWhileTheCaptureFeedsItIsNeverCalledAfterwards)
{
    melno::ui::test::Swatch bar(RGB(10, 20, 30));
    ASSERT_TRUE(bar.Create(L"bar", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 60), nullptr));
    const auto block = Block16(1400);
    // Repeated rounds give a destroy that races a lookup more than one chance to happen.
    for (int round = 0; round < 20; ++round) {
        auto meter = std::make_unique<VolumeLoudness>();
        ASSERT_TRUE(meter->Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 52, 35), &bar,
                                  VolumeLoudness::kControlId));
        Kit::ProcessPendingMessages();
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0}, lookups{0};
        std::thread capture([&] {
            // Counts every lookup attempt, whether or not the meter is found.
            for (; !stop; ++lookups) {
                NamedObjectRegistry::Instance().Use<ILevelMeter>(kLevelMeterName, [&](ILevelMeter& found) {
                    found.SetAudioData(block.data(), int(block.size()));
                    ++calls;
                });
                std::this_thread::yield();
            }
        });
        // Ensures at least one call has reached the live meter before it is destroyed.
        ASSERT_TRUE(Kit::RunUntil([&] { return calls > 0; }, std::chrono::seconds(10)));
        meter.reset(); // while the thread keeps looking it up
        const int after = calls, lookedUp = lookups;
        // Demands 100 more lookups after destruction, so the thread keeps trying while no meter is
        // registered.
        EXPECT_TRUE(Kit::RunUntil([&] { return lookups > lookedUp + 100; }, std::chrono::seconds(10)));
        stop = true;
        capture.join();
        // Any call after the reset would have raised `calls` above the value read right after
        // destruction.
        EXPECT_EQ(calls, after) << "a call reached the destroyed meter";
    }
    bar.DestroyWindow();
}
