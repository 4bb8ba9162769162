// The teacher's main road: the publisher captures the Xvfb screen and the PulseAudio tone, publishes
// to nginx-rtmp at the room session's stream address and records an FLV in "VideoFolder"; ffprobe
// reads the server's copy and ours.
#include "Capture/devices/DeviceSets.h"
#include "Capture/rtmp/StreamHosts.h"
#include "Capture/publish/TPublisher.h"
#include "runtime/Log.h"
#include "services/storage/TRoomSession.h"
#include "tests/capture/CapturePeers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace std::chrono_literals;
using melno::test::RunCommand;
using melno::test::TempDir;
using melno::test::WaitUntil;

namespace {

using Fields = std::map<std::string, std::string>;

// ffprobe's streams and format of `input`, keyed "video", "audio" and "format".
std::map<std::string, Fields> Probe(const std::string& input)
{
    // ffprobe's compact writer prints one line per section, the section name first and then
    // key=value pairs joined by bars, e.g.
    // "stream|codec_type=audio|codec_name=aac|sample_rate=44100|channels=2".
    const auto result = RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                    "stream=codec_type,codec_name,width,height,sample_rate,channels:format=duration",
                                    "-of", "compact", input},
                                   30s);
    std::map<std::string, Fields> out;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // The text before the first bar names the section; a line without a bar carries no fields
        // and is skipped.
        const auto bar = line.find('|');
        if (bar == std::string::npos)
            continue;
        Fields fields;
        std::istringstream parts(line.substr(bar + 1));
        for (std::string part; std::getline(parts, part, '|');)
            if (const auto eq = part.find('='); eq != std::string::npos)
                fields[part.substr(0, eq)] = part.substr(eq + 1);
        // Streams are keyed by their codec_type, so a second stream of the same type replaces the
        // first; every line not starting with "stream" is stored under "format".
        out[line.rfind("stream", 0) == 0 ? fields["codec_type"] : "format"] = fields;
    }
    return out;
}

// The AMF0 number stored under `key` in the file's onMetaData (the first occurrence of the key).
double MetaDataNumber(const std::string& path, const std::string& key)
{
    std::ifstream file(path, std::ios::binary);
    // Only the first 4096 bytes are searched, so the key must lie there; resize trims the buffer
    // to what a shorter file actually gave.
    std::string bytes(4096, '\0');
    file.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(std::size_t(file.gcount()));
    // An AMF0 object key is a big-endian 16-bit length and the name, followed here by the number
    // type marker 0; "width" gives 00 05 'w' 'i' 'd' 't' 'h' 00.
    const std::string marker = std::string{char(key.size() >> 8), char(key.size())} + key + '\0';
    const auto at = bytes.find(marker);
    // Returns -1 when the key is absent or fewer than the 8 bytes of a number follow it.
    if (at == std::string::npos || at + marker.size() + 8 > bytes.size())
        return -1;
    std::uint64_t bits = 0;
    // AMF0 numbers are big-endian IEEE 754 doubles: the bytes are gathered most significant first
    // and memcpy reinterprets the 64 bits as the host's double.
    for (int i = 0; i < 8; ++i)
        bits = bits << 8 | std::uint8_t(bytes[at + marker.size() + std::size_t(i)]);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

class PublisherPeers : public ::testing::Test {
protected:
    // One 1024x768x24 display, one sound server and its tone sinks serve every test of the suite;
    // TearDownTestSuite deletes them in reverse order of creation.
    static void SetUpTestSuite()
    {
        s_xvfb = new melno::test::Xvfb("1024x768x24");
        s_pulse = new melno::test::PulseNull;
        melno::capturetest::UseDisplay(*s_xvfb);
        melno::capturetest::UseSoundServer(*s_pulse);
        s_tones = new melno::capturetest::ToneSinks(*s_pulse);
        SetAllowedStreamHosts({"127.0.0.1"});
    }
    static void TearDownTestSuite()
    {
        delete s_tones;
        delete s_pulse;
        delete s_xvfb;
    }

    static TAudioDevice ToneMicrophone()
    {
        // Enumerating again before the lookup lists the tone sinks' monitors; a negative index in
        // the result means no device of that name was found.
        GlobalMicrophoneSet().Enumerate();
        return FindAudioInputDeviceByName(s_tones->ToneMicrophone());
    }

    static melno::test::Xvfb* s_xvfb;
    static melno::test::PulseNull* s_pulse;
    static melno::capturetest::ToneSinks* s_tones;
};

melno::test::Xvfb* PublisherPeers::s_xvfb = nullptr;
melno::test::PulseNull* PublisherPeers::s_pulse = nullptr;
melno::capturetest::ToneSinks* PublisherPeers::s_tones = nullptr;

TEST_F(PublisherPeers, PublishesScreenAndToneToTheRoomStreamAndRecords)
{
    ASSERT_TRUE(s_tones->Ok());
    // A red window gives the captured screen known content for the whole run.
    melno::capturetest::TestWindow red(100, 100, 300, 200, 0xff0000, "lesson", std::uint32_t(getpid()));
    ASSERT_TRUE(red.Ok());
    melno::test::NginxRtmp nginx;
    TRoomSession& session = TRoomSession::Instance();
    session.StreamHost1 = "127.0.0.1";
    session.StreamPort = std::to_string(nginx.Port());
    // These ids reappear in the server's file name checked below, in the order room, user, then
    // the third argument.
    session.EnterLiveRoom("r42", "c7", "s1", "u9", 1, "u9");
    const std::optional<std::string> url = session.OwnStreamUrlHost1();
    ASSERT_TRUE(url.has_value());

    TempDir home;
    const std::filesystem::path folder = home.Path() / "VideoFolder";
    std::filesystem::create_directories(folder);
    const TAudioDevice microphone = ToneMicrophone();
    ASSERT_GE(microphone.index, 0);
    TVideoDevice video; // the pane's 640 x 480 settings; the recording holds the screen
    std::vector<std::int64_t> lengths;
    // The log takes librtmp's own complaints.
    ASSERT_TRUE(OpenLogIn(home.Path().string() + "/", (home.Path() / "publisher").string()));
    TPublisher publisher;
    publisher.onRecordingLength = [&](std::int64_t seconds) { lengths.push_back(seconds); };

    ASSERT_TRUE(publisher.Start(*url, 2, folder.string(), "lesson", true, video, microphone));
    EXPECT_TRUE(publisher.MicrophoneRunning());
    EXPECT_FALSE(publisher.MicrophoneMissing());
    // Publishing counts as working only once at least 40 video and 60 audio frames have gone out
    // within 20 seconds.
    ASSERT_TRUE(WaitUntil([&] {
        return publisher.Sender().VideoFramesSent() >= 40 && publisher.Sender().AudioFramesSent() >= 60;
    }, 20s)) << publisher.Sender().VideoFramesSent() << " video, " << publisher.Sender().AudioFramesSent() << " audio";

    // After Stop every stage reports stopped and the recorder is released; the second Stop must
    // not report the recording length again, so exactly one length is expected.
    publisher.Stop();
    EXPECT_TRUE(publisher.Desktop().IsStopped());
    EXPECT_TRUE(publisher.VideoEncoder().IsStopped());
    EXPECT_TRUE(publisher.AudioEncoder().IsStopped());
    EXPECT_TRUE(publisher.Sender().IsStopped());
    EXPECT_EQ(publisher.Recorder(), nullptr);
    publisher.Stop(); // the room stops twice: the length is reported once
    ASSERT_EQ(lengths.size(), 1u);
    // The stream ended before its socket: librtmp sent the end on a whole connection.
    CloseLog();
    const std::string log = melno::test::ReadLogFile(home.Path() / "log1.txt");
    EXPECT_EQ(log.find("librtmp"), std::string::npos) << log;
    EXPECT_NE(log.find("publishing connection up"), std::string::npos) << log;

    // The recording takes its name from the "lesson" argument, and its frames and metadata hold
    // the whole 1024x768 screen, not the device's settings.
    const std::string ours = (folder / "lesson.flv").string();
    const auto recorded = Probe(ours);
    ASSERT_EQ(recorded.count("video"), 1u) << ours;
    ASSERT_EQ(recorded.count("audio"), 1u) << ours;
    EXPECT_EQ(recorded.at("video").at("codec_name"), "h264");
    EXPECT_EQ(recorded.at("video").at("width"), "1024");
    EXPECT_EQ(recorded.at("video").at("height"), "768");
    EXPECT_EQ(recorded.at("audio").at("codec_name"), "aac");
    EXPECT_EQ(recorded.at("audio").at("sample_rate"), "44100");
    EXPECT_EQ(recorded.at("audio").at("channels"), "2");
    const double duration = std::stod(recorded.at("format").at("duration"));
    // The reported length in seconds must agree with ffprobe's duration to within one second.
    EXPECT_NEAR(double(lengths[0]), duration, 1.0);

    // The metadata describes the screen, not the pane's 640 x 480.
    EXPECT_EQ(MetaDataNumber(ours, "width"), 1024.0);
    EXPECT_EQ(MetaDataNumber(ours, "height"), 768.0);

    // The server writes its copy of the stream on its own schedule, so the test waits up to ten
    // seconds for it to appear.
    ASSERT_TRUE(WaitUntil([&] { return !nginx.RecordedFiles().empty(); }, 10s));
    const std::string served = nginx.RecordedFiles().front().string();
    EXPECT_NE(served.find("r42_u9_c7"), std::string::npos) << served;
    const auto live = Probe(served);
    EXPECT_EQ(live.count("video"), 1u) << served;
    EXPECT_EQ(live.count("audio"), 1u) << served;
}

} // namespace
