/*
 * Checks the capture library's plain containers without opening any device. It covers the default
 * and copied device descriptions and packet copying. It also covers TDXMemory's offset appends,
 * the oldest/newest queues of packets and frames, and TDXBuffer's front erase. The rest covers
 * device-set lookups, desktop enumeration, the sample-grabber callback and media-type freeing.
 * MakePacket builds a packet holding a string's bytes with a stamp in Values[0], and Text reads
 * the bytes back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mediacapture/source/TDXDeviceSet.h"
#include "mediacapture/source/TDXFrame.h"
#include "mediacapture/source/TDXPacket.h"

using namespace TDXCapture;

namespace {

TDXPacket MakePacket(const char* text, double stamp) {
  TDXPacket packet;
  packet.Append(reinterpret_cast<const BYTE*>(text), std::uint32_t(std::strlen(text)), 0);
  packet.Values[0] = stamp;
  return packet;
}

std::string Text(const TDXPacket* packet) {
  // Yields an empty string when the packet holds no bytes.
  return packet->Bytes() ? std::string(reinterpret_cast<const char*>(packet->Bytes()), packet->Size()) : "";
}

TEST(TDXDeviceDefaults, BaseVideoAndAudioDescriptions) {
  TDXDevice bare;
  EXPECT_EQ(bare.Index, 0u);
  EXPECT_TRUE(bare.Name.empty() && bare.Caption.empty() && bare.ClsidText.empty());
  EXPECT_TRUE(bare.Reserved1.empty() && bare.Reserved2.empty() && bare.Reserved3.empty());
  EXPECT_EQ(bare.Clsid, GUID{});
  EXPECT_EQ(bare.DataType, TDX_DATA_NONE);
  EXPECT_EQ(bare.DeviceType, TDX_DEVICE_NONE);
  // The base device opens, closes and pauses nothing; all three return false.
  EXPECT_FALSE(bare.Open());
  EXPECT_FALSE(bare.Close());
  EXPECT_FALSE(bare.Pause());
  EXPECT_EQ(bare.Query(), nullptr);
  EXPECT_EQ(bare.Get(), nullptr);

  TDXVideoDevice video;
  EXPECT_EQ(std::vector<std::uint32_t>({video.Width, video.Height, video.FrameRate, video.VideoOption1,
                                        video.VideoOption2, video.VideoOption3}),
            std::vector<std::uint32_t>({640, 480, 20, 5, 28, 256}));
  EXPECT_EQ(video.DataType, TDX_DATA_RGB24);
  EXPECT_EQ(video.DeviceType, TDX_DEVICE_VIDEO);

  TDXAudioDevice audio;
  EXPECT_EQ(audio.SampleRate, 44100u);
  EXPECT_EQ(audio.BitsPerSample, 16u);
  EXPECT_EQ(audio.Channels, 2u);
  EXPECT_EQ(audio.DataType, TDX_DATA_AUDIO);
  EXPECT_EQ(audio.DeviceType, TDX_DEVICE_AUDIO);
}

TEST(TDXDeviceDefaults, CopyCarriesEveryMemberAndSelfAssignmentKeepsThem) {
  TDXVideoDevice device;
  device.Index = 7;
  device.Name = "cam";
  device.Caption = "caption";
  device.Clsid = GUID{{1, 2, 3, 4}};
  device.ClsidText = "{x}";
  device.Reserved1 = "r1";
  device.Reserved2 = "r2";
  device.Reserved3 = "r3";
  device.Width = 320;
  device.VideoOption3 = 9;
  TDXVideoDevice copy(device);
  // Self-assignment goes through a reference and must keep every member.
  auto& self = copy;
  copy = self;
  EXPECT_EQ(copy.Index, 7u);
  EXPECT_EQ(copy.Caption, "caption");
  EXPECT_EQ(copy.Clsid, (GUID{{1, 2, 3, 4}}));
  EXPECT_EQ(copy.Reserved1 + copy.Reserved2 + copy.Reserved3, "r1r2r3");
  EXPECT_EQ(copy.Width, 320u);
  EXPECT_EQ(copy.VideoOption3, 9u);
}

// The base hooks spelled OnOpenAFter and OnCloseAFter are distinct functions from the camera's
// OnOpenAfter and OnCloseAfter. Calls through the base reach only the former, so own stays 0 until
// the camera's own hooks are called directly.
TEST(TDXCameraDeviceHooks, LowerCaseHooksAreOwnOperationsBesideTheInheritedOnes) {
  struct Probe : TDXCameraDevice {
    int own = 0;
    void OnOpenAfter() override { ++own; }
    void OnCloseAfter() override { ++own; }
  } probe;
  TDXDevice& base = probe;
  base.OnOpenAFter();
  base.OnCloseAFter();
  EXPECT_EQ(probe.own, 0);
  probe.OnOpenAfter();
  probe.OnCloseAfter();
  EXPECT_EQ(probe.own, 2);
}

TEST(TDXMemory, AppendAtOffsetsClearAndFree) {
  TDXMemory memory;
  const BYTE first[4] = {1, 2, 3, 4}, second[4] = {5, 6, 7, 8};
  // A null source appends nothing and returns size 0.
  EXPECT_EQ(memory.Append(nullptr, 4, 0), 0u);
  EXPECT_EQ(memory.Append(first, 4, 0), 4u);
  EXPECT_EQ(memory.Append(second, 4, 4), 8u);
  EXPECT_EQ(std::vector<BYTE>(memory.Bytes(), memory.Bytes() + 8), std::vector<BYTE>({1, 2, 3, 4, 5, 6, 7, 8}));
  // Append returns offset + length, here 1 + 2 = 3, and drops the five bytes that followed.
  EXPECT_EQ(memory.Append(second, 2, 1), 3u) << "an offset inside keeps the bytes before it";
  EXPECT_EQ(std::vector<BYTE>(memory.Bytes(), memory.Bytes() + 3), std::vector<BYTE>({1, 5, 6}));
  // 0xffffffff + 1 overflows 32 bits, so the call is refused and the size stays 3.
  EXPECT_EQ(memory.Append(first, 1, 0xffffffffu), 3u) << "a size past 32 bits is refused";
  // Clear zeroes the bytes but keeps the size; Free releases them and resets the size to 0.
  memory.Clear();
  EXPECT_EQ(memory.Size(), 3u);
  EXPECT_EQ(memory.Bytes()[0] | memory.Bytes()[1] | memory.Bytes()[2], 0);
  memory.Free();
  EXPECT_EQ(memory.Size(), 0u);
  EXPECT_EQ(memory.Bytes(), nullptr);
  EXPECT_FALSE(memory.CopyFrom(nullptr));
}

TEST(TDXPacket, CopyCarriesBytesDescriptionAndAllNineValues) {
  TDXPacket packet = MakePacket("abc", 12.5);
  packet.Name = "desk";
  packet.Reserved3 = "r";
  packet.DataType = TDX_DATA_RGB24;
  for (int i = 1; i < 9; ++i) packet.Values[i] = i;
  TDXPacket copy(packet);
  auto& self = copy;
  copy = self;
  EXPECT_EQ(Text(&copy), "abc");
  EXPECT_EQ(copy.Name, "desk");
  EXPECT_EQ(copy.Reserved3, "r");
  EXPECT_EQ(copy.DataType, TDX_DATA_RGB24);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(copy.Values[i], packet.Values[i]);

  TDXPacket describedOnly = MakePacket("xyz", 1);
  TDXVideoDevice device;
  device.Name = "cam";
  // Copying from a device takes only the description; the packet's bytes stay "xyz".
  EXPECT_TRUE(describedOnly.CopyFrom(static_cast<const TDXDevice*>(&device)));
  EXPECT_EQ(describedOnly.Name, "cam");
  EXPECT_EQ(Text(&describedOnly), "xyz");
  // The refused null copy still leaves the packet empty: Size reads 0 afterwards.
  EXPECT_FALSE(describedOnly.CopyFrom(static_cast<const TDXPacket*>(nullptr)));
  EXPECT_EQ(describedOnly.Size(), 0u);
}

// Query removes the oldest packet and Get the newest. Once the set is empty, Query returns the
// same pointer with its last contents, and Get keeps its own separate result.
TEST(TDXPacketSet, QueryTakesOldestGetTakesNewestAndAnEmptySetRepeats) {
  TDXPacketSet set;
  for (auto [text, stamp] : {std::pair{"A", 1.0}, {"B", 2.0}, {"C", 3.0}}) {
    TDXPacket packet = MakePacket(text, stamp);
    set.Push(&packet);
  }
  EXPECT_EQ(Text(set.Query()), "A");
  EXPECT_EQ(Text(set.Get()), "C");
  TDXPacket* b = set.Query();
  EXPECT_EQ(Text(b), "B");
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_EQ(set.Query(), b);
  EXPECT_EQ(Text(set.Query()), "B");
  EXPECT_EQ(set.Query()->Values[0], 2.0);
  EXPECT_EQ(Text(set.Get()), "C") << "Get keeps its own result";
}

TEST(TDXPacketSet, FullSetDropsNewArrivalsAndALoweredMaximumKeepsWhatIsQueued) {
  TDXPacketSet set;
  EXPECT_EQ(set.GetTheMaxCount(), 100u);
  TDXPacket packet = MakePacket("p", 0);
  for (int i = 0; i < 100; ++i) set.Push(&packet);
  TDXPacket late = MakePacket("late", 0);
  // The 101st push is dropped, and the returned count stays 100; a null push is ignored too.
  EXPECT_EQ(set.Push(&late), 100u);
  EXPECT_EQ(set.Push(nullptr), 100u);
  EXPECT_EQ(Text(set.Get()), "p");

  TDXPacketSet small;
  for (int i = 0; i < 5; ++i) small.Push(&packet);
  // Lowering the maximum below the five queued packets drops none of them, but refuses new pushes
  // until the set drains.
  small.SetTheMaxCount(1);
  EXPECT_EQ(small.Push(&late), 5u);
  while (small.Count()) small.Query();
  EXPECT_EQ(small.Push(&late), 1u);
  // After draining to empty, one push makes the count 1 and the next push is dropped.
  EXPECT_EQ(small.Push(&late), 1u);
}

TEST(TDXPacketSet, CopyHoldsItsOwnPackets) {
  TDXPacketSet set;
  TDXPacket packet = MakePacket("own", 1);
  set.Push(&packet);
  {
    // The copy's packets are its own, so querying and then destroying the copy leaves the
    // original's packet intact.
    TDXPacketSet copy(set);
    EXPECT_EQ(Text(copy.Query()), "own");
  }
  EXPECT_EQ(Text(set.Query()), "own");
}

TEST(TDXBuffer, AppendEraseAndEmpty) {
  TDXBuffer buffer("abcde", 5);
  // erase(n) removes the first n bytes. Erasing everything leaves bytes() null, and erasing more
  // than the size also empties the buffer.
  buffer.erase(2);
  EXPECT_EQ(std::string(buffer.bytes(), std::size_t(buffer.size())), "cde");
  buffer.erase(buffer.size());
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.bytes(), nullptr);
  buffer.append("xy", 2);
  buffer.erase(10);
  EXPECT_TRUE(buffer.empty());
}

TEST(TDXFrameSet, FramesKeepBytesAndTimesQueryOldestGetNewest) {
  TDXFrameSet set;
  EXPECT_EQ(set.GetTheMaxCount(), 2048u);
  TDXFrame empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.DataType, TDX_DATA_NONE);

  TDXFrame first("123456", 6, TDX_DATA_I420, TDX_DEVICE_VIDEO);
  first.Values[0] = 10;
  first.Values[8] = 80;
  TDXFrame copy(first);
  EXPECT_EQ(std::string(copy.bytes(), 6), "123456");
  EXPECT_EQ(copy.DataType, TDX_DATA_I420);
  EXPECT_EQ(copy.Values[8], 80);

  TDXFrame second("xy", 2, TDX_DATA_RGB24, TDX_DEVICE_VIDEO);
  second.Values[0] = 20;
  TDXFrame third("z", 1);
  set.Push(&first);
  set.Push(&second);
  set.Push(&third);
  EXPECT_EQ(std::string(set.Query()->bytes(), 6), "123456");
  TDXFrame* newest = set.Get();
  EXPECT_EQ(std::string(newest->bytes(), 1), "z");
  TDXFrame* middle = set.Query();
  EXPECT_EQ(middle->Values[0], 20);
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_EQ(set.Query(), middle);
  EXPECT_EQ(middle->Values[0], 20) << "an empty set returns the previous result unchanged";

  TDXFrame target("keep", 4);
  target.Values[1] = 5;
  // CopyFrom on a frame takes DataType only; the bytes "keep" and Values[1] stay.
  target.CopyFrom(&first);
  EXPECT_EQ(std::string(target.bytes(), 4), "keep");
  EXPECT_EQ(target.Values[1], 5);
  EXPECT_EQ(target.DataType, TDX_DATA_I420);

  set.Push(&first);
  set.Free();
  EXPECT_EQ(set.Count(), 0u);
}

TEST(TDXDeviceSets, LookupsByIndexNameAndCaption) {
  TDXUSBAudioDeviceSet set;
  EXPECT_EQ(set.GetByIndex(0), nullptr);
  EXPECT_EQ(set.Push(nullptr), 0u);
  TDXAudioDevice mic;
  mic.Name = mic.Caption = "Mic";
  mic.Index = 0;
  set.Push(&mic);
  mic.Index = 1;
  // Push stores copies: the first entry keeps Index 0 after mic is changed.
  set.Push(&mic);
  TDXAudioDevice unnamed;
  unnamed.Index = 5;
  EXPECT_EQ(set.Push(&unnamed), 3u);

  EXPECT_EQ(set.GetByName("Mic")->Index, 0u) << "the earliest of two equal names";
  EXPECT_EQ(set.GetByName("mic"), nullptr);
  EXPECT_EQ(set.GetByName(""), nullptr) << "also with a device whose name is empty";
  EXPECT_EQ(set.GetByIndex(1)->Index, 1u);
  // The third entry, pushed with Index 5, is what GetByIndex(5) returns.
  EXPECT_EQ(set.GetByIndex(5), *std::next(set.GetList()->begin(), 2)) << "an index at or above the count";
  set.GetByName("Mic")->Caption = "changed";
  EXPECT_EQ(set.GetByCaption("Mic")->Index, 0u) << "the caption lookup compares names";
  EXPECT_EQ(set.GetByCaption("changed"), nullptr);
  set.Free();
  // A second Free on an empty set is harmless.
  set.Free();
  EXPECT_EQ(set.Count(), 0u);
}

TEST(TDXDeviceSets, DesktopEnumerationLeavesExactlyOneDesktop) {
  TDXDesktopDeviceSet set;
  TDXDesktopDevice other("Other");
  set.Push(&other);
  set.Push(&other);
  // Enumeration replaces the two pushed entries with one "Desktop" device at index 0.
  TDXEnumDevice::EnumDesktopDevice(set);
  ASSERT_EQ(set.Count(), 1u);
  EXPECT_EQ(set.GetByName("Desktop")->Index, 0u);
  EXPECT_EQ(set.GetByCaption("Desktop")->Caption, "Desktop");
}

TEST(TDXSampleGrabberCB, CountsNothingAndRejectsEmptyBuffers) {
  struct Grabber : TDXSampleGrabberCB {
    int frames = 0;
    void FrameHandler(double, BYTE*, long) override { ++frames; }
  } grabber;
  // Two AddRefs both return 2, so no count is kept. Release then returns 1.
  EXPECT_EQ(grabber.AddRef(), 2u);
  EXPECT_EQ(grabber.AddRef(), 2u);
  EXPECT_EQ(grabber.Release(), 1u);
  void* object = nullptr;
  EXPECT_EQ(grabber.QueryInterface(IID_ISampleGrabberCB, &object), S_OK);
  EXPECT_EQ(object, static_cast<ISampleGrabberCB*>(&grabber));
  EXPECT_EQ(grabber.QueryInterface(GUID{{9, 9, 9, 9}}, &object), E_NOINTERFACE);
  BYTE byte = 0;
  // A null buffer or a zero length returns E_POINTER without calling FrameHandler; only the valid
  // call is counted.
  EXPECT_EQ(grabber.BufferCB(0, nullptr, 4), E_POINTER);
  EXPECT_EQ(grabber.BufferCB(0, &byte, 0), E_POINTER);
  EXPECT_EQ(grabber.BufferCB(0, &byte, 1), S_OK);
  EXPECT_EQ(grabber.frames, 1);
}

TEST(TDXMediaType, FreeClearsTheBlockAndDeleteIgnoresNull) {
  // Deleting null does nothing.
  TDXDeleteMediaType(nullptr);
  AM_MEDIA_TYPE type;
  BYTE marker;
  type.pbFormat = &marker;  // size 0: the pointer is not the record's to free
  TDXFreeMediaType(type);
  EXPECT_EQ(type.pbFormat, &marker);
  auto* owned = static_cast<AM_MEDIA_TYPE*>(std::malloc(sizeof(AM_MEDIA_TYPE)));
  *owned = AM_MEDIA_TYPE{};
  owned->cbFormat = 16;
  owned->pbFormat = static_cast<BYTE*>(std::malloc(16));
  // The record and its 16-byte format block are both released, and AddressSanitizer checks that
  // each is released exactly once.
  TDXDeleteMediaType(owned);  // AddressSanitizer catches a leak or a double free
}

}  // namespace
