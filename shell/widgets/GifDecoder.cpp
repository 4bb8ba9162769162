/*
 * Decodes a GIF by walking its blocks in file order. Reader hands out bytes, little-endian words
 * and sub-block chains, and records any read past the end. Lzw expands one image's codes into
 * palette indices, and DecodeGif paints them onto a persistent canvas and snapshots it as a frame.
 * A graphic control block sets disposal, transparency and delay for the next image only. A failure
 * or unknown block stops the walk but keeps finished frames; no frames gives nullopt.
 */
#include "shell/widgets/GifDecoder.h"

#include <fstream>
#include <iterator>

namespace melno::widgets {

namespace {

// These caps bound memory: at most 4096×4096 pixels per frame and 2048 frames.
constexpr int kMaxSide = 4096;
constexpr std::size_t kMaxFrames = 2048;

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& data) : m_data(data) {}
    bool Has(std::size_t n) const { return m_pos + n <= m_data.size(); }
    // A read past the end yields 0 and latches m_failed instead of throwing. Callers check
    // Failed() after a group of reads.
    std::uint8_t Byte() { return Has(1) ? m_data[m_pos++] : (m_failed = true, 0); }
    int Word()
    {
        // The low byte gets its own statement because the order of two Byte() calls within one
        // expression is unspecified.
        int low = Byte();
        return low | (Byte() << 8);
    }
    bool Failed() const { return m_failed; }
    // Reads data sub-blocks up to the terminator.
    std::vector<std::uint8_t> SubBlocks()
    {
        std::vector<std::uint8_t> out;
        while (!m_failed) {
            // Each sub-block is a size byte of 1 to 255 followed by that many bytes, and a size of
            // 0 ends the chain. A chain cut short sets m_failed and returns what was read so far.
            int size = Byte();
            if (size == 0 || m_failed)
                break;
            if (!Has(size)) {
                m_failed = true;
                break;
            }
            out.insert(out.end(), m_data.begin() + m_pos, m_data.begin() + m_pos + size);
            m_pos += size;
        }
        return out;
    }
    void SkipSubBlocks() { SubBlocks(); }

private:
    const std::vector<std::uint8_t>& m_data;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// LZW decoding of one image's indices; stops at the end code, at `count` indices or at the end of data.
std::vector<std::uint8_t> Lzw(const std::vector<std::uint8_t>& data, int minCodeSize, std::size_t count)
{
    std::vector<std::uint8_t> out;
    // These bounds keep the clear and end codes inside the 4096-entry table. For example, size 2
    // gives clear 4, end 5 and first new code 6, with codes starting at 3 bits.
    if (minCodeSize < 1 || minCodeSize > 11)
        return out;
    out.reserve(count);
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::vector<std::uint16_t> prefix(4096);
    std::vector<std::uint8_t> suffix(4096), stack;
    int codeSize = minCodeSize + 1, next = end + 1, previous = -1;
    std::uint8_t first = 0;
    for (int c = 0; c < clear; ++c)
        suffix[c] = static_cast<std::uint8_t>(c);
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::size_t pos = 0;
    while (out.size() < count) {
        // Codes are packed least significant bit first, so each new byte goes above the bits still
        // waiting.
        while (bitCount < codeSize && pos < data.size()) {
            bits |= static_cast<std::uint32_t>(data[pos++]) << bitCount;
            bitCount += 8;
        }
        if (bitCount < codeSize)
            break;
        int code = static_cast<int>(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end)
            break;
        // After a clear, the first code must be a literal.
        if (previous < 0) {
            if (code >= clear)
                break;
            out.push_back(static_cast<std::uint8_t>(code));
            previous = code;
            first = static_cast<std::uint8_t>(code);
            continue;
        }
        int in = code;
        stack.clear();
        // A code equal to next names the entry being built now: the previous string plus its own
        // first byte. That byte is pushed first because the stack is read in reverse.
        if (code >= next) {
            if (code > next)
                break; // corrupt
            stack.push_back(first);
            code = previous;
        }
        while (code >= clear) {
            // These checks stop a corrupt prefix chain from reading outside the table or looping
            // without end.
            if (code >= 4096 || stack.size() > 4096)
                return out;
            stack.push_back(suffix[code]);
            code = prefix[code];
        }
        first = suffix[code];
        stack.push_back(first);
        for (auto it = stack.rbegin(); it != stack.rend() && out.size() < count; ++it)
            out.push_back(*it);
        if (next < 4096) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = first;
            ++next;
            // The width grows once the next free code no longer fits. With minimum size 2, next
            // reaching 8 moves codes from 3 to 4 bits. At 4096 entries the table stops growing.
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = in;
    }
    return out;
}

std::vector<std::uint32_t> ReadPalette(Reader& reader, int size)
{
    std::vector<std::uint32_t> palette(size);
    for (auto& entry : palette) {
        std::uint32_t r = reader.Byte(), g = reader.Byte(), b = reader.Byte();
        entry = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    return palette;
}

} // namespace

std::optional<GifImage> DecodeGif(const std::vector<std::uint8_t>& data)
{
    Reader reader(data);
    // 13 bytes are the signature plus the logical screen descriptor.
    if (!reader.Has(13))
        return std::nullopt;
    std::string signature;
    for (int i = 0; i < 6; ++i)
        signature += static_cast<char>(reader.Byte());
    if (signature != "GIF87a" && signature != "GIF89a")
        return std::nullopt;
    GifImage image;
    image.width = reader.Word();
    image.height = reader.Word();
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxSide || image.height > kMaxSide)
        return std::nullopt;
    int flags = reader.Byte();
    reader.Byte(); // background colour index: the canvas starts transparent
    reader.Byte(); // aspect ratio
    std::vector<std::uint32_t> global;
    if (flags & 0x80)
        global = ReadPalette(reader, 2 << (flags & 7));

    std::size_t canvasSize = static_cast<std::size_t>(image.width) * image.height;
    std::vector<std::uint32_t> canvas(canvasSize, 0);
    std::optional<int> delay;
    int disposal = 0, transparent = -1;
    while (!reader.Failed() && image.frames.size() < kMaxFrames) {
        int block = reader.Byte();
        if (reader.Failed() || block == 0x3B)
            break;
        if (block == 0x21) {
            int label = reader.Byte();
            auto body = reader.SubBlocks();
            // In the graphic control block, bits 2–4 of the packed byte are the disposal and bit 0
            // marks byte 3 as the transparent index. Bytes 1–2 are the delay, low byte first.
            if (label == 0xF9 && body.size() >= 4) {
                disposal = (body[0] >> 2) & 7;
                transparent = (body[0] & 1) ? body[3] : -1;
                delay = body[1] | (body[2] << 8);
            }
            continue;
        }
        if (block != 0x2C)
            break;
        int left = reader.Word(), top = reader.Word(), width = reader.Word(), height = reader.Word();
        int imageFlags = reader.Byte();
        std::vector<std::uint32_t> palette = global;
        if (imageFlags & 0x80)
            palette = ReadPalette(reader, 2 << (imageFlags & 7));
        int minCodeSize = reader.Byte();
        auto compressed = reader.SubBlocks();
        if (reader.Failed() || palette.empty() || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
            break;
        auto indices = Lzw(compressed, minCodeSize, static_cast<std::size_t>(width) * height);
        std::vector<std::uint32_t> before;
        // Disposal 3 puts back the canvas as it was before this image, so it is saved here.
        if (disposal == 3)
            before = canvas;
        bool interlaced = (imageFlags & 0x40) != 0;
        std::vector<int> rows;
        // Interlaced rows come in four passes. For height 10 the order is 0, 8, 4, 2, 6, 1, 3, 5,
        // 7, 9, and index i lands on rows[i / width].
        if (interlaced) {
            for (int pass : {0, 1, 2, 3}) {
                static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
                for (int y = start[pass]; y < height; y += step[pass])
                    rows.push_back(y);
            }
        } else {
            for (int y = 0; y < height; ++y)
                rows.push_back(y);
        }
        for (std::size_t i = 0; i < indices.size(); ++i) {
            int x = left + static_cast<int>(i % width), y = top + rows[i / width];
            int index = indices[i];
            // A transparent index leaves the canvas pixel as it was. Pixels off the screen and
            // indices beyond the palette are skipped.
            if (index == transparent || x >= image.width || y >= image.height)
                continue;
            if (index < static_cast<int>(palette.size()))
                canvas[static_cast<std::size_t>(y) * image.width + x] = palette[index];
        }
        // Each frame is a full copy of the canvas, taken before disposal.
        image.frames.push_back({canvas, delay});
        // Disposal for the next frame.
        if (disposal == 2) {
            // Disposal 2 clears the image's rectangle, clipped to the screen, to transparent.
            for (int y = std::max(0, top); y < std::min(image.height, top + height); ++y)
                for (int x = std::max(0, left); x < std::min(image.width, left + width); ++x)
                    canvas[static_cast<std::size_t>(y) * image.width + x] = 0;
        } else if (disposal == 3) {
            canvas = std::move(before);
        }
        // Control values apply to one image only, so a later image without its own block gets no
        // delay and no transparency.
        delay.reset();
        disposal = 0;
        transparent = -1;
    }
    if (image.frames.empty())
        return std::nullopt;
    return image;
}

std::optional<GifImage> DecodeGifFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return DecodeGif(data);
}

} // namespace melno::widgets
