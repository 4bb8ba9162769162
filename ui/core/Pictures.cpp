/*
 * Sniffs a picture's type from its leading bytes, reads the width and height from the header,
 * refuses pictures over the pixel limit, and checks that the bytes reach the picture's end. Only
 * then does it hand the bytes to a gdk-pixbuf loader named for exactly that type. DecodePicture
 * copies the loader's pixbuf into packed BGRA that is not premultiplied. DecodeAnimation first
 * walks the GIF blocks itself to count whole images and collect their delays, then steps
 * gdk-pixbuf's animation iterator once per counted image, producing premultiplied ARGB frames.
 * ReadFileBytes reads a whole file, subject to a size cap.
 */
#include "ui/core/Pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <fstream>

namespace melno::ui {

namespace {

// Byte-order readers with no bounds checks, so callers must make sure the bytes exist. The first
// byte is cast to uint32 before the 24-bit shift so the result is not a signed int shifted into
// its sign bit. Example: Be16 of {0x01, 0x02} is 258, and Le16 of the same bytes is 513.
std::uint32_t Be32(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }
std::uint32_t Le32(const std::uint8_t* p) { return (std::uint32_t(p[3]) << 24) | (p[2] << 16) | (p[1] << 8) | p[0]; }
int Be16(const std::uint8_t* p) { return (p[0] << 8) | p[1]; }
int Le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// Returns false when the data is shorter than the magic, so the loop never reads past size.
bool StartsWith(const std::uint8_t* data, std::size_t size, std::initializer_list<std::uint8_t> magic)
{
    if (size < magic.size())
        return false;
    std::size_t i = 0;
    for (std::uint8_t byte : magic)
        if (data[i++] != byte)
            return false;
    return true;
}

// The frame size of a JPEG: the first start-of-frame marker's.
std::optional<PictureHeader> JpegHeader(const std::uint8_t* data, std::size_t size)
{
    // Starts at offset 2, past the two-byte start-of-image marker that ReadPictureHeader has
    // already matched.
    std::size_t pos = 2;
    // Each step needs four bytes: the 0xFF, the marker byte and the two-byte length.
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return std::nullopt;
        std::uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length
            pos += 2;
            continue;
        }
        // The length counts its own two bytes, so a value under 2 is malformed. The next marker is
        // at pos + 2 + length; for example, a segment at 2 with length 16 puts the next marker at
        // 20.
        int length = Be16(data + pos + 2);
        if (length < 2)
            return std::nullopt;
        bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            // A frame header needs 9 bytes from pos: marker (2), length (2), precision (1), height
            // (2) and width (2).
            if (pos + 9 > size)
                return std::nullopt;
            // The width is read at pos + 7 and the height at pos + 5, matching the PictureHeader
            // field order of type, width, height.
            return PictureHeader { PictureType::Jpeg, Be16(data + pos + 7), Be16(data + pos + 5) };
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan: no frame header before
            return std::nullopt;
        pos += 2 + static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

// Whether the data runs to the picture's end. The PNG, BMP and ICO loaders take a file cut short
// as a whole picture with blank rows; these checks refuse it before decoding.
bool HoldsWholePicture(PictureType type, const std::uint8_t* data, std::size_t size)
{
    switch (type) {
    case PictureType::Png: {
        // Chunks up to IEND: length, type, data, CRC.
        std::size_t pos = 8;
        while (pos + 12 <= size) {
            std::uint32_t length = Be32(data + pos);
            // The length is compared with the bytes left after the 12 bytes of chunk framing,
            // written this way so no sum can wrap. Example: with size 100, pos 8 and length 80,
            // the check 80 > 80 fails, so the chunk fits and pos moves to 100.
            if (length > size - pos - 12)
                return false;
            if (std::memcmp(data + pos + 4, "IEND", 4) == 0)
                return true;
            pos += 12 + static_cast<std::size_t>(length);
        }
        return false;
    }
    case PictureType::Bmp: {
        // These offsets are readable because ReadPictureHeader has already required 26 bytes for
        // BMP.
        std::uint32_t pixelsAt = Le32(data + 10);
        std::uint32_t headerSize = Le32(data + 14);
        if (headerSize == 12) {
            // A header size of 12 means 16-bit fields: width at 18, height at 20, bits per pixel
            // at 24. Rows are padded to four bytes; for example, 3 pixels at 24 bits is 72 bits,
            // and (72 + 31) / 32 * 4 gives 12 bytes per row.
            std::size_t row = (static_cast<std::size_t>(Le16(data + 24)) * Le16(data + 18) + 31) / 32 * 4;
            return size >= pixelsAt + row * Le16(data + 20);
        }
        // Bits per pixel at 28 and compression at 30 need 34 bytes.
        if (size < 34)
            return false;
        std::uint32_t compression = Le32(data + 30);
        if (compression == 0 || compression == 3) { // rows as they are (bit fields too)
            auto width = static_cast<std::size_t>(static_cast<std::int32_t>(Le32(data + 18)));
            auto height = static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(data + 22)));
            std::size_t row = (static_cast<std::size_t>(Le16(data + 28)) * width + 31) / 32 * 4;
            // A negative height marks rows stored top-down, so only its magnitude counts toward
            // the needed size.
            return size >= pixelsAt + row * static_cast<std::size_t>(height < 0 ? -height : height);
        }
        std::uint32_t fileSize = Le32(data + 2); // compressed rows: the file's own size
        return fileSize == 0 || size >= fileSize;
    }
    case PictureType::Ico: {
        // Each 16-byte directory entry holds the image's byte size at +8 and its offset at +12.
        // The end is summed in 64 bits so it cannot wrap. ReadPictureHeader has already checked
        // that the directory fits in size.
        int count = Le16(data + 4);
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* entry = data + 6 + 16 * i;
            std::uint64_t end = static_cast<std::uint64_t>(Le32(entry + 8)) + Le32(entry + 12);
            if (end > size)
                return false;
        }
        return true;
    }
    case PictureType::Jpeg:
    case PictureType::Gif:
        return true; // their loaders report data cut short themselves
    }
    return false;
}

const char* LoaderName(PictureType type)
{
    switch (type) {
    case PictureType::Png:
        return "png";
    case PictureType::Jpeg:
        return "jpeg";
    case PictureType::Bmp:
        return "bmp";
    case PictureType::Gif:
        return "gif";
    case PictureType::Ico:
        return "ico";
    }
    return "";
}

bool Acceptable(const PictureHeader& header)
{
    // The product is taken in long long so large sides cannot overflow int. Example: 10000 by
    // 10000 is 100,000,000, which is above the limit of 40,000,000, so it is refused.
    return header.width > 0 && header.height > 0
        && static_cast<long long>(header.width) * header.height <= kMaxPicturePixels;
}

// Feeds everything to a loader of the sniffed type. The loader is returned even when the data did
// not decode to its end (`complete` false), for the frames it holds.
GdkPixbufLoader* Feed(PictureType type, const std::uint8_t* data, std::size_t size, bool& complete)
{
    GError* error = nullptr;
    // The loader is chosen by type name, not by gdk-pixbuf's own sniffing, so only the loader for
    // the sniffed type ever sees the bytes. The caller owns the returned loader and must unref it.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(LoaderName(type), &error);
    if (!loader) {
        g_clear_error(&error);
        complete = false;
        return nullptr;
    }
    complete = gdk_pixbuf_loader_write(loader, data, size, &error) != FALSE;
    g_clear_error(&error);
    // Close even after a failed write: the loader must be closed before it goes.
    complete = gdk_pixbuf_loader_close(loader, complete ? &error : nullptr) != FALSE && complete;
    g_clear_error(&error);
    return loader;
}

// What a GIF's blocks hold: its whole images with their delays, and whether the data ran out.
struct GifLayout {
    // Holds one entry per image whose data ran to its terminator. An entry is empty when no
    // graphic control block came before that image.
    std::vector<std::optional<int>> delays; // one per whole image
    bool truncated = false;
    bool tooLarge = false;
};

GifLayout ReadGifLayout(const std::vector<std::uint8_t>& data)
{
    GifLayout layout;
    const std::size_t size = data.size();
    // Sub-blocks are length-prefixed and end with a zero length. Returns false when the data runs
    // out before that terminator. pos may jump past size, and the loop test catches that.
    auto skipSubBlocks = [&](std::size_t& pos) {
        while (pos < size) {
            std::size_t length = data[pos++];
            if (length == 0)
                return true;
            pos += length;
        }
        return false;
    };
    // Thirteen bytes cover the six-byte signature and the seven-byte logical screen descriptor.
    if (size < 13) {
        layout.truncated = true;
        return layout;
    }
    std::size_t pos = 13;
    // When the global colour table flag is set, the table holds 3 * 2^(n+1) bytes. Example: low
    // bits of 7 give 3 * 256 = 768 bytes.
    if (data[10] & 0x80)
        pos += 3u * (2u << (data[10] & 7));
    std::optional<int> delay;
    for (;;) {
        if (pos >= size) {
            layout.truncated = true;
            return layout;
        }
        std::uint8_t block = data[pos++];
        // The trailer ends a whole file, so truncated stays false.
        if (block == 0x3B)
            return layout;
        if (block == 0x21) {
            if (pos >= size) {
                layout.truncated = true;
                return layout;
            }
            std::uint8_t label = data[pos++];
            // In a graphic control extension with a block size of at least 4, the delay sits at
            // pos + 2. It is kept until the next image takes it.
            if (label == 0xF9 && pos + 5 <= size && data[pos] >= 4)
                delay = Le16(data.data() + pos + 2);
            if (!skipSubBlocks(pos)) {
                layout.truncated = true;
                return layout;
            }
        } else if (block == 0x2C) {
            if (pos + 9 > size) {
                layout.truncated = true;
                return layout;
            }
            // The width is at pos + 4 and the height at pos + 6 of the 9-byte image descriptor.
            // Each image is checked against the limit on its own, not only the screen size from
            // the header.
            long long pixels = static_cast<long long>(Le16(data.data() + pos + 4)) * Le16(data.data() + pos + 6);
            std::uint8_t flags = data[pos + 8];
            pos += 9;
            if (pixels > kMaxPicturePixels) {
                layout.tooLarge = true;
                return layout;
            }
            if (flags & 0x80)
                pos += 3u * (2u << (flags & 7));
            pos += 1; // LZW minimum code size
            if (!skipSubBlocks(pos)) {
                layout.truncated = true;
                return layout;
            }
            // The pending delay goes to this image and is then cleared, so a later image without
            // its own control block gets an empty delay.
            layout.delays.push_back(delay);
            delay.reset();
        } else {
            // Reading stops at any other byte, and the images counted so far are kept as whole,
            // with truncated left false.
            return layout; // not a block: the rest is not read
        }
    }
}

} // namespace

std::optional<PictureHeader> ReadPictureHeader(const std::uint8_t* data, std::size_t size)
{
    if (!data)
        return std::nullopt;
    if (StartsWith(data, size, { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' })) {
        // IHDR must be the first chunk, with its width at 16 and height at 20.
        if (size < 24 || std::string(reinterpret_cast<const char*>(data) + 12, 4) != "IHDR")
            return std::nullopt;
        std::uint32_t width = Be32(data + 16), height = Be32(data + 20);
        // Values above INT_MAX are refused so the cast to int cannot turn negative.
        if (width > 0x7FFFFFFF || height > 0x7FFFFFFF)
            return std::nullopt;
        return PictureHeader { PictureType::Png, static_cast<int>(width), static_cast<int>(height) };
    }
    if (StartsWith(data, size, { 0xFF, 0xD8, 0xFF }))
        return JpegHeader(data, size);
    if (StartsWith(data, size, { 'G', 'I', 'F', '8' }) && size >= 10 && (data[4] == '7' || data[4] == '9') && data[5] == 'a')
        return PictureHeader { PictureType::Gif, Le16(data + 6), Le16(data + 8) };
    if (StartsWith(data, size, { 'B', 'M' })) {
        if (size < 26)
            return std::nullopt;
        if (Le32(data + 14) == 12)
            return PictureHeader { PictureType::Bmp, Le16(data + 18), Le16(data + 20) };
        auto width = static_cast<std::int32_t>(Le32(data + 18));
        auto height = static_cast<std::int32_t>(Le32(data + 22));
        // INT32_MIN is refused because negating it would overflow. A negative height marks
        // top-down rows and is reported as its magnitude.
        if (width <= 0 || height == INT32_MIN)
            return std::nullopt;
        return PictureHeader { PictureType::Bmp, width, height < 0 ? -height : height };
    }
    if (StartsWith(data, size, { 0, 0, 1, 0 }) && size >= 6) {
        int count = Le16(data + 4);
        // Refuses an empty directory or one that runs past size, which also makes the entry reads
        // below and in HoldsWholePicture stay in bounds.
        if (count == 0 || size < 6 + 16u * count)
            return std::nullopt;
        PictureHeader header { PictureType::Ico, 0, 0 };
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* entry = data + 6 + 16 * i;
            // A zero side byte means 256. The header reports the largest of all entries; for
            // example, entries of 16 and 0 give 256.
            header.width = std::max(header.width, entry[0] ? entry[0] : 256);
            header.height = std::max(header.height, entry[1] ? entry[1] : 256);
        }
        return header;
    }
    return std::nullopt;
}

std::optional<DecodedPicture> DecodePicture(const std::uint8_t* data, std::size_t size)
{
    std::optional<PictureHeader> header = ReadPictureHeader(data, size);
    // The order matters: header, then limit, then the whole-data check, all before any loader sees
    // the bytes.
    if (!header || !Acceptable(*header) || !HoldsWholePicture(header->type, data, size))
        return std::nullopt;
    bool complete = false;
    GdkPixbufLoader* loader = Feed(header->type, data, size, complete);
    if (!loader)
        return std::nullopt;
    std::optional<DecodedPicture> picture;
    GdkPixbuf* pixbuf = complete ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // Only 8-bit RGB is copied. The decoded size is checked again against the limit, using what
    // the decoder actually produced rather than what the header said.
    if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8
        && Acceptable({ header->type, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf) })) {
        picture.emplace();
        picture->width = gdk_pixbuf_get_width(pixbuf);
        picture->height = gdk_pixbuf_get_height(pixbuf);
        picture->alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* rows = gdk_pixbuf_read_pixels(pixbuf);
        // The output is packed at width * 4 bytes per row, while the input steps by rowstride,
        // which may include padding.
        picture->bgra.resize(static_cast<std::size_t>(picture->width) * picture->height * 4);
        std::uint8_t* out = picture->bgra.data();
        for (int y = 0; y < picture->height; ++y) {
            const guchar* in = rows + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < picture->width; ++x, in += channels, out += 4) {
                // Swaps RGB(A) to BGRA and uses 255 as alpha when there is none. Example: an input
                // of R 10, G 200, B 30 becomes 30, 200, 10, 255.
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = picture->alpha ? in[3] : 255;
            }
        }
    }
    // The pixbuf belongs to the loader, so its pixels are copied out before this unref.
    g_object_unref(loader);
    return picture;
}

std::optional<Animation> DecodeAnimation(const std::vector<std::uint8_t>& data)
{
    std::optional<PictureHeader> header = ReadPictureHeader(data.data(), data.size());
    if (!header || header->type != PictureType::Gif || !Acceptable(*header))
        return std::nullopt;
    GifLayout layout = ReadGifLayout(data);
    // At least one whole image is required. A file whose first image is cut short is refused here.
    if (layout.tooLarge || layout.delays.empty())
        return std::nullopt;
    bool complete = false;
    GdkPixbufLoader* loader = Feed(PictureType::Gif, data.data(), data.size(), complete);
    if (!loader)
        return std::nullopt;
    // A file that ran out keeps its whole frames; one that is whole but does not decode is refused.
    GdkPixbufAnimation* animation = (complete || layout.truncated) ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
    std::optional<Animation> result;
    if (animation) {
        result.emplace();
        result->width = gdk_pixbuf_animation_get_width(animation);
        result->height = gdk_pixbuf_animation_get_height(animation);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal time { 0, 0 };
        GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
        // At most one frame per whole image counted by ReadGifLayout, so a partly decoded last
        // image is never emitted.
        for (const std::optional<int>& delay : layout.delays) {
            GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter);
            if (!frame || gdk_pixbuf_get_width(frame) != result->width || gdk_pixbuf_get_height(frame) != result->height
                || gdk_pixbuf_get_n_channels(frame) < 3)
                break;
            AnimationFrame out;
            out.delayUnits = delay;
            out.pixels.reserve(static_cast<std::size_t>(result->width) * result->height);
            const int channels = gdk_pixbuf_get_n_channels(frame);
            const bool alpha = gdk_pixbuf_get_has_alpha(frame);
            const int stride = gdk_pixbuf_get_rowstride(frame);
            const guchar* rows = gdk_pixbuf_read_pixels(frame);
            for (int y = 0; y < result->height; ++y) {
                const guchar* in = rows + static_cast<std::size_t>(y) * stride;
                for (int x = 0; x < result->width; ++x, in += channels) {
                    std::uint32_t a = alpha ? in[3] : 255;
                    // Premultiplies each channel by alpha. Example: red 200 with alpha 128 gives
                    // 200 * 128 / 255 = 100.
                    out.pixels.push_back((a << 24) | ((in[0] * a / 255) << 16) | ((in[1] * a / 255) << 8) | (in[2] * a / 255));
                }
            }
            result->frames.push_back(std::move(out));
            int shown = gdk_pixbuf_animation_iter_get_delay_time(iter);
            // A negative delay means the current frame is shown forever, so no later frame can be
            // reached.
            if (shown < 0)
                break;
            // Converts the delay from milliseconds to the microseconds that GTimeVal counts.
            g_time_val_add(&time, static_cast<glong>(shown) * 1000);
            gdk_pixbuf_animation_iter_advance(iter, &time);
        }
        g_object_unref(iter);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (result->frames.empty())
            result.reset();
    }
    g_object_unref(loader);
    return result;
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path, std::size_t limit)
{
    // Opening at the end makes tellg give the file size. The limit is checked before any
    // allocation.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return std::nullopt;
    std::streamoff size = file.tellg();
    if (size < 0 || static_cast<unsigned long long>(size) > limit)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    // A zero-length file skips the read and yields an empty vector, not an empty optional.
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()), size))
        return std::nullopt;
    return bytes;
}

} // namespace melno::ui
