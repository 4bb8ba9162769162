/*
 * Tests the synthetic camera devices and the ApplyGain sample scaler with GoogleTest. A fixture
 * installs one synthetic camera offering two formats before each camera test and removes it
 * afterwards, so every camera test opens it by the id "synthetic:0". FrameLog copies each
 * delivered frame and its time under a mutex on the delivering thread, and the test thread waits
 * on its condition variable for a frame count. The ApplyGain tests pass samples through byte
 * buffers to check scaling, clipping at full scale, 24-bit packing and the 8-bit midpoint.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "av/devices/Camera.h"
#include "av/devices/Microphone.h"

using namespace melno::devices;
using namespace std::chrono_literals;

namespace {

struct FrameLog {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<double> times;

  VideoFrameCallback Callback() {
    return [this](const VideoFrame& frame) {
      std::lock_guard lock(mutex);
      frames.emplace_back(frame.data, frame.data + frame.size);
      times.push_back(frame.timeSeconds);
      arrived.notify_all();
    };
  }
  // Returns false if fewer than `count` frames have arrived after five seconds. The predicate is
  // checked again on each wakeup, so spurious wakeups do not end the wait.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 5s, [&] { return frames.size() >= count; });
  }
};

class SyntheticCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SyntheticCameraConfig config;
    config.name = "Test Camera";
    config.formats = {{64, 48, 50, PixelFormat::I420}, {32, 24, 50, PixelFormat::Rgb24}};
    InstallSyntheticCameras({config});
  }
  void TearDown() override { RemoveSyntheticCameras(); }
};

TEST_F(SyntheticCameraTest, ListedByNameWithStableIdAndPosition) {
  std::vector<DeviceIdentity> cameras = ListCameras();
  ASSERT_FALSE(cameras.empty());
  const DeviceIdentity& last = cameras.back();
  EXPECT_EQ(last.name, "Test Camera");
  EXPECT_EQ(last.id, "synthetic:0");
  // The test expects the installed synthetic camera to be listed after any other cameras, so it is
  // the last entry and its index equals its position in the list.
  EXPECT_EQ(last.index, cameras.size() - 1);
}

TEST_F(SyntheticCameraTest, DeliversMovingBottomUpBgrPatternOfTheSetSize) {
  std::unique_ptr<Camera> camera = OpenCamera("synthetic:0");
  ASSERT_TRUE(camera);
  // The format requested here is I420, yet each frame is checked below as three bytes per pixel,
  // as the test's name says.
  ASSERT_EQ(camera->SetFormat({64, 48, 50, PixelFormat::I420}), DeviceError::Ok);
  FrameLog log;
  ASSERT_EQ(camera->Start(log.Callback()), DeviceError::Ok);
  ASSERT_TRUE(log.WaitFor(2));
  camera->Stop();
  // Taken right after Stop, so the final check catches any frame that was delivered after Stop
  // returned.
  std::size_t count = log.frames.size();
  ASSERT_EQ(log.frames[0].size(), 64u * 48 * 3);
  for (std::uint64_t n = 0; n < 2; ++n) {
    for (std::uint32_t x : {0u, 9u, 33u, 63u}) {
      std::uint32_t rgb = SyntheticPatternColour(x, 64, n);
      // Offset zero is the first stored row, which in a bottom-up picture is the bottom row of the
      // image.
      const std::uint8_t* pixel = log.frames[n].data() + x * 3;  // bottom row; all rows alike
      // Bytes are stored as B,G,R: the first byte is the low byte of the pattern colour and the
      // third byte is bits 16 to 23.
      EXPECT_EQ(pixel[0], rgb & 0xff);
      EXPECT_EQ(pixel[2], (rgb >> 16) & 0xff);
    }
  }
  EXPECT_NE(log.frames[0], log.frames[1]);
  EXPECT_LT(log.times[0], log.times[1]);
  EXPECT_EQ(log.frames.size(), count) << "a frame arrived after Stop returned";
}

TEST_F(SyntheticCameraTest, FormatMustMatchAnOfferedSizeAndPixelFormat) {
  std::unique_ptr<Camera> camera = OpenCamera("synthetic:0");
  ASSERT_TRUE(camera);
  // Yuy2 is not one of the offered pixel formats, and width 66 is not an offered size. A zero rate
  // is rejected as a bad argument before any format matching.
  EXPECT_EQ(camera->SetFormat({64, 48, 20, PixelFormat::Yuy2}), DeviceError::FormatRefused);
  EXPECT_EQ(camera->SetFormat({66, 48, 20, PixelFormat::I420}), DeviceError::FormatRefused);
  EXPECT_EQ(camera->SetFormat({64, 48, 0, PixelFormat::I420}), DeviceError::InvalidArgument);
  // A rate of 20 is accepted even though 50 is offered, so the rate does not have to match an
  // offered format.
  EXPECT_EQ(camera->SetFormat({32, 24, 20, PixelFormat::Rgb24}), DeviceError::Ok);
  EXPECT_EQ(camera->CurrentFormat().width, 32u);
}

TEST_F(SyntheticCameraTest, FaultSwitchesReachEachOperation) {
  SetSyntheticCameraFaults("synthetic:0", {.failOpen = true});
  DeviceError error;
  EXPECT_FALSE(OpenCamera("synthetic:0", &error));
  EXPECT_EQ(error, DeviceError::OpenFailed);

  SetSyntheticCameraFaults("synthetic:0", {.refuseFormats = true, .failStart = true, .failPause = true});
  std::unique_ptr<Camera> camera = OpenCamera("synthetic:0");
  ASSERT_TRUE(camera);
  EXPECT_EQ(camera->SetFormat({32, 24, 20, PixelFormat::Rgb24}), DeviceError::FormatRefused);
  FrameLog log;
  EXPECT_EQ(camera->Start(log.Callback()), DeviceError::StartFailed);
  EXPECT_EQ(camera->Pause(), DeviceError::PauseFailed);
}

TEST_F(SyntheticCameraTest, UnknownIdsAreNotFound) {
  // Covers an index beyond the one installed camera, a malformed index, an empty id and two v4l2
  // paths, none of which may open.
  for (const char* id : {"synthetic:1", "synthetic:x", "", "v4l2:/etc/passwd", "v4l2:/dev/video99"}) {
    DeviceError error = DeviceError::Ok;
    EXPECT_FALSE(OpenCamera(id, &error)) << id;
    EXPECT_NE(error, DeviceError::Ok) << id;
  }
}

TEST(ApplyGain, ScalesAndClipsSixteenBitSamples) {
  struct Case {
    std::int16_t in;
    double gain;
    std::int16_t want;
  };
  // 20000 x 2 = 40000 clips to 32767, -20000 x 2 clips to -32768, and a gain of zero silences the
  // sample.
  for (const Case& c : {Case{1000, 0.5, 500}, Case{-1000, 2.0, -2000}, Case{20000, 2.0, 32767},
                        Case{-20000, 2.0, -32768}, Case{1234, 1.0, 1234}, Case{1234, 0.0, 0}}) {
    std::uint8_t bytes[2];
    std::memcpy(bytes, &c.in, 2);
    ApplyGain(bytes, 2, 16, c.gain);
    std::int16_t out;
    std::memcpy(&out, bytes, 2);
    EXPECT_EQ(out, c.want) << c.in << " x " << c.gain;
  }
}

TEST(ApplyGain, ScalesAndClipsTwentyFourBitSamplesAcrossTheirThreeBytes) {
  struct Case {
    std::int32_t in;
    double gain;
    std::int32_t want;
  };
  // 0x123456 x 0.5 = 0x091a2b exactly. 5000000 x 2 = 10000000 clips to 8388607, the 24-bit
  // maximum.
  for (const Case& c : {Case{0x123456, 0.5, 0x091a2b}, Case{-1000, 2.0, -2000}, Case{-0x400000, 0.5, -0x200000},
                        Case{5000000, 2.0, 8388607}, Case{-5000000, 2.0, -8388608}, Case{-1, 1.0, -1},
                        Case{300, 0.0, 0}}) {
    // Two samples side by side: the second must come out the same, not shifted into the first.
    std::uint8_t bytes[6];
    // Writes the low three bytes of `c.in`, little-endian, twice. The high byte is dropped, so a
    // negative value keeps its 24-bit two's-complement form.
    for (int i = 0; i < 6; ++i) bytes[i] = std::uint8_t(std::uint32_t(c.in) >> (8 * (i % 3)));
    ApplyGain(bytes, 6, 24, c.gain);
    for (int sample = 0; sample < 2; ++sample) {
      const std::uint8_t* b = bytes + 3 * sample;
      std::int32_t out = std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16);
      // Sign-extends from bit 23. For example, 0xffffff becomes -1.
      if (out & 0x800000) out -= 0x1000000;
      EXPECT_EQ(out, c.want) << c.in << " x " << c.gain << " sample " << sample;
    }
  }
}

TEST(ApplyGain, EightBitSamplesScaleAroundTheMidpoint) {
  // 128 is silence and stays put. 138 is +10, which doubles to +20, giving 148. 0 is -128, which
  // doubles to -256 and clips to 0.
  std::uint8_t bytes[3] = {128, 138, 0};
  ApplyGain(bytes, 3, 8, 2.0);
  EXPECT_EQ(bytes[0], 128);
  EXPECT_EQ(bytes[1], 148);
  EXPECT_EQ(bytes[2], 0);
}

}  // namespace
