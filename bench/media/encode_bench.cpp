// CPU cost of encoding: our video and audio encoder threads (conversion, H.264, AAC) against `ffmpeg` encoding the same raw
// input (bgr24 640 x 480 at 20 fps, 16-bit stereo at 44100 Hz) with libx264 at the same settings
// and FFmpeg's AAC encoder, both fed at the capture rate (-re). Prints CPU seconds per second of media for both and their ratio
// (ours / ffmpeg; target at most 1.0).
#include "Capture/encode/TAVCCodec.h"
#include "Capture/encode/TAudioEncode.h"
#include "Capture/encode/TVideoEncode.h"
#include "platform/Thread.h"
#include "runtime/TestSupport.h"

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
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480, kFps = 20, kRate = 44100;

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
    unsigned seed = unsigned(index) * 7919u + 1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1103515245u + 12345u;
            std::uint8_t* p = &bgr[(std::size_t(y) * kWidth + x) * 3];
            p[0] = std::uint8_t(x + index * 4);
            p[1] = std::uint8_t(y + index * 2);
            p[2] = std::uint8_t(((x ^ y) + index) + ((seed >> 16) & 15));
        }
    return bgr;
}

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

// Takes the encoded buffers off its queue and counts them.
class CountingOutput : public TOutputStreamThread {
public:
    ~CountingOutput() override { Stop(); }
    std::atomic<int> videoFrames{0};
    std::atomic<std::size_t> videoBytes{0}, audioBytes{0};

protected:
    bool Run() override
    {
        while (!IsStopped()) {
            TMBuffer buffer;
            DataQueue().Pop(&buffer);
            if (buffer.payload.empty()) {
                WaitForData(kIdleWait);
                continue;
            }
            if (buffer.type == kBufferH264) {
                videoBytes += buffer.payload.size();
                ++videoFrames;
            } else {
                audioBytes += buffer.payload.size();
            }
        }
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int frameCount = seconds * kFps;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < frameCount; ++i)
        frames.push_back(Frame(i));
    const std::vector<std::int16_t> pcm = Tone(seconds);

    // Ours: the encoder threads fed at the capture rate, as the live pipeline runs; the CPU time of
    // the whole process (encoding, conversion, the threads' polling) per second of media.
    TVideoEncode video;
    TAudioEncode audio;
    CountingOutput sink;
    video.DataQueue().SetLimits(5, 5, 1);
    video.AddOutput(&sink);
    audio.AddOutput(&sink);
    const double before = CpuSeconds(RUSAGE_SELF);
    if (!sink.Start() || !video.Start() || !audio.Start()) {
        std::fprintf(stderr, "threads did not start\n");
        return 1;
    }
    const std::size_t audioPerFrame = std::size_t(kRate / kFps) * 2;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frameCount; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * i / kFps));
        const auto now = std::int32_t(platform::GetTickCount());
        TMBuffer frame(frames[std::size_t(i)].data(), frames[std::size_t(i)].size(), kBufferRawVideo, now, 0);
        frame.Video().width = kWidth;
        frame.Video().height = kHeight;
        frame.Video().frameRate = kFps;
        video.PushData(std::move(frame));
        audio.PushData(TMBuffer(pcm.data() + std::size_t(i) * audioPerFrame, audioPerFrame * 2,
                                        kBufferRawAudio, now, 0));
    }
    // Let the last frame through before stopping.
    testsupport::WaitUntil([&] { return sink.videoFrames >= frameCount; }, std::chrono::seconds(5),
                           std::chrono::milliseconds(5));
    video.Stop();
    audio.Stop();
    sink.Stop();
    const double ours = CpuSeconds(RUSAGE_SELF) - before;
    const std::size_t videoBytes = sink.videoBytes, audioBytes = sink.audioBytes;

    // ffmpeg on the same input, written top-down (ffmpeg reads rows top first).
    const auto dir = std::filesystem::temp_directory_path() / ("melno-encode-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream videoFile(dir / "video.bgr", std::ios::binary);
        for (const auto& bgr : frames)
            for (int row = kHeight - 1; row >= 0; --row)
                videoFile.write(reinterpret_cast<const char*>(bgr.data()) + std::size_t(row) * kWidth * 3, kWidth * 3);
        std::ofstream audioFile(dir / "audio.pcm", std::ios::binary);
        audioFile.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    }
    const AvcRate rate = BitrateForFps(kFps);
    const std::string command =
        "ffmpeg -v error -nostdin -y -re -f rawvideo -pix_fmt bgr24 -s 640x480 -r 20 -i " + (dir / "video.bgr").string() +
        " -re -f s16le -ar 44100 -ac 2 -i " + (dir / "audio.pcm").string() +
        " -c:v libx264 -preset superfast -tune zerolatency -profile:v baseline -bf 0 -g 20 -b:v " +
        std::to_string(rate.bitrate) + "k -maxrate " + std::to_string(rate.vbvMaximum) +
        "k -crf_max 40 -x264-params mbtree=0:rc-lookahead=0:repeat-headers=1 -pix_fmt yuv420p -c:a aac -b:a 44k -f null -";
    const double childBefore = CpuSeconds(RUSAGE_CHILDREN);
    const int status = std::system(command.c_str());
    const double reference = CpuSeconds(RUSAGE_CHILDREN) - childBefore;
    std::filesystem::remove_all(dir);
    if (status != 0) {
        std::fprintf(stderr, "ffmpeg failed (%d)\n", status);
        return 1;
    }
    std::printf("encode 640x480@20 + AAC stereo, %d s of media (%zu video bytes, %zu audio bytes):\n", seconds,
                videoBytes, audioBytes);
    std::printf("  ours   %.3f CPU s per media s\n  ffmpeg %.3f CPU s per media s\n  ratio %.2f (target <= 1.0)\n",
                ours / seconds, reference / seconds, ours / reference);
    return 0;
}
