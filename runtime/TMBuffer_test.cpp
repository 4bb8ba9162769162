/*
 * Tests that a TMBuffer copies its payload only for real data, that copies own separate payloads,
 * and that its video and audio bases keep their own defaults and records.
 */
#include "runtime/TMBuffer.h"

#include <gtest/gtest.h>

TEST(TMBuffer, PayloadIsCopiedOnlyForDataAndLength)
{
    const char bytes[] = "0123456789";
    // A null pointer or a zero length each leave the payload empty, so PayloadData gives null.
    EXPECT_EQ(TMBuffer(nullptr, 10, 0, 5, 0).PayloadData(), nullptr);
    EXPECT_EQ(TMBuffer(bytes, 0, 0, 5, 0).PayloadData(), nullptr);
    TMBuffer buffer(bytes, 10, kBufferRawAudio, 5, 6);
    ASSERT_EQ(buffer.PayloadSize(), 10u);
    EXPECT_EQ(buffer.type, 5);
    EXPECT_EQ(buffer.timestamp, 5);
    EXPECT_EQ(buffer.tick, 6);
    EXPECT_TRUE(buffer.keyFrame);

    TMBuffer copy = buffer;
    copy.payload[0] = 'X';
    EXPECT_EQ(buffer.payload[0], '0') << "a copy owns its own payload";
}

TEST(TMBuffer, CarriesBothDeviceRecords)
{
    TMBuffer buffer;
    EXPECT_EQ(buffer.Video().index, -1);
    EXPECT_EQ(buffer.width, 640);
    EXPECT_EQ(buffer.height, 480);
    EXPECT_EQ(buffer.frameRate, 20);
    EXPECT_EQ(buffer.codecParameter, 5);
    EXPECT_EQ(buffer.extraA, 28);
    EXPECT_EQ(buffer.extraB, 0);
    EXPECT_EQ(buffer.bitrate, 400);
    EXPECT_EQ(buffer.Audio().index, -1);
    EXPECT_EQ(buffer.Audio().userValue, 0);
    EXPECT_EQ(buffer.sampleRate, 44100);
    EXPECT_EQ(buffer.bitsPerSample, 16);
    EXPECT_EQ(buffer.channels, 2);

    TVideoDevice camera;
    camera.friendlyName = "Camera";
    camera.width = 1280;
    // Copying through Video() overwrites only the video base; the audio base keeps its own empty
    // friendly name.
    buffer.Video().CopyFromPtr(&camera);
    EXPECT_EQ(buffer.Video().GetFriendlyName(), "Camera");
    EXPECT_EQ(buffer.width, 1280);
    EXPECT_EQ(buffer.Audio().GetFriendlyName(), "");
}

TEST(TAudioDevice, CopyFromNullLeavesEveryField)
{
    TAudioDevice device;
    device.friendlyName = "Mic";
    device.sampleRate = 48000;
    device.CopyFromPtr(nullptr);
    EXPECT_EQ(device.friendlyName, "Mic");
    EXPECT_EQ(device.sampleRate, 48000);
    // Copying from itself changes nothing, since CopyFromPtr skips a source equal to this.
    device.CopyFrom(device);
    EXPECT_EQ(device.friendlyName, "Mic");
}
