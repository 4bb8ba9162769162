#include "tests/support/Pictures.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace melno::test {

namespace {

// A bar colour by its channels: red 4, green 2, blue 1 (black 0, white 7); -1 for any other colour.
constexpr int kNoBar = -1;
constexpr char kLetters[] = "KBGCRMYW";

int BarColour(std::uint32_t pixel)
{
    int code = 0;
    for (int shift : {16, 8, 0}) {
        const int value = (pixel >> shift) & 0xFF;
        // The seams between bars blend them; an encoded picture moves a full or empty channel by a
        // few dozen at most.
        if (value >= 160)
            code = code * 2 + 1;
        else if (value <= 95)
            code = code * 2;
        else
            return kNoBar;
    }
    return code;
}

int PatternColour(std::uint32_t rgb)
{
    return ((rgb >> 16) & 0x80 ? 4 : 0) | ((rgb >> 8) & 0x80 ? 2 : 0) | (rgb & 0x80 ? 1 : 0);
}

// A stretch of one bar colour along a row: [start, end).
struct Run {
    int colour;
    int start, end;
    int Width() const { return end - start; }
};

// Narrower stretches are seams or specks, never a bar.
constexpr int kShortestRun = 4;

// The row's runs of bar colours; one colour on both sides of a seam or speck is one run.
std::vector<Run> Runs(const Picture& picture, int y, int left, int right)
{
    std::vector<int> colours;
    for (int x = left; x < right; ++x)
        colours.push_back(BarColour(picture.At(x, y)));
    std::vector<Run> runs;
    std::size_t start = 0;
    for (std::size_t x = 1; x <= colours.size(); ++x) {
        if (x < colours.size() && colours[x] == colours[start])
            continue;
        const int colour = colours[start];
        if (colour != kNoBar && x - start >= kShortestRun) {
            if (!runs.empty() && runs.back().colour == colour)
                runs.back().end = left + int(x);
            else
                runs.push_back({colour, left + int(start), left + int(x)});
        }
        start = x;
    }
    return runs;
}

std::string Describe(const std::vector<Run>& runs)
{
    std::string text;
    for (const Run& run : runs)
        text += (text.empty() ? "" : " ") + std::string(1, kLetters[run.colour]) + " " + std::to_string(run.start) + "-" +
                std::to_string(run.end);
    return text.empty() ? "no bar colour" : text;
}

// Whether `window` (as many runs as the pattern has bars, in its order) are the pattern's bars: the
// inner ones about one width, the seams between them narrow.
bool LookLikeBars(const std::vector<Run>& window)
{
    if (window.size() < 3)
        return false;
    std::vector<int> inner;
    for (std::size_t i = 1; i + 1 < window.size(); ++i)
        inner.push_back(window[i].Width());
    std::vector<int> sorted = inner;
    std::sort(sorted.begin(), sorted.end());
    const int width = sorted[sorted.size() / 2];
    for (const int w : inner)
        if (w * 10 < width * 6 || w * 10 > width * 15)
            return false;
    for (std::size_t i = 1; i < window.size(); ++i)
        if (window[i].start - window[i - 1].end > std::max(3, width / 3))
            return false;
    return true;
}

} // namespace

Picture ReadPicture(const std::filesystem::path& ppm)
{
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    in.get();
    if (magic != "P6" || width <= 0 || height <= 0 || depth != 255)
        return {};
    std::string data(static_cast<std::size_t>(width) * height * 3, '\0');
    if (!in.read(data.data(), static_cast<std::streamsize>(data.size())))
        return {};
    Picture picture{width, height, {}};
    picture.pixels.reserve(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < data.size(); i += 3)
        picture.pixels.push_back(std::uint32_t(std::uint8_t(data[i])) << 16 | std::uint32_t(std::uint8_t(data[i + 1])) << 8 |
                                 std::uint8_t(data[i + 2]));
    return picture;
}

bool WritePicture(const std::filesystem::path& ppm, const Picture& picture)
{
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
    std::string data;
    data.reserve(picture.pixels.size() * 3);
    for (const std::uint32_t rgb : picture.pixels) {
        data.push_back(static_cast<char>(rgb >> 16));
        data.push_back(static_cast<char>(rgb >> 8));
        data.push_back(static_cast<char>(rgb));
    }
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

std::ostream& operator<<(std::ostream& out, const Place& place)
{
    return out << "(" << place.left << ", " << place.top << ")-(" << place.right << ", " << place.bottom << ")";
}

const BarPattern kCameraBars{"the synthetic camera's bars",
                             {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000},
                             true};
const BarPattern kLessonBars{"the recorded lesson's bars", {0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF}, false};

std::ostream& operator<<(std::ostream& out, const BarsSeen& seen)
{
    if (seen.row < 0)
        return out << "no row looked at for " << seen.pattern;
    if (seen.found)
        return out << seen.pattern << " in row " << seen.row << ": " << seen.runs;
    return out << "no row shows " << seen.pattern << " in their order; the longest part of it in row " << seen.row << ": "
               << seen.runs;
}

BarsSeen FindBars(const Picture& picture, const Place& place, const BarPattern& pattern, int step)
{
    const int left = std::max(place.left, 0), right = std::min(place.right, picture.width);
    const int top = std::max(place.top, 0), bottom = std::min(place.bottom, picture.height);
    const std::size_t count = pattern.colours.size();
    std::vector<int> order;
    for (const std::uint32_t rgb : pattern.colours)
        order.push_back(PatternColour(rgb));
    // The bar after each bar colour; -1 for the last of a pattern that stays, and for colours that
    // are no bar of it.
    int next[8];
    std::fill(std::begin(next), std::end(next), kNoBar);
    for (std::size_t i = 0; i < count; ++i)
        if (pattern.scrolls || i + 1 < count)
            next[order[i]] = order[(i + 1) % count];

    BarsSeen seen;
    seen.pattern = pattern.name;
    std::size_t longest = 0;
    for (int y = top; y < bottom && left < right; y += std::max(step, 1)) {
        const std::vector<Run> runs = Runs(picture, y, left, right);
        for (std::size_t first = 0; first < runs.size(); ++first) {
            // A pattern that stays starts with its first bar.
            if (!pattern.scrolls && runs[first].colour != order[0])
                continue;
            std::size_t length = 1;
            while (first + length < runs.size() && length < count &&
                   next[runs[first + length - 1].colour] == runs[first + length].colour)
                ++length;
            if (length > longest || seen.row < 0) {
                longest = length;
                seen.row = y;
                seen.runs = Describe(runs);
            }
            if (length == count &&
                LookLikeBars(std::vector<Run>(runs.begin() + std::ptrdiff_t(first), runs.begin() + std::ptrdiff_t(first + count))))
                return {true, y, Describe(runs), pattern.name};
        }
        if (seen.row < 0) {
            seen.row = y;
            seen.runs = Describe(runs);
        }
    }
    return seen;
}

} // namespace melno::test
