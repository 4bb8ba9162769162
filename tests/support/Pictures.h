#pragma once
// Screenshots as a test reads them, and the colour bars of the test patterns in them: the synthetic
// camera's and the stack's recorded lesson's. That a window shows a camera or a lesson is judged by
// the pattern's bars in their order along a line through the place where it shows; a count of
// bright colours anywhere passes on other things (a tool bar's buttons and level meter in a
// published display area gave five).
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace melno::test {

// A screenshot: width, height and 0xRRGGBB pixels, row by row. Empty when unread.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
// A binary PPM (P6, depth 255), as XScreen::SaveScreenshot writes it.
Picture ReadPicture(const std::filesystem::path& ppm);
// Writes `picture` as such a PPM; false when the file cannot be written.
bool WritePicture(const std::filesystem::path& ppm, const Picture& picture);

// A rectangle of a picture or a screen: left and top included, right and bottom not.
struct Place {
    int left = 0, top = 0, right = 0, bottom = 0;
};
std::ostream& operator<<(std::ostream& out, const Place& place);

// The bars of a test pattern, left to right (three or more): colours whose channels are each full
// or none.
struct BarPattern {
    std::string name;
    std::vector<std::uint32_t> colours;
    // The bars move sideways and wrap around: a line shows them in any rotation of their order.
    bool scrolls = false;
};
// The synthetic camera's eight bars (av/devices SyntheticPatternColour), scrolling.
extern const BarPattern kCameraBars;
// The stack's recorded lesson (ffmpeg's testsrc2, tools/stack/webhost.py): six bars that stay.
extern const BarPattern kLessonBars;

// What a look for a pattern's bars found: the row that shows them, else the row that showed the
// longest part of their order, with that row's runs of bar colours ("Y 4-31 C 33-62 ...").
struct BarsSeen {
    bool found = false;
    int row = -1;
    std::string runs;
    std::string pattern; // the pattern's name
};
std::ostream& operator<<(std::ostream& out, const BarsSeen& seen);

// Looks along every `step`-th row of `place` (clipped to the picture) for all of the pattern's bars
// side by side in their order: runs of one bar colour each (a pixel is a bar colour when each
// channel is clearly full or clearly none), a bar's next one after at most a narrow seam, the inner
// bars of about one width. The first and last bar may be cut by the place's edges or a scrolled
// bar's two parts.
BarsSeen FindBars(const Picture& picture, const Place& place, const BarPattern& pattern, int step = 3);

} // namespace melno::test
