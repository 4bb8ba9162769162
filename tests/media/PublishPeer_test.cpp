// Publishing to nginx-rtmp through the real encoders, sender and recorder; the live stream, the
// server's recording and our own FLV file are read back with ffprobe and ffmpeg.
#include "Capture/publish/TPublisher.h"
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
#include <thread>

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

// Waits (at most 10 s) until both encoders' inputs have room for the next frame and its sound. A
// full input drops what comes, so an encoder that lags on a busy machine would leave a hole in what
// was fed; fed only when there is room, the pipeline loses nothing.
bool InputsHaveRoom(MediaPipeline& pipeline)
{
    const auto room = [](TMDataQueue& queue) { return queue.Count() < std::uint32_t(queue.Maximum()); };
    return WaitUntil([&] { return room(pipeline.video.DataQueue()) && room(pipeline.audio.DataQueue()); }, 10s, 0ms);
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

struct Packet {
    long pts = 0;
    long duration = 0;
};

// ffprobe's packets of `file` (times in milliseconds), by codec type, in file order.
std::map<std::string, std::vector<Packet>> Packets(const std::string& file)
{
    const auto packets = RunCommand({"ffprobe", "-v", "error", "-show_entries", "packet=codec_type,pts,duration",
                                     "-of", "csv=p=0", file},
                                    20s);
    std::map<std::string, std::vector<Packet>> result;
    std::istringstream lines(packets.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, pts, duration;
        if (std::getline(fields, kind, ',') && std::getline(fields, pts, ',') && std::getline(fields, duration, ','))
            result[kind].push_back({std::atol(pts.c_str()), std::atol(duration.c_str())});
    }
    return result;
}

// Time from a stream's first packet to the end of its last one, in milliseconds.
long Span(const std::vector<Packet>& packets)
{
    return packets.empty() ? 0 : packets.back().pts + packets.back().duration - packets.front().pts;
}

// The shortest and the longest step between two packets that follow each other.
std::pair<long, long> Steps(const std::vector<Packet>& packets)
{
    std::pair<long, long> steps{1L << 30, 0};
    for (std::size_t i = 1; i < packets.size(); ++i) {
        steps.first = std::min(steps.first, packets[i].pts - packets[i - 1].pts);
        steps.second = std::max(steps.second, packets[i].pts - packets[i - 1].pts);
    }
    return steps;
}

// Busy threads on every core, for at most `bound`: the test's own load, ended with it.
class CpuHog {
public:
    explicit CpuHog(std::chrono::seconds bound)
    {
        const auto until = std::chrono::steady_clock::now() + bound;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this, until] {
                volatile std::uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
                    for (int k = 0; k < 10000; ++k)
                        spin = spin + 1;
            });
    }
    ~CpuHog()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Where the moving bar of the test source stands in the last picture of `file`: its left edge in
// pixels, -1 when no picture decodes.
int LastBarPosition(const std::string& file, const std::filesystem::path& folder, std::string* trace)
{
    const std::string rows = (folder / "rows.gray").string();
    const auto decoded = RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file, "-an", "-vf",
                                     "crop=640:2:0:240", "-pix_fmt", "gray", "-f", "rawvideo", rows},
                                    60s);
    const std::string bytes = melno::test::ReadTextFile(rows);
    *trace = "ffmpeg " + std::to_string(decoded.exitCode) + ": " + decoded.output + "; " +
             std::to_string(bytes.size()) + " bytes; last row:";
    if (decoded.exitCode != 0 || bytes.size() < 2 * MediaPipeline::kWidth)
        return -1;
    const std::string last = bytes.substr(bytes.size() - 2 * MediaPipeline::kWidth, MediaPipeline::kWidth);
    for (int x = 0; x < MediaPipeline::kWidth; x += 16)
        *trace += " " + std::to_string(std::uint8_t(last[std::size_t(x)]));
    // The bar is white (luma 235); the gradient under it stays below 200.
    for (int x = 0; x < MediaPipeline::kWidth; ++x)
        if (std::uint8_t(last[std::size_t(x)]) > 215)
            return x;
    return -1;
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

// Where a thread of the pipeline waits until the test opens it.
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
    // The waiting thread's side: waits (at most 20 s) until the gate opens.
    void Wait()
    {
        std::unique_lock guard(lock);
        waiting = true;
        changed.wait_for(guard, 20s, [&] { return open; });
    }
    bool Waiting()
    {
        std::lock_guard guard(lock);
        return waiting;
    }
};

// The real link behind a host that is slow to answer: Connect waits until the test opens the gate.
class SlowConnectLink final : public IRtmpLink {
public:
    SlowConnectLink(std::unique_ptr<IRtmpLink> inner, std::shared_ptr<Gate> gate)
        : m_inner(std::move(inner)), m_gate(std::move(gate))
    {
    }
    bool Connect(const std::string& url, std::chrono::milliseconds budget) override
    {
        m_gate->Wait();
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

// A control message's receiver that holds the thread delivering it at a gate. The audio encoder
// delivers one message of its control queue after it has taken a buffer from its input and before
// it encodes it, outside its outputs' lock: routed there, it keeps the encoder from taking more.
class EncoderHold final : public TTaskThread {
public:
    static constexpr std::int32_t kType = 900; // a type nothing else sends

    explicit EncoderHold(TTaskThread& encoder) : m_encoder(encoder)
    {
        m_encoder.AddRoute(kType, &Handle());
        const std::uint8_t message = 1;
        m_encoder.ControlQueue().Push(TMBuffer(&message, 1, kType, 0, 0));
    }
    // Lets the encoder go; the route is removed once its delivery has returned.
    ~EncoderHold() override
    {
        gate.Open();
        m_encoder.RemoveRoute(kType, &Handle());
    }
    int OnMessage(TMBuffer*) override
    {
        gate.Wait();
        return 0;
    }

    Gate gate;

protected:
    bool Run() override { return true; }

private:
    TTaskThread& m_encoder;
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

// Our publisher (librtmp) and other libraries' readers find a stream under the address the ids
// make: FFmpeg's (as the live player reads; ffprobe here) and GStreamer's rtmpsrc, whose librtmp
// decodes "%XX" in a name. Ids with dots, "@" and "+", and letters of other scripts.
TEST_F(PublishPeerTest, StreamNamesOfSchoolIdsPlayUnderTheAddressTheyWerePublishedTo)
{
    const struct {
        std::string user;
        std::string name; // as written in the address and in nginx's log
    } cases[] = {
        {"li.wei", "r1_li.wei_c1"},
        {"ann+x@school.example", "r1_ann+x@school.example_c1"},
        {"李伟", "r1_~E6~9D~8E~E4~BC~9F_c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user);
        const StreamName made = MakeStreamName("r1", c.user, "c1");
        ASSERT_EQ(made.name, c.name) << made.fault;
        const std::string url = nginx.StreamUrl(made.name);
        ASSERT_TRUE(IsAllowedStreamUrl(url));
        MediaPipeline pipeline;
        ASSERT_TRUE(pipeline.Start(url));
        ASSERT_TRUE(pipeline.Feed(15, [&] { return pipeline.sender.VideoFramesSent() > 5; }));
        // A reader of another name waits for a publisher that never comes: its read time-out ends
        // it with a failure.
        TempDir folder("melno-rtmpsrc");
        const std::string copy = (folder.Path() / "read.flv").string();
        std::vector<std::string> probeCommand = ProbeStreamsCommand(url);
        probeCommand.insert(probeCommand.begin() + 1, {"-rw_timeout", "5000000"});
        Process probe(probeCommand);
        Process rtmpsrc({"gst-launch-1.0", "-q", "rtmpsrc", "location=" + url + " live=1", "timeout=5",
                         "num-buffers=40", "!", "filesink", "location=" + copy});
        ASSERT_TRUE(pipeline.Feed(30, [&] { return probe.WaitFor(0ms) && rtmpsrc.WaitFor(0ms); }));
        pipeline.Stop();
        EXPECT_EQ(probe.ExitCode(), 0) << probe.Output();
        ExpectPublishedStreams(ParseStreams(probe.Output()), "ffprobe of " + url);
        EXPECT_EQ(rtmpsrc.ExitCode(), 0) << rtmpsrc.Output();
        const auto read = ParseStreams(RunCommand(ProbeStreamsCommand(copy), 20s).output);
        EXPECT_EQ(read.count("video"), 1u) << "rtmpsrc's copy of " << url;
        if (read.count("video"))
            EXPECT_EQ(read.at("video").at("codec_name"), "h264");
    }
    // nginx saw the name as written.
    EXPECT_TRUE(WaitUntil([&] {
        return melno::test::ReadTextFile(nginx.AccessLog()).find("PUBLISH lc r1_~E6~9D~8E~E4~BC~9F_c1 ") != std::string::npos;
    }, 10s)) << melno::test::ReadTextFile(nginx.AccessLog());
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
    auto gate = std::make_shared<Gate>();
    MediaPipeline pipeline(std::make_unique<SlowConnectLink>(MakeLibRtmpLink(), gate));
    ASSERT_TRUE(pipeline.Start(nginx.StreamUrl("room_slow")));
    // A second of capture while the connection is still being made.
    ASSERT_TRUE(pipeline.Feed(1));
    ASSERT_TRUE(gate->Waiting()) << "the sender was connecting";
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

// The end of a recording under load, through the publisher's own stop: the last frame and sound
// are captured in a burst just before it, while the test's load keeps the encoders busy, so they
// still wait in the encoders' input at the stop; the file holds them, up to the last picture and
// the last sample.
TEST_F(PublishPeerTest, RecordingStoppedUnderLoadKeepsItsLastFrames)
{
    TempDir folder("melno-tail");
    // The live room's publisher with its camera and microphone played by the test: frames and sound
    // go into the encoders as the pane's camera and the microphone put them there.
    TPublisher publisher;
    publisher.SetDesktopSource(false);
    ASSERT_TRUE(publisher.Start(nginx.StreamUrl("room_tail"), int(PublishMode::Video), folder.Path().string(), "tail",
                                true, TVideoDevice(), TAudioDevice()));
    ASSERT_TRUE(publisher.AudioEncoder().Start()); // what a start with the microphone adds
    TVideoEncode& video = publisher.VideoEncoder();
    TAudioEncode& audio = publisher.AudioEncoder();
    SyntheticCapture capture;
    std::size_t waitingFrames = 0, waitingSound = 0;
    {
        CpuHog hog(20s);
        // The sound's queue takes two buffers and drops what comes while two wait; an encoder that
        // lags under the load would lose sound in the middle and move the end of what follows. So
        // each buffer waits for room: all the sound captured reaches the encoder, and where the
        // file's sound ends tells what the stop kept. The frames' queue keeps the newest.
        const auto soundHasRoom = [&] { return WaitUntil([&] { return audio.DataQueue().Count() < 2; }, 10s, 0ms); };
        ASSERT_FALSE(capture.Feed(video, audio, 5, [&] { return !soundHasRoom(); })) << "the sound encoder stalled";
        // The burst: three frames and their sound at once. The sound encoder, once it has taken all
        // the sound before, is held when it takes the burst's first buffer, so the two after it
        // still wait in its input at the stop; it is let go once the stop has been asked of it.
        ASSERT_TRUE(WaitUntil([&] { return audio.DataQueue().Count() == 0; }, 10s, 0ms));
        EncoderHold hold(audio);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(soundHasRoom());
            capture.PushNext(video, audio);
        }
        ASSERT_TRUE(WaitUntil([&] { return hold.gate.Waiting(); }, 10s));
        waitingFrames = video.DataQueue().Count();
        waitingSound = audio.DataQueue().Count();
        ASSERT_EQ(waitingSound, 2u);
        std::thread release([&] {
            WaitUntil([&] { return audio.IsStopped(); }, 20s);
            hold.gate.Open();
        });
        publisher.Stop();
        release.join();
    }
    const std::string waiting =
        "at the stop " + std::to_string(waitingFrames) + " frame(s) and " + std::to_string(waitingSound) + " sound buffer(s) waited";
    const std::string file = (folder.Path() / "tail.flv").string();
    const auto packets = Packets(file);
    ASSERT_EQ(packets.count("video"), 1u);
    ASSERT_EQ(packets.count("audio"), 1u);
    const long recorded = long(capture.FramesFed()) * 1000 / SyntheticCapture::kFps;
    const auto& lastVideo = packets.at("video").back();
    const auto& lastAudio = packets.at("audio").back();
    // The sound runs to the end of what was fed: the buffers that waited at the stop, the frame the
    // AAC encoder held back and its short last frame are in the file. Counted from the file's
    // second sound frame, which starts at the first sample fed (the first is the encoder's priming
    // frame). The file keeps whole milliseconds and ffprobe gives each frame 23 of its 23.2 ms,
    // so 1 ms may go in rounding; a short last frame counts whole, so the end may be up to a
    // frame later.
    ASSERT_GE(packets.at("audio").size(), 2u);
    const long soundEnd = lastAudio.pts + lastAudio.duration - packets.at("audio")[1].pts;
    std::printf("recorded %ld ms; video span %ld, ends %ld; audio span %ld, ends %ld, %ld ms after the first "
                "sample; %s\n",
                recorded, Span(packets.at("video")), lastVideo.pts + lastVideo.duration, Span(packets.at("audio")),
                lastAudio.pts + lastAudio.duration, soundEnd, waiting.c_str());
    EXPECT_NEAR(Span(packets.at("video")), recorded, 200) << "video; " << waiting;
    EXPECT_NEAR(Span(packets.at("audio")), recorded, 200) << "audio; " << waiting;
    EXPECT_GE(soundEnd, recorded - 1) << "the sound's tail; " << waiting;
    EXPECT_LE(soundEnd, recorded + 23) << "the sound's tail; " << waiting;
    const int lastFrame = capture.FramesFed() - 1;
    std::string trace;
    EXPECT_EQ(LastBarPosition(file, folder.Path(), &trace), SyntheticCapture::BarPosition(lastFrame))
        << "the last picture is frame " << lastFrame << "; " << waiting << "; " << trace;
}

// A pause leaves no hole: the recording and the live stream hold the time captured, and sound and
// picture keep their offset across it.
TEST_F(PublishPeerTest, APausedPublicationContinuesFromWhereItPaused)
{
    TempDir folder("melno-pause");
    MediaPipeline pipeline;
    ASSERT_TRUE(pipeline.Start(nginx.StreamUrl("room_pause"), folder.Path().string(), "paused"));
    // Nothing captured is dropped, so only the pause could make a hole.
    const auto stalled = [&] { return !InputsHaveRoom(pipeline); };
    ASSERT_FALSE(pipeline.Feed(3, stalled)) << "an encoder stalled";
    pipeline.Pause(10);
    ASSERT_FALSE(pipeline.Feed(3, stalled)) << "an encoder stalled";
    // The live stream may drop what is queued at its stop: waits until it is sent.
    ASSERT_TRUE(EncodersCaughtUp(pipeline));
    ASSERT_TRUE(WaitUntil([&] { return pipeline.sender.DataQueue().Count() == 0; }, 10s));
    pipeline.Stop();

    const long recorded = long(pipeline.FramesFed()) * 1000 / MediaPipeline::kFps;
    const std::string server = FinishedRecording(nginx);
    ASSERT_FALSE(server.empty());
    for (const auto& [what, file] : {std::pair{"our recording", pipeline.recorder.Writer().Path()},
                                     std::pair{"the live stream", server}}) {
        const auto packets = Packets(file);
        ASSERT_EQ(packets.count("video"), 1u) << what;
        ASSERT_EQ(packets.count("audio"), 1u) << what;
        const auto& video = packets.at("video");
        const auto& audio = packets.at("audio");
        // Each stream steps evenly through the pause: no hole, and so sound and picture keep the
        // offset they had (an AAC frame is 23.2 ms, a picture 50 ms; the file keeps whole ms).
        const auto [videoShortest, videoLongest] = Steps(video);
        const auto [audioShortest, audioLongest] = Steps(audio);
        EXPECT_GE(videoShortest, 49) << what;
        EXPECT_LE(videoLongest, 51) << what << ": no hole in the picture";
        EXPECT_GE(audioShortest, 22) << what;
        EXPECT_LE(audioLongest, 24) << what << ": no hole in the sound";
        EXPECT_NEAR(Span(video), recorded, 200) << what;
        EXPECT_NEAR(Span(audio), recorded, 200) << what;
    }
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
