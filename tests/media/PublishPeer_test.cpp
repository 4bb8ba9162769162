// Publishing to nginx-rtmp through the real encoders, sender and recorder; the live stream, the
// server's recording and our own FLV file are read back with ffprobe and ffmpeg.
#include "Capture/rtmp/StreamHosts.h"
#include "av/kernel/KernelTestPlayer.h"
#include "tests/media/MediaPipeline.h"
#include "tests/support/Stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

using namespace std::chrono_literals;
using melno::test::NginxRtmp;
using melno::test::Process;
using melno::test::RunCommand;
using melno::test::TempDir;
using melno::test::WaitUntil;

namespace {

using Fields = std::map<std::string, std::string>;

// ffprobe's streams of `input` ("codec_type" -> its fields).
std::map<std::string, Fields> ParseStreams(const std::string& output)
{
    std::map<std::string, Fields> streams;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("stream|", 0) != 0)
            continue;
        Fields fields;
        std::istringstream parts(line.substr(7));
        for (std::string part; std::getline(parts, part, '|');)
            if (const auto eq = part.find('='); eq != std::string::npos)
                fields[part.substr(0, eq)] = part.substr(eq + 1);
        streams[fields["codec_type"]] = fields;
    }
    return streams;
}

std::vector<std::string> ProbeStreamsCommand(const std::string& input)
{
    return {"ffprobe", "-v", "error", "-analyzeduration", "2000000", "-show_entries",
            "stream=codec_type,codec_name,profile,width,height,sample_rate,channels,avg_frame_rate",
            "-of", "compact", input};
}

void ExpectPublishedStreams(const std::map<std::string, Fields>& streams, const std::string& what)
{
    ASSERT_EQ(streams.count("video"), 1u) << what;
    ASSERT_EQ(streams.count("audio"), 1u) << what;
    const Fields& video = streams.at("video");
    EXPECT_EQ(video.at("codec_name"), "h264") << what;
    EXPECT_EQ(video.at("profile"), "Constrained Baseline") << what;
    EXPECT_EQ(video.at("width"), "640") << what;
    EXPECT_EQ(video.at("height"), "480") << what;
    const std::string rate = video.at("avg_frame_rate");
    const double fps = std::stod(rate.substr(0, rate.find('/'))) /
                       std::max(1.0, std::stod(rate.substr(rate.find('/') + 1)));
    EXPECT_NEAR(fps, 20, 1.5) << what << " " << rate;
    const Fields& audio = streams.at("audio");
    EXPECT_EQ(audio.at("codec_name"), "aac") << what;
    EXPECT_EQ(audio.at("profile"), "LC") << what;
    EXPECT_EQ(audio.at("sample_rate"), "44100") << what;
    EXPECT_EQ(audio.at("channels"), "2") << what;
}

void ExpectDecodesCleanly(const std::string& input)
{
    const auto result = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", input, "-f", "null", "-"}, 60s);
    EXPECT_EQ(result.exitCode, 0) << input;
    EXPECT_EQ(result.output, "") << input;
}

std::size_t OpenDescriptors()
{
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// On a busy machine the encoders lag the capture rate, and a stop discards the input they have not
// taken yet: waits until their input queues are empty.
bool EncodersCaughtUp(MediaPipeline& pipeline)
{
    return WaitUntil(
        [&] { return pipeline.video.DataQueue().Count() == 0 && pipeline.audio.DataQueue().Count() == 0; }, 20s);
}

// Whether ffprobe finds the video's parameters in `file`: a server recording holds them from the
// first key frame on.
bool HasVideoParameters(const std::string& file)
{
    auto streams = ParseStreams(RunCommand(ProbeStreamsCommand(file), 20s).output);
    return streams["video"]["width"] == "640";
}

// ffprobe's packet times of `file` in milliseconds, by codec type, in file order.
std::map<std::string, std::vector<long>> PacketTimes(const std::string& file)
{
    const auto packets = RunCommand(
        {"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts", "-of", "csv=p=0", file}, 20s);
    std::map<std::string, std::vector<long>> times;
    std::istringstream lines(packets.output);
    for (std::string line; std::getline(lines, line);)
        if (const auto comma = line.find(','); comma != std::string::npos)
            times[line.substr(0, comma)].push_back(std::stol(line.substr(comma + 1)));
    return times;
}

double Duration(const std::string& file)
{
    const auto duration =
        RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", file}, 20s);
    return std::atof(duration.output.c_str());
}

// The server's newest recording once ffprobe finds both streams in it; empty when it does not
// within 20 seconds.
std::string FinishedRecording(const NginxRtmp& nginx)
{
    std::string recording;
    const bool done = WaitUntil(
        [&] {
            const auto files = nginx.RecordedFiles();
            if (files.empty())
                return false;
            recording = files.back().string();
            return ParseStreams(RunCommand(ProbeStreamsCommand(recording), 20s).output).size() == 2;
        },
        20s);
    return done ? recording : std::string();
}

// The real link behind a host that is slow to answer: Connect waits until the test opens the gate.
class SlowConnectLink final : public IRtmpLink {
public:
    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        bool waiting = false;
        void Open()
        {
            {
                std::lock_guard guard(lock);
                open = true;
            }
            changed.notify_all();
        }
    };

    SlowConnectLink(std::unique_ptr<IRtmpLink> inner, std::shared_ptr<Gate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate))
    {
    }
    bool Connect(const std::string& url, std::chrono::milliseconds budget) override
    {
        {
            std::unique_lock guard(m_gate->lock);
            m_gate->waiting = true;
            m_gate->changed.wait_for(guard, 20s, [&] { return m_gate->open; });
        }
        return m_inner->Connect(url, budget);
    }
    bool IsConnected() const override { return m_inner->IsConnected(); }
    int StreamId() const override { return m_inner->StreamId(); }
    void SetOutgoingChunkSize(int bytes) override { m_inner->SetOutgoingChunkSize(bytes); }
    bool Send(const RtmpMessage& message) override { return m_inner->Send(message); }
    void Close() override { m_inner->Close(); }
    void Interrupt() override
    {
        m_gate->Open();
        m_inner->Interrupt();
    }
    void ResetInterrupt() override { m_inner->ResetInterrupt(); }

private:
    std::unique_ptr<IRtmpLink> m_inner;
    std::shared_ptr<Gate> m_gate;
};

class PublishPeerTest : public ::testing::Test {
protected:
    void SetUp() override { SetAllowedStreamHosts({"127.0.0.1"}); }

    NginxRtmp nginx;
};

TEST_F(PublishPeerTest, LiveStreamAndRecordingsReadBack)
{
    TempDir folder("melno-publish");
    const std::string url = nginx.StreamUrl("room_7_9");
    MediaPipeline pipeline;
    ASSERT_TRUE(pipeline.Start(url, folder.Path().string(), "lesson"));
    ASSERT_TRUE(pipeline.Feed(15, [&] { return pipeline.sender.VideoFramesSent() > 5; }));

    // Read the live stream while it is published.
    Process probe(ProbeStreamsCommand(url));
    Process decode({"ffmpeg", "-v", "error", "-nostdin", "-i", url, "-t", "2", "-f", "null", "-"});
    // Fed until both readers have ended: on a busy machine they may join the stream late.
    ASSERT_TRUE(pipeline.Feed(30, [&] { return probe.WaitFor(0ms) && decode.WaitFor(0ms); }));
    ASSERT_TRUE(EncodersCaughtUp(pipeline));
    pipeline.Stop();

    EXPECT_EQ(probe.ExitCode(), 0) << probe.Output();
    ExpectPublishedStreams(ParseStreams(probe.Output()), "live stream");
    EXPECT_EQ(decode.ExitCode(), 0);
    EXPECT_EQ(decode.Output(), "");

    // The server's recording, complete once the publisher has gone.
    const std::string recording = FinishedRecording(nginx);
    ASSERT_FALSE(recording.empty());
    ExpectPublishedStreams(ParseStreams(RunCommand(ProbeStreamsCommand(recording), 20s).output), "nginx recording");
    ExpectDecodesCleanly(recording);

    // Our own recording.
    const std::string file = pipeline.recorder.Writer().Path();
    ExpectPublishedStreams(ParseStreams(RunCommand(ProbeStreamsCommand(file), 20s).output), "FLV recording");
    ExpectDecodesCleanly(file);
    const double fed = (pipeline.FramesFed() - 1) / double(MediaPipeline::kFps);
    EXPECT_NEAR(Duration(file), fed, 0.3) << "the recording spans what was fed";
    const auto times = PacketTimes(file);
    ASSERT_EQ(times.size(), 2u);
    long first = 1L << 30;
    for (const auto& [kind, pts] : times) {
        ASSERT_FALSE(pts.empty());
        EXPECT_TRUE(std::is_sorted(pts.begin(), pts.end())) << kind;
        first = std::min(first, pts.front());
        EXPECT_LT(pts.front(), 200) << kind << " starts near the file's start";
    }
    EXPECT_EQ(first, 0);
}

TEST_F(PublishPeerTest, ReconnectsAfterTheServerRestartsWithoutLeakingDescriptors)
{
    MediaPipeline pipeline;
    ASSERT_TRUE(pipeline.Start(nginx.StreamUrl("room_restart")));
    ASSERT_TRUE(pipeline.Feed(15, [&] { return pipeline.sender.VideoFramesSent() > 10; }));
    const std::size_t descriptors = OpenDescriptors();

    nginx.Kill();
    const int attempts = pipeline.sender.ConnectAttempts();
    ASSERT_TRUE(pipeline.Feed(20, [&] { return pipeline.sender.ConnectAttempts() > attempts + 3; }));
    EXPECT_GT(pipeline.sender.DataQueue().Count(), 0u) << "buffers wait while the host is away";

    // Counted before the restart: the sender may reconnect, and the server start a new recording,
    // before Restart returns.
    const std::size_t before = nginx.RecordedFiles().size();
    const std::uint64_t bytes = pipeline.sender.BytesSent();
    nginx.Restart();
    ASSERT_TRUE(pipeline.Feed(20, [&] {
        return nginx.RecordedFiles().size() > before && pipeline.sender.BytesSent() > bytes + 100000;
    }));
    // The server records video from the first key frame after the reconnect; on a busy machine the
    // bytes above may all come before it. Probed every 10 frames.
    int frames = 0;
    ASSERT_TRUE(
        pipeline.Feed(30, [&] { return ++frames % 10 == 0 && HasVideoParameters(nginx.RecordedFiles().back()); }));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    pipeline.Stop();

    std::string recording;
    ASSERT_TRUE(WaitUntil(
        [&] {
            recording = nginx.RecordedFiles().back().string();
            return ParseStreams(RunCommand(ProbeStreamsCommand(recording), 20s).output).size() == 2;
        },
        20s));
    ExpectPublishedStreams(ParseStreams(RunCommand(ProbeStreamsCommand(recording), 20s).output), "resumed stream");
}

// Resumes a stopped server however the test ends, so the fixture can stop it.
struct Resume {
    int pid;
    ~Resume() { ::kill(pid, SIGCONT); }
};

TEST_F(PublishPeerTest, StopReturnsWhileASendIsStalled)
{
    MediaPipeline pipeline;
    pipeline.sender.SetStopTimeout(3s); // below the 8-second send and connect bounds
    ASSERT_TRUE(pipeline.Start(nginx.StreamUrl("room_stall")));
    ASSERT_TRUE(pipeline.Feed(15, [&] { return pipeline.sender.VideoFramesSent() > 5; }));

    ASSERT_EQ(::kill(nginx.Pid(), SIGSTOP), 0);
    Resume resume{nginx.Pid()};
    // The server reads nothing more: once the socket buffers are full the sender blocks in a write
    // and its queue backs up.
    ASSERT_TRUE(pipeline.Feed(30, [&] { return pipeline.sender.DataQueue().Count() >= 30; }));
    EXPECT_TRUE(pipeline.sender.Stop());
    EXPECT_TRUE(pipeline.sender.IsStopped());
}

TEST_F(PublishPeerTest, WhatIsCapturedWhileTheHostConnectsKeepsItsTimes)
{
    auto gate = std::make_shared<SlowConnectLink::Gate>();
    MediaPipeline pipeline(std::make_unique<SlowConnectLink>(MakeLibRtmpLink(), gate));
    ASSERT_TRUE(pipeline.Start(nginx.StreamUrl("room_slow")));
    // A second of capture while the connection is still being made.
    ASSERT_TRUE(pipeline.Feed(1));
    {
        std::lock_guard guard(gate->lock);
        ASSERT_TRUE(gate->waiting) << "the sender was connecting";
    }
    EXPECT_EQ(pipeline.sender.VideoFramesSent(), 0);
    gate->Open();
    ASSERT_TRUE(pipeline.Feed(4));
    ASSERT_TRUE(EncodersCaughtUp(pipeline));
    ASSERT_TRUE(WaitUntil([&] { return pipeline.sender.DataQueue().Count() == 0; }, 10s));
    pipeline.Stop();

    const std::string recording = FinishedRecording(nginx);
    ASSERT_FALSE(recording.empty());
    const auto times = PacketTimes(recording);
    ASSERT_EQ(times.size(), 2u);
    for (const auto& [kind, pts] : times) {
        ASSERT_GT(pts.size(), 20u) << kind;
        const auto stall = std::adjacent_find(pts.begin(), pts.end(), std::greater_equal<long>());
        EXPECT_TRUE(stall == pts.end()) << kind << " time stamps rise strictly: " << *stall << " then "
                                        << *std::next(stall) << " at packet " << stall - pts.begin();
    }
    const double fed = (pipeline.FramesFed() - 1) / double(MediaPipeline::kFps);
    EXPECT_NEAR(Duration(recording), fed, 0.4) << "the stream spans everything captured";
}

// Our own recordings end their audio a little before their last picture; the player's kernel
// still shows every picture and reports the end.
TEST_F(PublishPeerTest, OurRecordingPlaysEveryFrameToItsEnd)
{
    TempDir folder("melno-recording");
    MediaPipeline pipeline;
    ASSERT_TRUE(pipeline.Start(nginx.StreamUrl("room_rec"), folder.Path().string(), "lesson"));
    ASSERT_TRUE(pipeline.Feed(3));
    ASSERT_TRUE(EncodersCaughtUp(pipeline));
    pipeline.Stop();
    const std::string file = pipeline.recorder.Writer().Path();
    const auto times = PacketTimes(file);
    ASSERT_EQ(times.count("video"), 1u);
    ASSERT_EQ(times.count("audio"), 1u);

    const auto played = melno::testing::KernelTestPlayer::Play(file, 20s);
    ASSERT_TRUE(played.opened);
    EXPECT_TRUE(played.audioOpened);
    EXPECT_TRUE(played.ended) << "the end message came";
    EXPECT_EQ(played.frames, int(times.at("video").size()));
}

} // namespace
