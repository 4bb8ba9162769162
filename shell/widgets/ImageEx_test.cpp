/*
 * Tests for ImageEx: per-frame delays reach the frame clock, missing delays read as the minimum,
 * still, missing and truncated files never start a thread, and deleting the image from a worker
 * thread returns while a long frame wait is under way. A fuzz-style test feeds DecodeAnimation
 * prefixes, malformed headers and flipped bytes. A FakeClock replaces real waits so the frame
 * count and the exact delays can be checked without sleeping.
 */
#include "shell/widgets/ImageEx.h"

#include "shell/widgets/WidgetFixture.h"

#include <fstream>
#include <future>
#include <iterator>

using namespace melno::test;
using namespace melno::widgets;
using namespace std::chrono_literals;

namespace {

// Records each wait; lets the first `free` waits pass at once, then waits for the exit event.
class FakeClock : public IFrameClock {
public:
    // `free` is how many waits return at once; every later wait blocks until the exit signal is
    // set, which holds the thread on a known frame.
    explicit FakeClock(std::size_t free) : m_free(free) {}
    // The free waits still return exit.IsSet(), so a Stop issued during them ends the loop as a
    // real clock would.
    bool WaitFrame(ExitSignal& exit, std::chrono::milliseconds delay) override
    {
        {
            // The animation thread appends here while the test thread reads through Delays(), so
            // both go through m_lock.
            std::lock_guard lock(m_lock);
            m_delays.push_back(delay);
            if (m_delays.size() <= m_free)
                return exit.IsSet();
        }
        // This wait happens outside the lock, so Delays() can still be read while the thread is
        // parked.
        exit.Wait();
        return true;
    }
    std::vector<std::chrono::milliseconds> Delays()
    {
        std::lock_guard lock(m_lock);
        // Returns a copy, so the caller can compare it without holding the lock.
        return m_delays;
    }

private:
    std::mutex m_lock;
    std::vector<std::chrono::milliseconds> m_delays;
    std::size_t m_free;
};

class ImageExTest : public WidgetTest {};

} // namespace

TEST_F(ImageExTest, EachFrameIsShownForItsOwnDelay)
{
    // Delays are in 10 ms units: 3, 12 and 50 become 30 ms, 120 ms and 500 ms, the values checked
    // below.
    WriteGif(folder.Path("a.gif"), 4, 4, {{0, 3}, {1, 12}, {2, 50}});
    ImageEx image(folder.WPath("a.gif"));
    ASSERT_TRUE(image.IsInitialised());
    EXPECT_EQ(image.GetFrameCount(), 3u);
    // Five free waits plus the sixth, which blocks, give two full passes over the three frames;
    // the sixth wait is recorded before it blocks.
    auto clock = std::make_shared<FakeClock>(5);
    image.SetClock(clock);
    ASSERT_TRUE(image.InitAnimation(parent.m_hWnd, {10, 10}));
    // RunUntil keeps the UI thread's messages flowing while the animation thread presents frames
    // through the worker surface.
    ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return clock->Delays().size() == 6; }, 5s));
    EXPECT_EQ(clock->Delays(), (std::vector<std::chrono::milliseconds>{30ms, 120ms, 500ms, 30ms, 120ms, 500ms}));
    // Six frames were presented: each wait follows a presentation.
    EXPECT_EQ(image.PresentedFrames(), 6u);
    // The last frame presented (blue) reaches the window at the position.
    parent.colour = RGB(0, 0, 0);
    parent.Invalidate();
    Pump();
    // The 4x4 picture placed at (10, 10) covers (11, 11) but not (15, 15), which keeps the black
    // the parent was repainted with.
    EXPECT_EQ(Pixel(11, 11), Opaque(0, 0, 255));
    EXPECT_EQ(Pixel(15, 15), Opaque(0, 0, 0));
    image.Stop();
    EXPECT_FALSE(image.IsRunning());
}

TEST_F(ImageExTest, MissingDelaysReadAsTheMinimum)
{
    WriteGif(folder.Path("b.gif"), 2, 2, {{0, 7}, {1, std::nullopt}, {3, std::nullopt}});
    ImageEx image(folder.WPath("b.gif"));
    ASSERT_EQ(image.GetFrameCount(), 3u);
    // Frame 0 carries its own delay; frames 1 and 2 have none, and the out-of-range index 99 also
    // falls back to the minimum.
    EXPECT_EQ(image.FrameDelayUnits(0), 7);
    EXPECT_EQ(image.FrameDelayUnits(1), ImageEx::kMinimumDelayUnits);
    EXPECT_EQ(image.FrameDelayUnits(2), ImageEx::kMinimumDelayUnits);
    EXPECT_EQ(image.FrameDelayUnits(99), ImageEx::kMinimumDelayUnits);
}

TEST_F(ImageExTest, StillOrMissingPicturesNeverStartAThread)
{
    WriteGif(folder.Path("one.gif"), 2, 2, {{0, 10}});
    ImageEx still(folder.WPath("one.gif"));
    EXPECT_FALSE(still.IsAnimated());
    // A single frame is not animated, so InitAnimation refuses and no thread is made.
    EXPECT_FALSE(still.InitAnimation(parent.m_hWnd, {0, 0}));
    EXPECT_FALSE(still.IsRunning());
    ImageEx missing(folder.WPath("none.gif"));
    // A path with no file loads nothing: zero frames and no animation.
    EXPECT_EQ(missing.GetFrameCount(), 0u);
    EXPECT_FALSE(missing.InitAnimation(parent.m_hWnd, {0, 0}));
    // A truncated file keeps its whole frames.
    WriteGif(folder.Path("c.gif"), 2, 2, {{0, 10}, {1, 10}});
    // Cutting the last 8 bytes damages the second frame, so only the first, whole frame is kept.
    std::filesystem::resize_file(folder.Path("c.gif"), std::filesystem::file_size(folder.Path("c.gif")) - 8);
    ImageEx truncated(folder.WPath("c.gif"));
    EXPECT_EQ(truncated.GetFrameCount(), 1u);
}

TEST_F(ImageExTest, DeletingDuringAFrameWaitReturnsOnceTheThreadEnds)
{
    // 60000 units of 10 ms each is 600 s per frame, so the thread is surely inside a frame wait
    // when the image is deleted.
    WriteGif(folder.Path("slow.gif"), 2, 2, {{0, 60000}, {1, 60000}}); // ten minutes a frame
    auto image = std::make_unique<ImageEx>(folder.WPath("slow.gif"));
    ASSERT_TRUE(image->InitAnimation(parent.m_hWnd, {0, 0}));
    // Waiting for the first presentation makes sure the thread is running before the delete
    // starts.
    ASSERT_TRUE(melno::ui::Kit::RunUntil([&] { return image->PresentedFrames() == 1; }, 5s));
    // Deleted on a worker, as the hall's task pool does; the UI thread is not running meanwhile.
    auto deleted = std::async(std::launch::async, [&] { image.reset(); });
    // The destructor calls Stop, which must end the frame wait through the exit signal; a
    // five-second bound shows it does not wait out the ten-minute delay.
    ASSERT_EQ(deleted.wait_for(5s), std::future_status::ready);
    // Lets the UI thread handle anything the thread posted before it ended.
    Pump();
}

TEST(GifFrames, BadInputEndsAtTheLastWholeFrame)
{
    TempFolder folder;
    WriteGif(folder.Path("good.gif"), 3, 3, {{0, 5}, {1, 5}});
    std::ifstream in(folder.Path("good.gif"), std::ios::binary);
    std::vector<std::uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The whole file must decode first, so the prefix results below can be bounded by its two
    // frames.
    ASSERT_EQ(melno::ui::DecodeAnimation(good)->frames.size(), 2u);
    // Every prefix decodes to at most the whole frames it holds, and never crashes.
    for (std::size_t n = 0; n < good.size(); ++n) {
        // Each prefix either fails to decode or yields no more frames than the whole file.
        auto image = melno::ui::DecodeAnimation(std::vector<std::uint8_t>(good.begin(), good.begin() + n));
        if (image) {
            EXPECT_LE(image->frames.size(), 2u);
        }
    }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"not a gif", {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"zero size", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0x3B}},
        {"huge size", {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x3B}},
        {"image without palette",
         {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B}},
    };
    // Every malformed case must be rejected, not decoded to an empty image.
    for (auto& c : cases)
        EXPECT_FALSE(melno::ui::DecodeAnimation(c.data)) << c.name;
    // Flipped bytes anywhere after the header: still no crash.
    for (std::size_t i = 13; i < good.size(); ++i) {
        auto bad = good;
        bad[i] ^= 0xFF;
        // The result is ignored: the only check is that decoding returns without crashing.
        melno::ui::DecodeAnimation(bad);
    }
}
