/*
 * Tests for TAVCCodec and BitrateForFps: the rate table, refusal of unusable geometry, in-place
 * pictures matching handed-over ones, the stream headers and key-frame spacing, and colours kept
 * through conversion, encoding and a libavcodec decode. Two parsing helpers read the 4-byte
 * length-prefixed output: one splits it into NAL unit types, the other rewrites it as Annex B with
 * start codes for the decoder.
 */
#include "Capture/encode/TAVCCodec.h"

#include "av/convert/Rgb24ToI420.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

TEST(TAVCCodec, BitrateFollowsTheFrameRate)
{
    struct Case { int fps, bitrate, vbv; };
    // The bitrate falls with the frame rate, 20 and 30 fps share the top value, and 0, -3, 5 and 7
    // fps all give 40. Each vbv here is the bitrate times 1.1 rounded down, e.g. 384 → 422 and 16
    // → 17.
    const Case cases[] = {{30, 384, 422}, {20, 384, 422}, {19, 344, 378}, {17, 320, 352}, {15, 264, 290},
                          {14, 250, 275}, {13, 202, 222}, {11, 170, 187}, {10, 104, 114}, {8, 60, 66},
                          {7, 40, 44},    {5, 40, 44},    {1, 16, 17},    {0, 40, 44},    {-3, 40, 44}};
    for (const Case& c : cases) {
        const AvcRate rate = BitrateForFps(c.fps);
        EXPECT_EQ(rate.bitrate, c.bitrate) << c.fps;
        EXPECT_EQ(rate.vbvMaximum, c.vbv) << c.fps;
    }
}

TEST(TAVCCodec, ReopenRefusesUnusableGeometry)
{
    struct Case { int w, h, fps, bitrate; };
    // One case each for a zero width, height, rate and bitrate, and one each for an odd width and
    // an odd height.
    const Case cases[] = {{0, 240, 20, 400}, {320, 0, 20, 400}, {320, 240, 0, 400},
                          {320, 240, 20, 0}, {321, 240, 20, 400}, {320, 239, 20, 400}};
    TAVCCodec codec;
    for (const Case& c : cases) {
        // Opened first each time, so the check shows that a refused Reopen closes a working
        // encoder rather than only failing to open one.
        ASSERT_TRUE(codec.Reopen(64, 48, 20, 400, 5, EncoderPreset::Fast));
        EXPECT_FALSE(codec.Reopen(c.w, c.h, c.fps, c.bitrate, 5, EncoderPreset::Fast));
        EXPECT_FALSE(codec.IsOpen());
        Bytes out;
        bool key = true;
        const Bytes picture(320 * 240 * 3 / 2, 128);
        // The codec is closed, so even a picture matching the requested 320 x 240 is refused.
        EXPECT_FALSE(codec.Encode(picture.data(), picture.size(), out, key));
    }
}

// Splits a length-prefixed access unit into NAL unit types.
std::vector<int> NalTypes(const Bytes& au)
{
    std::vector<int> types;
    std::size_t at = 0;
    while (at + 4 <= au.size()) {
        // Big-endian length from the 4 prefix bytes. The NAL header byte follows, and its low 5
        // bits are the type: 7 is SPS, 8 is PPS and 5 is an IDR slice.
        const std::size_t size = (std::size_t(au[at]) << 24) | (au[at + 1] << 16) | (au[at + 2] << 8) | au[at + 3];
        EXPECT_LE(at + 4 + size, au.size());
        if (at + 4 + size > au.size())
            break;
        types.push_back(au[at + 4] & 0x1F);
        at += 4 + size;
    }
    // Trailing bytes too short for a prefix, or a unit that overruns the buffer, fail the test
    // here.
    EXPECT_EQ(at, au.size());
    return types;
}

TEST(TAVCCodec, PictureFilledInPlaceEncodesAsTheSameBytesHandedOver)
{
    const int w = 64, h = 48;
    TAVCCodec handed, inPlace;
    EXPECT_EQ(inPlace.Picture().plane[0], nullptr) << "no picture while closed";
    ASSERT_TRUE(handed.Reopen(w, h, 20, 400, 5, EncoderPreset::Fast));
    ASSERT_TRUE(inPlace.Reopen(w, h, 20, 400, 5, EncoderPreset::Fast));
    Bytes picture(w * h * 3 / 2);
    for (int frame = 0; frame < 5; ++frame) {
        for (std::size_t i = 0; i < picture.size(); ++i)
            picture[i] = std::uint8_t(i * 7 + frame * 13);
        const TAVCCodec::Planes planes = inPlace.Picture();
        const std::uint8_t* from = picture.data();
        // Copied row by row because the encoder's stride can exceed the width: 64 bytes per Y row
        // and 32 per U and V row, taken in turn from the contiguous buffer.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? h / 2 : h); ++y, from += p ? w / 2 : w)
                std::copy(from, from + (p ? w / 2 : w), planes.plane[p] + y * planes.stride[p]);
        Bytes want, got;
        bool wantKey = false, gotKey = false;
        ASSERT_TRUE(handed.Encode(picture.data(), picture.size(), want, wantKey));
        ASSERT_TRUE(inPlace.EncodePicture(got, gotKey));
        // Two encoders with the same settings give identical bytes. This shows that filling
        // Picture() and calling EncodePicture matches handing the buffer to Encode.
        EXPECT_EQ(got, want) << "frame " << frame;
        EXPECT_EQ(gotKey, wantKey);
    }
}

TEST(TAVCCodec, FirstAccessUnitIsAnIdrWithItsHeaders)
{
    TAVCCodec codec;
    ASSERT_TRUE(codec.Reopen(64, 48, 10, 400, 5, EncoderPreset::Fast));
    const Bytes picture(64 * 48 * 3 / 2, 128);
    Bytes out;
    bool key = false;
    // One byte short of 64 x 48 x 3 / 2 = 4608 is refused.
    EXPECT_FALSE(codec.Encode(picture.data(), picture.size() - 1, out, key));
    ASSERT_TRUE(codec.Encode(picture.data(), picture.size(), out, key));
    EXPECT_TRUE(key);
    const std::vector<int> types = NalTypes(out);
    EXPECT_NE(std::find(types.begin(), types.end(), 7), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), 8), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end());
    // The SPS is kept without a start code, so its first byte is the NAL header and its second the
    // profile.
    ASSERT_GE(codec.Sps().size(), 4u);
    EXPECT_EQ(codec.Sps()[0] & 0x1F, 7);
    EXPECT_EQ(codec.Sps()[1], 66); // baseline profile
    EXPECT_EQ(codec.Pps()[0] & 0x1F, 8);

    ASSERT_TRUE(codec.Encode(picture.data(), picture.size(), out, key));
    EXPECT_FALSE(key);
    // One IDR per second of frames: the 11th picture at 10 fps is a key frame again.
    for (int i = 2; i < 10; ++i)
        ASSERT_TRUE(codec.Encode(picture.data(), picture.size(), out, key));
    ASSERT_TRUE(codec.Encode(picture.data(), picture.size(), out, key));
    EXPECT_TRUE(key);
}

struct DecodedColour { int y, u, v; };

// Converts a solid B,G,R picture as the camera delivers it, encodes it and decodes it again.
DecodedColour RoundTrip(std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    const int w = 64, h = 48;
    Bytes bgr;
    for (int i = 0; i < w * h; ++i)
        bgr.insert(bgr.end(), {b, g, r});
    Bytes i420(w * h * 3 / 2);
    // The I420 planes lie back to back for 64 x 48: Y at 0 (3072 bytes), U at w*h = 3072 and V at
    // w*h*5/4 = 3840. Each chroma plane is 768 bytes with stride 32.
    EXPECT_TRUE(melno::av::ConvertRgb24ToI420(bgr.data(), w, h, w * 3, melno::av::PixelOrder::Bgr, i420.data(), w,
                                              i420.data() + w * h, w / 2, i420.data() + w * h * 5 / 4, w / 2));
    TAVCCodec codec;
    EXPECT_TRUE(codec.Reopen(w, h, 20, 400, 5, EncoderPreset::Fast));
    Bytes au;
    bool key = false;
    EXPECT_TRUE(codec.Encode(i420.data(), i420.size(), au, key));

    // Back to Annex B for the decoder.
    Bytes annexB;
    for (std::size_t at = 0; at + 4 <= au.size();) {
        const std::size_t size = (std::size_t(au[at]) << 24) | (au[at + 1] << 16) | (au[at + 2] << 8) | au[at + 3];
        annexB.insert(annexB.end(), {0, 0, 0, 1});
        annexB.insert(annexB.end(), au.begin() + long(at) + 4, au.begin() + long(at + 4 + size));
        at += 4 + size;
    }
    // libavcodec input buffers need zeroed padding past the data; packet->size leaves it out.
    annexB.resize(annexB.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(decoder);
    EXPECT_EQ(avcodec_open2(context, decoder, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    packet->data = annexB.data();
    packet->size = int(annexB.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    EXPECT_EQ(avcodec_send_packet(context, packet), 0);
    // A null packet starts draining, so the single frame is released without more input.
    avcodec_send_packet(context, nullptr);
    AVFrame* frame = av_frame_alloc();
    DecodedColour colour{-1, -1, -1};
    if (avcodec_receive_frame(context, frame) == 0)
        colour = {frame->data[0][0], frame->data[1][0], frame->data[2][0]};
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return colour;
}

TEST(TAVCCodec, CameraColoursSurviveTheEncoder)
{
    struct Case { const char* name; std::uint8_t b, g, r; DecodedColour want; };
    // The expected values are limited-range BT.601 Y, Cb, Cr for each colour, e.g. white at 235,
    // 128, 128. A slack of 4 levels covers rounding and coding loss.
    const Case cases[] = {{"red", 0, 0, 255, {82, 90, 240}},
                          {"blue", 255, 0, 0, {41, 240, 110}},
                          {"green", 0, 255, 0, {144, 54, 34}},
                          {"white", 255, 255, 255, {235, 128, 128}}};
    for (const Case& c : cases) {
        const DecodedColour got = RoundTrip(c.b, c.g, c.r);
        EXPECT_NEAR(got.y, c.want.y, 4) << c.name;
        EXPECT_NEAR(got.u, c.want.u, 4) << c.name;
        EXPECT_NEAR(got.v, c.want.v, 4) << c.name;
    }
}

} // namespace
