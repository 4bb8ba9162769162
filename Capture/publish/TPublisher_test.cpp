/*
 * Drives TPublisher against a scripted RTMP link and a temporary folder, and checks what each kind
 * of Start leaves running, recorded and reported. The microphone index is -1, so audio never
 * starts in these runs.
 */
#include "Capture/publish/TPublisher.h"

#include "Capture/testing/CaptureTestSupport.h"
#include "Capture/testing/FakeRtmpLink.h"
#include "Capture/rtmp/StreamHosts.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

const std::string kUrl = "rtmp://127.0.0.1:1935/lc/room_user_course";

TAudioDevice NoMicrophone()
{
    TAudioDevice device;
    device.index = -1;
    return device;
}

// A publisher on a scripted link; without a display its desktop capture grabs nothing.
class Publisher : public ::testing::Test {
protected:
    // Allows the host of kUrl before each test.
    void SetUp() override { SetAllowedStreamHosts({"127.0.0.1"}); }

    std::shared_ptr<FakeRtmpState> link = std::make_shared<FakeRtmpState>();
    TPublisher publisher{std::make_unique<FakeRtmpLink>(link)};
    TempFolder folder;
    std::vector<std::int64_t> lengths;
};

TEST_F(Publisher, StartsNothingForAnUnknownModeOrAnEmptyUrl)
{
    // Mode 3 matches no PublishMode value, so nothing starts and Start returns false. The empty
    // URL returns right after Start's initial Stop.
    EXPECT_FALSE(publisher.Start(kUrl, 3, "", "", true, TVideoDevice(), NoMicrophone()));
    EXPECT_FALSE(publisher.Start("", 0, "", "", true, TVideoDevice(), NoMicrophone()));
    EXPECT_TRUE(publisher.VideoEncoder().IsStopped());
    EXPECT_TRUE(publisher.AudioEncoder().IsStopped());
    EXPECT_TRUE(publisher.Sender().IsStopped());
    EXPECT_TRUE(publisher.Desktop().IsStopped());
}

TEST_F(Publisher, RecordsWithoutPublishingAndReportsTheLengthOnce)
{
    publisher.onRecordingLength = [&](std::int64_t seconds) { lengths.push_back(seconds); };
    // publish is false, so Start returns false although the recording runs.
    EXPECT_FALSE(publisher.Start(kUrl, 0, folder.Path().string(), "lesson", false, TVideoDevice(), NoMicrophone()));
    EXPECT_TRUE(publisher.IsRecording());
    EXPECT_TRUE(publisher.Sender().IsStopped());
    EXPECT_FALSE(publisher.Desktop().IsStopped());
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "lesson.flv"));
    publisher.Stop();
    // The second Stop finds m_recordingStart cleared, so lengths holds a single 0. A run shorter
    // than 500 ms rounds (ms + 500) / 1000 down to 0.
    publisher.Stop(); // the room stops twice
    EXPECT_EQ(lengths, std::vector<std::int64_t>{0});
    // StartSending was skipped, so no connect was attempted.
    EXPECT_TRUE(link->connectUrls.empty());
}

TEST_F(Publisher, AStartWithoutARecordingNameDoesNotSwitchRecordingOff)
{
    // An empty recordName records nothing this time. The next start with a name records again,
    // because Start never touches m_noRecord.
    EXPECT_TRUE(publisher.Start(kUrl, 0, folder.Path().string(), "", true, TVideoDevice(), NoMicrophone()));
    EXPECT_FALSE(publisher.IsRecording());
    EXPECT_TRUE(publisher.Start(kUrl, 0, folder.Path().string(), "second", true, TVideoDevice(), NoMicrophone()));
    EXPECT_TRUE(publisher.IsRecording());
    publisher.SetNoRecord(true);
    // With the switch set, the name is ignored and no file appears.
    EXPECT_TRUE(publisher.Start(kUrl, 0, folder.Path().string(), "third", true, TVideoDevice(), NoMicrophone()));
    EXPECT_FALSE(publisher.IsRecording()) << "the owner's switch";
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "third.flv"));
}

TEST_F(Publisher, WithoutAMicrophoneVideoIsPublishedAloneAndAudioOnlyStartsNothing)
{
    // In mode 2 without a microphone, video is published alone: Start returns the sender's start
    // and the audio encoder stays stopped.
    EXPECT_TRUE(publisher.Start(kUrl, 2, "", "", true, TVideoDevice(), NoMicrophone()));
    EXPECT_TRUE(publisher.MicrophoneMissing());
    EXPECT_FALSE(publisher.MicrophoneRunning());
    EXPECT_FALSE(publisher.Sender().IsStopped());
    EXPECT_FALSE(publisher.VideoEncoder().IsStopped());
    EXPECT_TRUE(publisher.AudioEncoder().IsStopped());
    // The sender thread connects on its own; the test allows up to 5 s for the first attempt.
    ASSERT_TRUE(WaitUntil([&] { return publisher.Sender().ConnectAttempts() > 0; }, 5s));

    // In mode 1 without a microphone nothing starts, and Start's initial Stop has already taken
    // down the earlier video publication.
    EXPECT_FALSE(publisher.Start(kUrl, 1, "", "", true, TVideoDevice(), NoMicrophone()));
    EXPECT_TRUE(publisher.MicrophoneMissing());
    EXPECT_TRUE(publisher.Sender().IsStopped());
    EXPECT_TRUE(publisher.VideoEncoder().IsStopped());
}

TEST_F(Publisher, WithACameraSourceOnlyTheVideoEncoderStarts)
{
    publisher.SetDesktopSource(false);
    // With the desktop source off, StartVideo opens nothing and delivery stays off, but the video
    // encoder still starts for the owner's frames.
    EXPECT_FALSE(publisher.Start(kUrl, 0, "", "", false, TVideoDevice(), NoMicrophone()));
    EXPECT_FALSE(publisher.VideoEncoder().IsStopped());
    EXPECT_TRUE(publisher.Desktop().IsStopped());
    EXPECT_FALSE(publisher.Desktop().Delivery());
}

TEST_F(Publisher, SetUrlWithNullKeepsTheUrl)
{
    publisher.SetUrl("rtmp://127.0.0.1:1935/lc/first");
    publisher.SetUrl(nullptr);
    EXPECT_EQ(publisher.Sender().Url(), "rtmp://127.0.0.1:1935/lc/first");
}

TEST_F(Publisher, TheRecordingDescribesTheCameraOverrideWhenTheOwnerSetsOne)
{
    publisher.SetDesktopSource(false);
    TVideoDevice camera;
    camera.width = 320;
    camera.height = 240;
    camera.frameRate = 15;
    publisher.VideoEncoder().SetFrameOverride(camera);
    // RecordedVideo prefers the encoder's frame override, so the recorder gets 320x240 at 15 fps
    // instead of the desktop's values.
    publisher.Start(kUrl, 0, folder.Path().string(), "camera", false, TVideoDevice(), NoMicrophone());
    ASSERT_NE(publisher.Recorder(), nullptr);
    EXPECT_EQ(publisher.Recorder()->VideoParameters().width, 320);
    EXPECT_EQ(publisher.Recorder()->VideoParameters().frameRate, 15);
}

} // namespace
