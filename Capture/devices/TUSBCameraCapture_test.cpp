/*
 * Tests the camera capture against two synthetic cameras of the device layer, one that opens and
 * one that fails to open: opening by name and by index, delivery of changing frames to an output,
 * the loss of outputs on Close, and the open check of TTDSVideoCapture.
 */
#include "Capture/devices/TUSBCameraCapture.h"

#include "Capture/testing/CaptureTestSupport.h"
#include "Capture/devices/TDSVideoCapture.h"
#include "av/devices/Camera.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class Cameras : public ::testing::Test {
protected:
    void SetUp() override
    {
        melno::devices::InstallSyntheticCameras({melno::devices::SyntheticCameraNamed("Lesson Cam"), melno::devices::SyntheticCameraNamed("Broken Cam", {.failOpen = true})});
        // The list index of Lesson Cam is looked up, not assumed; the broken camera is taken to be
        // listed right after it.
        for (const auto& camera : melno::devices::ListCameras())
            if (camera.name == "Lesson Cam")
                first = int(camera.index);
    }
    void TearDown() override { melno::devices::RemoveSyntheticCameras(); }
    int first = -1;
};

TEST_F(Cameras, OpensByExactNameOrByIndexAtTheAskedSize)
{
    TUSBCameraCapture camera;
    EXPECT_FALSE(camera.OpenByName("lesson cam", false, 640, 480)) << "names are case-sensitive";
    EXPECT_FALSE(camera.OpenByIndex(-1));
    EXPECT_FALSE(camera.OpenByName("Broken Cam", false, 640, 480)) << "a camera that fails to open";
    EXPECT_FALSE(camera.IsOpened());
    ASSERT_TRUE(camera.OpenByName("Lesson Cam", false, 640, 480));
    EXPECT_EQ(camera.ConnectedWidth(), 640);
    EXPECT_EQ(camera.friendlyName, "Lesson Cam");
    // Reopening by index drops the 640 x 480 request, since OpenByIndex always asks for 320 x 240.
    ASSERT_TRUE(camera.OpenByIndex(first));
    EXPECT_EQ(camera.ConnectedWidth(), 320);
    EXPECT_EQ(camera.ConnectedHeight(), 240);
    EXPECT_EQ(camera.height, 240);
}

TEST_F(Cameras, DeliversTheMovingPictureNotAFrozenOne)
{
    TUSBCameraCapture camera;
    RecordingOutput output;
    ASSERT_TRUE(output.Start());
    ASSERT_TRUE(camera.OpenByName("Lesson Cam", false, 320, 240));
    camera.AddOutput(&output);
    ASSERT_TRUE(camera.Start());
    std::vector<TMBuffer> frames;
    ASSERT_TRUE(WaitUntil([&] {
        for (TMBuffer& frame : output.Drain())
            frames.push_back(std::move(frame));
        // Three frames need at least three 50 ms polls that each found a new camera frame.
        return frames.size() >= 3;
    }, 5s));
    camera.Close();
    for (const TMBuffer& frame : frames) {
        EXPECT_EQ(frame.type, kBufferRawVideo);
        EXPECT_EQ(frame.Video().width, 320);
        EXPECT_EQ(frame.Video().height, 240);
        // 320 x 240 x 3 = 230400 bytes, one B,G,R triple per pixel.
        EXPECT_EQ(frame.PayloadSize(), 320u * 240 * 3);
    }
    EXPECT_NE(frames.front().payload, frames.back().payload) << "the bars move between polls";
}

TEST_F(Cameras, AfterCloseOutputsMustBeAddedAgain)
{
    TUSBCameraCapture camera;
    RecordingOutput output;
    ASSERT_TRUE(output.Start());
    ASSERT_TRUE(camera.OpenByIndex(first));
    camera.AddOutput(&output);
    // Close removes the subscription and empties the output list.
    camera.Close();
    EXPECT_EQ(camera.OutputCount(), 0u);
    ASSERT_TRUE(camera.OpenByIndex(first));
    ASSERT_TRUE(camera.Start());
    // FramesDelivered counts pushes even with no output listed, so the loop is seen running while
    // the old output receives nothing.
    ASSERT_TRUE(WaitUntil([&] { return camera.FramesDelivered() >= 2; }, 5s));
    camera.Close();
    EXPECT_TRUE(output.Drain().empty());
}

TEST_F(Cameras, CheckOpenFailsWithAMessageForBrokenOrMissingCameras)
{
    TTDSVideoCapture capture;
    EXPECT_TRUE(capture.Close()) << "never opened";
    capture.Video().index = first;
    EXPECT_TRUE(capture.Open()) << "no window needed without preview";
    EXPECT_TRUE(capture.Close());
    capture.Video().index = first + 1; // Broken Cam
    EXPECT_FALSE(capture.Open());
    capture.Video().index = -1;
    EXPECT_FALSE(capture.Open());
    // The fault is set on the working camera's id, so only the stream start fails, not the open.
    melno::devices::SetSyntheticCameraFaults("synthetic:0", {.failStart = true});
    capture.Video().index = first;
    EXPECT_FALSE(capture.Open()) << "a camera that will not stream, as one in use elsewhere";
}

} // namespace
