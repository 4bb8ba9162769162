// RGB24 -> I420: our kernel against libswscale's RGB24 -> YUV420P on the same 640 x 480 pictures.
// Prints both rates and their ratio (ours / swscale; 1.0 means as fast, higher is faster).
#include "av/convert/Rgb24ToI420.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times an RGB24 to I420 kernel against libswscale on four pseudo-random 640x480 pictures, then
// prints both frame rates and their ratio. FramesPerSecond runs a conversion over frame indices in
// five rounds and keeps the fastest round's rate, so both sides are judged by their best run. Both
// conversions write into one shared I420 buffer, whose Y, U and V planes are cut out of a single
// allocation.
template <class F> double FramesPerSecond(F&& convert, int frames)
{
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i)
            convert(i);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Keeping the maximum rather than the mean drops rounds slowed by scheduling; for example,
        // 200 frames in 0.5 s gives 400 frames/s.
        best = std::max(best, frames / seconds);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int width = 640, height = 480;
    // With no argument each round converts 200 frames; a non-numeric argument gives 0 frames and
    // so a rate of 0.
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200;
    // Four source pictures are cycled with i % 4, so consecutive frames read different
    // 921,600-byte buffers.
    std::vector<std::vector<std::uint8_t>> pictures(4, std::vector<std::uint8_t>(std::size_t(width) * height * 3));
    unsigned seed = 1;
    for (auto& picture : pictures)
        for (auto& byte : picture)
            byte = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    std::vector<std::uint8_t> out(melno::av::I420Size(width, height));
    std::uint8_t* y = out.data();
    // U starts after 640*480 = 307,200 luma bytes and V after a further 76,800, which gives the
    // 4:2:0 layout with a chroma stride of width/2 = 320.
    std::uint8_t* u = y + width * height;
    std::uint8_t* v = u + width * height / 4;

    const double ours = FramesPerSecond(
        [&](int i) {
            melno::av::ConvertRgb24ToI420(pictures[std::size_t(i) % 4].data(), width, height, width * 3,
                                          melno::av::PixelOrder::Rgb, y, width, u, width / 2, v, width / 2);
        },
        frames);

    // Source and destination sizes are equal, so swscale only converts and the bilinear flag does
    // no scaling.
    SwsContext* sws = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        std::fprintf(stderr, "libswscale context failed\n");
        return 1;
    }
    std::uint8_t* planes[3] = {y, u, v};
    const int strides[3] = {width, width / 2, width / 2};
    const int sourceStride = width * 3;
    const double reference = FramesPerSecond(
        [&](int i) {
            const std::uint8_t* source[1] = {pictures[std::size_t(i) % 4].data()};
            sws_scale(sws, source, &sourceStride, 0, height, planes, strides);
        },
        frames);
    sws_freeContext(sws);

    // A ratio above 1 means the kernel converted faster than swscale.
    std::printf("rgb24->i420 640x480: kernel %.0f frames/s, libswscale %.0f frames/s, ratio %.2f (target >= 0.5)\n",
                ours, reference, ours / reference);
    return 0;
}
