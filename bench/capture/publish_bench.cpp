// CPU cost of publishing: the publisher capturing the 1024 x 768 Xvfb screen at 20 fps and the
// PulseAudio tone, encoding H.264 and AAC and publishing to nginx-rtmp, against
// `ffmpeg -f x11grab` + `-f pulse` with libx264 at the same settings and AAC to the same server, in
// the same run. Prints CPU seconds per second of publishing for both and their ratio (ours /
// ffmpeg; target at most 1.0). The peers' own CPU (X server, sound server, nginx) counts for neither.
#include "Capture/CaptureLog.h"
#include "Capture/devices/DeviceSets.h"
#include "Capture/rtmp/StreamHosts.h"
#include "Capture/encode/TAVCCodec.h"
#include "Capture/publish/TPublisher.h"
#include "tests/capture/CapturePeers.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int kFps = 20;

double CpuSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SelfCpu()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

// Runs argv to its end and returns its own CPU seconds, or -1 when it failed.
double ChildCpu(const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return CpuSeconds(usage);
}

// Moves the pointer over the window every 50 ms on a thread of its own until destroyed, so that
// both encoders see the same moving screen.
class PointerMover {
public:
    explicit PointerMover(melno::capturetest::TestWindow& window)
        : m_thread([this, &window] {
            std::unique_lock lock(m_mutex);
            for (int step = 0; !m_stop; ++step) {
                window.PointerAt(step % 400, (step * 3) % 300);
                m_wake.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_stop; });
            }
        })
    {
    }
    ~PointerMover()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread; // last: starts once the rest is ready
};

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;
    melno::test::Xvfb xvfb("1024x768x24");
    melno::test::PulseNull pulse;
    melno::test::NginxRtmp nginx;
    melno::capturetest::UseDisplay(xvfb);
    melno::capturetest::UseSoundServer(pulse);
    melno::capturetest::ToneSinks tones(pulse);
    if (!tones.Ok()) {
        std::fprintf(stderr, "no tone\n");
        return 1;
    }
    // Something that moves on the screen, for both encoders alike.
    melno::capturetest::TestWindow window(100, 100, 400, 300, 0x3060c0, "bench", std::uint32_t(getpid()));
    SetAllowedStreamHosts({"127.0.0.1"});

    GlobalMicrophoneSet().Enumerate();
    const TAudioDevice microphone = FindAudioInputDeviceByName(tones.ToneMicrophone());
    const AvcRate rate = BitrateForFps(kFps);
    // Alternating rounds, so that a busy moment of the machine weighs on both alike.
    constexpr int kRounds = 2;
    double ours = 0, reference = 0;
    int videoFrames = 0, audioFrames = 0;
    for (int round = 0; round < kRounds; ++round) {
        TVideoDevice video;
        video.frameRate = kFps;
        TPublisher publisher;
        const double before = SelfCpu();
        if (!publisher.Start(nginx.StreamUrl("ours"), 2, "", "", true, video, microphone)) {
            std::fprintf(stderr, "publisher did not start\n");
            return 1;
        }
        {
            PointerMover mover(window);
            std::this_thread::sleep_for(std::chrono::seconds(seconds)); // the publishing time measured
        }
        publisher.Stop();
        ours += SelfCpu() - before;
        videoFrames += publisher.Sender().VideoFramesSent();
        audioFrames += publisher.Sender().AudioFramesSent();

        // ffmpeg at the same settings, for the same time, with the pointer moving the same way.
        PointerMover mover(window);
        const double cpu = ChildCpu(
            {"ffmpeg", "-v", "error", "-nostdin", "-f", "x11grab", "-framerate", std::to_string(kFps), "-video_size",
             "1024x768", "-draw_mouse", "1", "-i", xvfb.Display(), "-f", "pulse", "-sample_rate", "44100", "-channels",
             "2", "-i", tones.ToneSource(), "-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "superfast",
             "-tune", "zerolatency", "-profile:v", "baseline", "-bf", "0", "-g", std::to_string(kFps), "-b:v",
             std::to_string(rate.bitrate) + "k", "-maxrate", std::to_string(rate.vbvMaximum) + "k", "-bufsize",
             std::to_string(rate.vbvMaximum) + "k", "-x264-params", "mbtree=0:rc-lookahead=0:repeat-headers=1",
             "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "44k", "-f", "flv", nginx.StreamUrl("reference")});
        if (cpu <= 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
        reference += cpu;
    }
    const int total = seconds * kRounds;
    std::printf("publish 1024x768@%d + AAC stereo to nginx-rtmp, %d rounds of %d s (ours sent %d video, %d audio "
                "frames):\n", kFps, kRounds, seconds, videoFrames, audioFrames);
    std::printf("  ours   %.3f CPU s per s\n  ffmpeg %.3f CPU s per s\n  ratio %.2f (target <= 1.0)\n", ours / total,
                reference / total, ours / reference);
    return 0;
}
