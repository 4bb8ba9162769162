#pragma once
// The encode-and-output half of a live publication, wired as the publisher wires it: video and
// audio encoders feeding the RTMP sender and an FLV recorder, with the sender's "too fast" message
// routed to the encoders. Synthetic frames and a tone (SyntheticCapture) go in at the capture rate.
#include "Capture/pipeline/CapturePauses.h"
#include "Capture/encode/TAudioEncode.h"
#include "Capture/output/TSendStream.h"
#include "Capture/encode/TVideoEncode.h"
#include "Capture/output/TWriteFlvFileThread.h"
#include "platform/Thread.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

// A synthetic camera and microphone: a bar moving over a gradient and a 440 Hz tone, one frame and
// 50 ms of sound at a time, stamped on a capture clock that starts at the first frame.
class SyntheticCapture {
public:
    static constexpr int kWidth = 640, kHeight = 480, kFps = 20;

    // Feeds frames and tone into `video` and `audio` (PushData) at the capture rate for `seconds`,
    // or until `done` holds (checked after every frame). Returns whether `done` held; without it,
    // true.
    template <class Video, class Audio>
    bool Feed(Video& video, Audio& audio, double seconds, const std::function<bool()>& done = {})
    {
        const int frames = int(seconds * kFps);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            // Pacing the synthetic capture, as a camera would deliver it; its clock is steady.
            std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * i / kFps));
            PushNext(video, audio);
            if (done && done())
                return true;
        }
        return !done;
    }

    // Pushes the next frame and its sound at once, without waiting for their time.
    template <class Video, class Audio> void PushNext(Video& video, Audio& audio)
    {
        if (m_frame == 0)
            m_firstTick = platform::GetTickCount();
        const auto now = CaptureTick();
        video.PushData(Frame(now));
        audio.PushData(Tone(now));
        ++m_frame;
    }

    int FramesFed() const { return m_frame; }
    // The capture clock of the next frame.
    std::int32_t CaptureTick() const
    {
        return std::int32_t(m_firstTick + std::uint32_t(m_frame * 1000 / kFps) + m_skippedMs);
    }
    // Moves the capture clock on by `ms` without capturing: a pause.
    void Skip(std::uint32_t ms) { m_skippedMs += ms; }
    // Where the bar stands in frame `frame`: its left edge in pixels.
    static int BarPosition(int frame) { return (frame * 8) % kWidth; }

private:
    // A bar moving over a gradient, bottom-up B,G,R.
    TMBuffer Frame(std::int32_t timestamp)
    {
        std::vector<std::uint8_t> bgr(std::size_t(kWidth) * kHeight * 3);
        const int bar = BarPosition(m_frame);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = &bgr[(std::size_t(y) * kWidth + x) * 3];
                const bool inBar = x >= bar && x < bar + 40;
                p[0] = inBar ? 255 : std::uint8_t(x / 3);
                p[1] = inBar ? 255 : std::uint8_t(y / 2);
                p[2] = inBar ? 255 : 90;
            }
        TMBuffer frame(bgr.data(), bgr.size(), kBufferRawVideo, timestamp, 0);
        frame.Video().width = kWidth;
        frame.Video().height = kHeight;
        frame.Video().frameRate = kFps;
        return frame;
    }

    // One frame's worth (50 ms) of a 440 Hz tone, 16-bit stereo at 44100 Hz.
    TMBuffer Tone(std::int32_t timestamp)
    {
        const int samples = 44100 / kFps;
        std::vector<std::int16_t> pcm;
        for (int i = 0; i < samples; ++i, ++m_sample) {
            const auto s = std::int16_t(8000 * std::sin(2 * M_PI * 440 * double(m_sample) / 44100));
            pcm.push_back(s);
            pcm.push_back(s);
        }
        return TMBuffer(pcm.data(), pcm.size() * 2, kBufferRawAudio, timestamp, 0);
    }

    int m_frame = 0;
    long m_sample = 0;
    std::uint32_t m_firstTick = 0;
    std::uint32_t m_skippedMs = 0;
};

class MediaPipeline {
public:
    static constexpr int kWidth = SyntheticCapture::kWidth, kHeight = SyntheticCapture::kHeight,
                         kFps = SyntheticCapture::kFps;

    // `link` carries the sender's connection: the real librtmp one unless a test wraps it.
    explicit MediaPipeline(std::unique_ptr<IRtmpLink> link = MakeLibRtmpLink()) : sender(std::move(link))
    {
        video.DataQueue().SetLimits(5, 5, 1);
        video.SetPauses(&pauses);
        audio.SetPauses(&pauses);
        audio.AddOutput(&sender);
        video.AddOutput(&sender);
        sender.Handle().Subscribe(kBufferStreamTooFast, &audio.Handle());
        sender.Handle().Subscribe(kBufferResume, &audio.Handle());
        sender.Handle().Subscribe(kBufferStreamTooFast, &video.Handle());
        sender.Handle().Subscribe(kBufferResume, &video.Handle());
    }
    ~MediaPipeline() { Stop(); }

    // Starts the encoders and the sender; with a folder, also records into `folder`/`name`.flv.
    bool Start(const std::string& url, const std::string& folder = {}, const std::string& name = {})
    {
        sender.SetUrl(url);
        if (!folder.empty()) {
            TVideoDevice streams;
            streams.width = kWidth;
            streams.height = kHeight;
            streams.frameRate = kFps;
            recorder.SetStreamDevices(streams, nullptr);
            audio.AddOutput(&recorder);
            video.AddOutput(&recorder);
            if (recorder.Open(folder, name) != 0 || !recorder.Start())
                return false;
        }
        return video.Start() && audio.Start() && sender.Start();
    }

    // Feeds frames and tone at the capture rate for `seconds`, or until `done` holds (checked after
    // every frame). Returns whether `done` held; without it, true.
    bool Feed(double seconds, const std::function<bool()>& done = {}) { return capture.Feed(video, audio, seconds, done); }

    int FramesFed() const { return capture.FramesFed(); }

    // A pause of `seconds` on the capture clock, as the publisher makes it: nothing is captured,
    // and the clock has moved on when capture resumes. No real time passes.
    void Pause(double seconds)
    {
        pauses.Pause(std::uint32_t(capture.CaptureTick()));
        capture.Skip(std::uint32_t(seconds * 1000));
        pauses.Resume(std::uint32_t(capture.CaptureTick()));
    }

    // Stops in the publisher's order: the sender is detached, the encoders finish what was
    // captured for a running recorder, then the sender and the recorder stop.
    void Stop()
    {
        audio.RemoveOutput(&sender);
        video.RemoveOutput(&sender);
        if (!recorder.IsStopped()) {
            video.StopAfterQueued(kRecordingTailBound);
            audio.StopAfterQueued(kRecordingTailBound);
        }
        audio.RemoveOutput(&recorder);
        video.RemoveOutput(&recorder);
        video.Stop();
        audio.Stop();
        sender.Stop();
        recorder.Stop();
    }

    TVideoEncode video;
    TAudioEncode audio;
    TSendStream sender;
    TWriteFlvFileThread recorder;
    CapturePauses pauses;
    SyntheticCapture capture;
};
