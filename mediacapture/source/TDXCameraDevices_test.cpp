// The camera devices over the synthetic cameras of the device layer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <mutex>

#include "av/devices/Camera.h"
#include "mediacapture/source/TDXDeviceSet.h"
#include "mediacapture/source/TDXReport.h"

using namespace TDXCapture;
using namespace std::chrono_literals;
namespace devices = melno::devices;

namespace {

// Collects the (text, caption) pair of every TDXReport::Show. Record is a plain function that
// receives this object as its void* context.
struct Reports {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> shown;
  static void Record(const char* text, const char* caption, void* self) {
    auto* reports = static_cast<Reports*>(self);
    std::lock_guard lock(reports->mutex);
    reports->shown.emplace_back(text, caption);
  }
};

// Records each frame's length and time, plus the first three bytes of the first frame only.
// WaitFor blocks for up to five seconds until at least the given number of frames has arrived, and
// returns false on timeout.
class Frames : public ICaptureVideoCallBack {
 public:
  void OnVideoStart() override {}
  void OnVideoStop() override {}
  void OnVideoError(std::uint32_t) override {}
  void OnVideoFormat(std::uint32_t, std::uint32_t) override {}
  void OnVideoFrame(double time, BYTE* buffer, long length) override {
    std::lock_guard lock(m_mutex);
    lengths.push_back(length);
    times.push_back(time);
    if (first.empty()) first.assign(buffer, buffer + 3);
    m_arrived.notify_all();
  }
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, 5s, [&] { return lengths.size() >= count; });
  }
  std::size_t Count() {
    std::lock_guard lock(m_mutex);
    return lengths.size();
  }
  std::vector<long> lengths;
  std::vector<double> times;
  std::vector<BYTE> first;

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
};

class CameraDevices : public ::testing::Test {
 protected:
  // The synthetic cameras are installed before enumerating, so both sets list them. The report
  // handler sends every Show into this fixture's reports.
  void SetUp() override {
    devices::SyntheticCameraConfig first;
    first.name = "Synthetic One";
    first.formats = {{320, 240, 50, devices::PixelFormat::I420}, {160, 120, 50, devices::PixelFormat::Rgb24}};
    devices::SyntheticCameraConfig second = first;
    second.name = "Synthetic Two";
    second.formats = {{64, 48, 50, devices::PixelFormat::Yv12}};
    devices::InstallSyntheticCameras({first, second});
    TDXReport::SetHandler(&Reports::Record, &reports);
    TDXEnumDevice::EnumVideoDevice(videoSet);
    TDXEnumDevice::EnumCameraDevice(cameraSet);
  }
  void TearDown() override {
    // The handler is cleared first because it points into this fixture's reports member.
    TDXReport::SetHandler(nullptr, nullptr);
    devices::RemoveSyntheticCameras();
  }
  std::vector<std::pair<std::string, std::string>> Shown() {
    std::lock_guard lock(reports.mutex);
    return reports.shown;
  }
  // Reserved1 of the enumerated device serves as the camera id that SetSyntheticCameraFaults
  // takes.
  std::string IdOf(const char* name) { return videoSet.GetByName(name)->Reserved1; }

  Reports reports;
  TDXUSBVideoDeviceSet videoSet;
  TDXCameraDeviceSet cameraSet;
};

TEST_F(CameraDevices, EnumerationListsAndFindsByIndexNameAndCaption) {
  ASSERT_GE(videoSet.Count(), 2u);
  TDXUSBVideoDevice* one = videoSet.GetByName("Synthetic One");
  ASSERT_TRUE(one);
  EXPECT_EQ(videoSet.GetByIndex(one->Index), one);
  EXPECT_EQ(videoSet.GetByCaption("Synthetic Two")->Index, one->Index + 1);
  EXPECT_EQ(one->Caption, "Synthetic One");
  // A camera that offers 320x240 is still listed at the 640x480 default width.
  EXPECT_EQ(one->Width, 640u) << "a set's copy keeps the default format";
  EXPECT_EQ(cameraSet.GetByName("Synthetic Two")->Reserved1, IdOf("Synthetic Two"));
  TDXEnumDevice::EnumCameraDevice(cameraSet);
  EXPECT_EQ(cameraSet.Count(), videoSet.Count()) << "enumerating again replaces, never adds";
}

// The caller asks for YUY2 and Open switches DataType to RGB24. Each frame is then 320 x 240 x 3 =
// 230400 bytes, and its first pixel is stored blue byte first.
TEST_F(CameraDevices, CallbackDeviceNegotiatesAndDeliversRgb24Frames) {
  TDXUSBVideoDevice device(videoSet.GetByName("Synthetic One"));
  device.Width = 320;
  device.Height = 240;
  device.FrameRate = 50;
  device.DataType = TDX_DATA_YUY2;
  Frames frames;
  device.OnOpenBefore(&frames);
  ASSERT_TRUE(device.Open());
  EXPECT_EQ(device.DataType, TDX_DATA_RGB24);
  ASSERT_TRUE(frames.WaitFor(3));
  EXPECT_TRUE(device.Close());
  std::size_t after = frames.Count();
  EXPECT_EQ(frames.lengths[0], 320 * 240 * 3);
  EXPECT_LT(frames.times[0], frames.times[1]);
  std::uint32_t rgb = devices::SyntheticPatternColour(0, 320, 0);
  EXPECT_EQ(frames.first, (std::vector<BYTE>{BYTE(rgb), BYTE(rgb >> 8), BYTE(rgb >> 16)})) << "B, G, R";
  EXPECT_EQ(frames.lengths.size(), after) << "no frame after Close returned";
  // A callback device never queues packets, so Query and Get return null.
  EXPECT_EQ(device.Query(), nullptr);
  EXPECT_EQ(device.Get(), nullptr);
  device.OnCloseAFter();
  EXPECT_TRUE(Shown().empty());
}

// Worked cases: Synthetic One asked for 640x480 reports 320x240 and sends 230400-byte frames.
// Synthetic Two keeps 640x480 but sends 64 x 48 x 3 = 9216-byte frames.
TEST_F(CameraDevices, SizeTheDeviceDoesNotOfferFallsBackToItsOwn) {
  struct Case {
    const char* name;
    std::uint32_t width, height, wantWidth, wantHeight;
    long frameLength;
  };
  // Synthetic One offers I420 at 320x240 only: an unknown size takes that size. Synthetic Two
  // offers none of the tried types: the request stays, the frames have the device's own size.
  for (const Case& c : {Case{"Synthetic One", 640, 480, 320, 240, 320 * 240 * 3},
                        Case{"Synthetic Two", 640, 480, 640, 480, 64 * 48 * 3}}) {
    TDXUSBVideoDevice device(videoSet.GetByName(c.name));
    device.Width = c.width;
    device.Height = c.height;
    Frames frames;
    device.OnOpenBefore(&frames);
    ASSERT_TRUE(device.Open()) << c.name;
    EXPECT_EQ(device.Width, c.wantWidth) << c.name;
    EXPECT_EQ(device.Height, c.wantHeight) << c.name;
    ASSERT_TRUE(frames.WaitFor(1)) << c.name;
    device.Close();
    EXPECT_EQ(frames.lengths[0], c.frameLength) << c.name;
  }
}

// Five devices share one Frames. WaitFor(i + 1) ensures each device has delivered a frame before
// it is destroyed while open. The unchanged count across the buffered device's life then shows
// that none of the destroyed devices delivered a late frame.
TEST_F(CameraDevices, DestroyingAnOpenDeviceStopsTheCallbacksFirst) {
  // Under AddressSanitizer a frame delivered into the freed device is a use after free.
  Frames frames;
  for (int i = 0; i < 5; ++i) {
    auto device = std::make_unique<TDXUSBVideoDevice>(videoSet.GetByName("Synthetic One"));
    device->FrameRate = 50;
    device->OnOpenBefore(&frames);
    ASSERT_TRUE(device->Open());
    ASSERT_TRUE(frames.WaitFor(std::size_t(i) + 1));
    device.reset();
  }
  std::size_t count = frames.Count();
  auto buffered = std::make_unique<TDXCameraDevice>(cameraSet.GetByName("Synthetic One"));
  buffered->Width = 320;
  buffered->Height = 240;
  ASSERT_TRUE(buffered->Open());
  ASSERT_GT(buffered->Get()->Size(), 0u);
  buffered.reset();
  EXPECT_EQ(frames.Count(), count);
}

TEST_F(CameraDevices, FaultsAndMissingDevicesReachTheReportTexts) {
  struct Case {
    const char* what;
    devices::SyntheticCameraFaults faults;
    std::uint32_t index;  // used when the device has no stable id
    bool clearId;
    std::pair<std::string, std::string> want;
  };
  // Index 1000 lies past both installed cameras.
  const std::uint32_t beyond = 1000;
  const Case cases[] = {
      {"open refused", {.failOpen = true}, 0, false, {"Add Capture Filter", "Failed to Capture Filter to interfaces!"}},
      {"start refused", {.failStart = true}, 0, false, {"MediaControl", "Couldn't run the graph!"}},
      {"index beyond the list", {}, beyond, true, {"Add Capture Filter", "Failed to Capture Filter to interfaces!"}},
      {"negative index", {}, 0x80000000u, true, {"bind Filter", "bind device Faile!"}},
  };
  for (const Case& c : cases) {
    reports.shown.clear();
    devices::SetSyntheticCameraFaults(IdOf("Synthetic One"), c.faults);
    TDXUSBVideoDevice device(videoSet.GetByName("Synthetic One"));
    if (c.clearId) {
      // With the id cleared, Open has only Index to go by, which is what these two cases test.
      device.Reserved1.clear();
      device.Index = c.index;
    }
    EXPECT_FALSE(device.Open()) << c.what;
    EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, std::string>>{c.want})) << c.what;
  }
  reports.shown.clear();
  // Open succeeds and only Pause fails; exactly one report must appear.
  devices::SetSyntheticCameraFaults(IdOf("Synthetic One"), {.failPause = true});
  TDXUSBVideoDevice device(videoSet.GetByName("Synthetic One"));
  Frames frames;
  device.OnOpenBefore(&frames);
  ASSERT_TRUE(device.Open());
  EXPECT_FALSE(device.Pause());
  EXPECT_EQ(Shown(), (std::vector<std::pair<std::string, std::string>>{{"Pause", "Couldn't pause the graph!"}}));
  EXPECT_TRUE(device.Close());
}

TEST_F(CameraDevices, OpenFindsTheEnumeratedCameraEvenWhenTheListChanged) {
  TDXUSBVideoDevice device(videoSet.GetByName("Synthetic Two"));
  devices::SyntheticCameraConfig only;
  only.name = "Synthetic Two";
  only.formats = {{64, 48, 50, devices::PixelFormat::Yv12}};
  // The device still holds the id it was enumerated with, and the list now has a single camera.
  devices::InstallSyntheticCameras({only});  // Synthetic One gone: positions moved
  Frames frames;
  device.OnOpenBefore(&frames);
  EXPECT_FALSE(device.Open()) << "its id now names no camera; no other camera is opened instead";
  // An id naming the reinstalled camera makes Open succeed; the frame size below is Synthetic
  // Two's 64x48.
  device.Reserved1 = "synthetic:0";
  ASSERT_TRUE(device.Open());
  ASSERT_TRUE(frames.WaitFor(1));
  EXPECT_EQ(frames.lengths[0], 64 * 48 * 3);
}

TEST_F(CameraDevices, BufferedCameraGrabsOneFramePerCallStampedWithTheTick) {
  TDXCameraDevice device(cameraSet.GetByName("Synthetic One"));
  // Before Open, Query returns the queue's empty packet rather than null.
  TDXPacket* before = device.Query();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->Size(), 0u) << "no capture before Open";
  device.Width = 320;
  device.Height = 240;
  ASSERT_TRUE(device.Open());
  TDXPacket* first = device.Get();
  ASSERT_EQ(first->Size(), 320u * 240 * 3);
  double firstStamp = first->Values[0];
  EXPECT_EQ(first->DataType, TDX_DATA_RGB24);
  EXPECT_EQ(first->DeviceType, TDX_DEVICE_VIDEO);
  TDXPacket* second = device.Get();
  // Values[0] holds the capture tick, so two successive Gets must carry increasing stamps.
  EXPECT_GT(second->Values[0], firstStamp) << "each Get captures anew";
  TDXPacket* oldest = device.Query();
  EXPECT_EQ(oldest->Size(), 320u * 240 * 3);
  EXPECT_TRUE(device.Close());
  // After Close, repeated Queries return the same packet, so the stamp stays the same.
  double stamp = device.Query()->Values[0];
  EXPECT_EQ(device.Query()->Values[0], stamp) << "no capture after Close";
}

TEST_F(CameraDevices, BufferedCameraRefusalsAndAStalledCamera) {
  TDXCameraDevice unknownSize(cameraSet.GetByName("Synthetic One"));
  // Width 333 with the default height is refused by the camera's format setting, not by binding.
  unknownSize.Width = 333;
  EXPECT_FALSE(unknownSize.Open());
  EXPECT_TRUE(Shown().empty()) << "a refused size shows nothing";

  TDXCameraDevice beyond;
  // A default-constructed device with Index 1000 binds without a camera and takes the AddFilter
  // report.
  beyond.Index = 1000;
  EXPECT_FALSE(beyond.Open());
  EXPECT_EQ(Shown().back(), (std::pair<std::string, std::string>{"AddFilter Video DeviceFilter ",
                                                                    "Failed to DeviceFilter to interfaces!"}));

  // With noFrames set, Open still succeeds but Get's wait ends with nothing queued.
  devices::SetSyntheticCameraFaults(IdOf("Synthetic One"), {.noFrames = true});
  TDXCameraDevice stalled(cameraSet.GetByName("Synthetic One"));
  stalled.Width = 320;
  stalled.Height = 240;
  ASSERT_TRUE(stalled.Open());
  TDXPacket* packet = stalled.Get();
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet->Size(), 0u) << "a frame that never comes queues nothing";
}

TEST_F(CameraDevices, OpenTwiceRebuildsAndACopyStartsClosed) {
  TDXUSBVideoDevice device(videoSet.GetByName("Synthetic One"));
  Frames frames;
  device.OnOpenBefore(&frames);
  ASSERT_TRUE(device.Open());
  // The second Open rebuilds, and frames must keep coming afterwards.
  ASSERT_TRUE(device.Open());
  ASSERT_TRUE(frames.WaitFor(2));
  TDXUSBVideoDevice copy(device);
  EXPECT_EQ(copy.Name, "Synthetic One");
  EXPECT_TRUE(copy.Close()) << "nothing to stop in the copy";
  // Waiting for one more frame than already counted proves the original still streams.
  ASSERT_TRUE(frames.WaitFor(frames.Count() + 1)) << "closing the copy left the original running";
  EXPECT_TRUE(device.Close());

  // Closing and pausing a device that was never opened both succeed and report nothing.
  TDXUSBVideoDevice never;
  EXPECT_TRUE(never.Close());
  EXPECT_TRUE(never.Pause());
  EXPECT_TRUE(Shown().empty());
}

TEST_F(CameraDevices, ACallbackThatClosesOrThrowsLeavesTheStreamRunning) {
  struct Unruly : Frames {
    TDXUSBVideoDevice* device = nullptr;
    std::atomic<int> refused{0};
    void OnVideoFrame(double time, BYTE* buffer, long length) override {
      // Open is tried only when Close fails; refused counts frames where both calls were refused
      // from inside the callback.
      if (!device->Close() && !device->Open()) ++refused;
      Frames::OnVideoFrame(time, buffer, length);
      throw std::runtime_error("client fault");
    }
  } unruly;
  TDXUSBVideoDevice device(videoSet.GetByName("Synthetic One"));
  unruly.device = &device;
  device.OnOpenBefore(&unruly);
  ASSERT_TRUE(device.Open());
  ASSERT_TRUE(unruly.WaitFor(3));
  EXPECT_TRUE(device.Close());
  // At least three frames arrived, and each one saw both calls refused even though the previous
  // callback threw.
  EXPECT_GE(unruly.refused, 3);
}

}  // namespace
