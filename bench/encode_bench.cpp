// CPU cost of encoding: our conversion + H.264 + AAC path against `ffmpeg` encoding the same raw
// input (bgr24 640 x 480 at 20 fps, 16-bit stereo at 44100 Hz) with libx264 at the same settings
// and FFmpeg's AAC encoder. Prints CPU seconds per second of media for both and their ratio
// (ours / ffmpeg; target at most 1.0).
#include "Capture/TAACCodec.h"
#include "Capture/TAVCCodec.h"
#include "av/convert/Rgb24ToI420.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480, kFps = 20, kRate = 44100;

// Gives user plus system CPU seconds of who: RUSAGE_SELF for this process, RUSAGE_CHILDREN for
// waited-for children.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A moving gradient with noise, so the encoder has real work, bottom-up B,G,R as the camera gives.
std::vector<std::uint8_t> Frame(int index)
{
    std::vector<std::uint8_t> bgr(std::size_t(kWidth) * kHeight * 3);
    // Each frame gets its own seed, then one linear congruential step per pixel. Bits 16 to 19 of
    // the seed add noise of 0 to 15 to red.
    unsigned seed = unsigned(index) * 7919u + 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            std::uint8_t* p = &bgr[(std::size_t(y) * kWidth + x) * 3];
            // The uint8_t casts wrap, so the gradients repeat every 256 pixels and shift with the
            // frame index.
            p[0] = std::uint8_t(x + index * 4);
            p[1] = std::uint8_t(y + index * 2);
            p[2] = std::uint8_t(((x ^ y) + index) + ((seed >> 16) & 15));
        }
    return bgr;
}

// Produces interleaved stereo: a 440 Hz sine at amplitude 9000 on the left and half of it on the
// right, seconds times 44100 pairs.
std::vector<std::int16_t> Tone(int seconds)
{
    std::vector<std::int16_t> pcm;
    for (int i = 0; i < seconds * kRate; ++i) {
        const auto s = std::int16_t(9000 * std::sin(2 * M_PI * 440 * i / double(kRate)));
        pcm.push_back(s);
        pcm.push_back(std::int16_t(s / 2));
    }
    return pcm;
}

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    // For example, 5 seconds at 20 fps gives 100 frames. Frames and tone are built before timing,
    // so their cost is not counted.
    const int frameCount = seconds * kFps;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < frameCount; ++i)
        frames.push_back(Frame(i));
    const std::vector<std::int16_t> pcm = Tone(seconds);

    // Ours.
    const double before = CpuSeconds(RUSAGE_SELF);
    TAVCCodec video;
    TAACCodec audio;
    // TAACCodec::Open reports success as 1.
    if (!video.Reopen(kWidth, kHeight, kFps, 400, 5, EncoderPreset::Fast) || audio.Open(kRate, 16, 2) != 1) {
        std::fprintf(stderr, "encoder open failed\n");
        return 1;
    }
    // One I420 buffer is reused for every frame. For 640 x 480, Y takes 307200 bytes, U starts at
    // 307200 and V at 384000, each plane 320 wide.
    std::vector<std::uint8_t> i420(melno::av::I420Size(kWidth, kHeight));
    std::uint8_t* y = i420.data();
    Bytes au;
    bool key = false;
    std::size_t videoBytes = 0, audioBytes = 0;
    // 44100 / 20 = 2205 sample pairs, so 4410 int16 values go with each video frame.
    const std::size_t audioPerFrame = std::size_t(kRate / kFps) * 2;
    for (int i = 0; i < frameCount; ++i) {
        const auto& bgr = frames[std::size_t(i)];
        // Starting at the last row with a stride of -1920 bytes reads the bottom-up buffer top row
        // first.
        melno::av::ConvertRgb24ToI420(bgr.data() + (kHeight - 1) * kWidth * 3, kWidth, kHeight, -kWidth * 3,
                                      melno::av::PixelOrder::Bgr, y, kWidth, y + kWidth * kHeight, kWidth / 2,
                                      y + kWidth * kHeight * 5 / 4, kWidth / 2);
        if (video.Encode(i420.data(), i420.size(), au, key))
            videoBytes += au.size();
        // Audio time in milliseconds comes from the frame index, so frame 3 is at 150. Each call
        // may return several AAC frames or none.
        for (const AacFrame& f : audio.Encode(pcm.data() + std::size_t(i) * audioPerFrame, unsigned(audioPerFrame),
                                              std::uint32_t(i * 1000 / kFps)))
            audioBytes += f.data.size();
    }
    const double ours = CpuSeconds(RUSAGE_SELF) - before;

    // ffmpeg on the same input, written top-down (ffmpeg reads rows top first).
    const auto dir = std::filesystem::temp_directory_path() / ("melno-encode-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream videoFile(dir / "video.bgr", std::ios::binary);
        // Rows are written last first, turning the bottom-up frames top-down.
        for (const auto& bgr : frames)
            for (int row = kHeight - 1; row >= 0; --row)
                videoFile.write(reinterpret_cast<const char*>(bgr.data()) + std::size_t(row) * kWidth * 3, kWidth * 3);
        std::ofstream audioFile(dir / "audio.pcm", std::ios::binary);
        audioFile.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    }
    const AvcRate rate = BitrateForFps(kFps);
    const std::string command =
        "ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgr24 -s 640x480 -r 20 -i " + (dir / "video.bgr").string() +
        " -f s16le -ar 44100 -ac 2 -i " + (dir / "audio.pcm").string() +
        " -c:v libx264 -preset superfast -tune zerolatency -profile:v baseline -bf 0 -g 20 -b:v " +
        std::to_string(rate.bitrate) + "k -maxrate " + std::to_string(rate.vbvMaximum) +
        "k -crf_max 40 -x264-params mbtree=0:rc-lookahead=0:repeat-headers=1 -pix_fmt yuv420p -c:a aac -b:a 44k -f null -";
    // RUSAGE_CHILDREN counts only children already waited for. std::system waits, so the
    // difference is ffmpeg's CPU plus its shell's.
    const double childBefore = CpuSeconds(RUSAGE_CHILDREN);
    const int status = std::system(command.c_str());
    const double reference = CpuSeconds(RUSAGE_CHILDREN) - childBefore;
    // Removed before the status check, so the files go on failure too.
    std::filesystem::remove_all(dir);
    if (status != 0) {
        std::fprintf(stderr, "ffmpeg failed (%d)\n", status);
        return 1;
    }
    std::printf("encode 640x480@20 + AAC stereo, %d s of media (%zu video bytes, %zu audio bytes):\n", seconds,
                videoBytes, audioBytes);
    // Reports per media second; for example, 2.5 CPU s over 5 s prints 0.500.
    std::printf("  ours   %.3f CPU s per media s\n  ffmpeg %.3f CPU s per media s\n  ratio %.2f (target <= 1.0)\n",
                ours / seconds, reference / seconds, ours / reference);
    return 0;
}
