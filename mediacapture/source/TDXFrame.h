#pragma once
// Frames and frame sets: the second sample container and queue, kept for clients; no device of the
// library produces frames. A frame set stores whole copies (bytes, description and times): Query
// takes the oldest frame and Get the newest, each into the set's own result frame.
#include <cstdint>

#include "mediacapture/source/TDXPacket.h"

namespace TDXCapture {

class TDXCAPTURE_API TDXFrame : public TDXBuffer, public TDXDevice {
 public:
  TDXFrame(const char* data = nullptr, std::uint32_t length = 0, TDXDataType dataType = TDX_DATA_NONE,
           TDXDeviceType deviceType = TDX_DEVICE_NONE);
  TDXFrame(const TDXFrame& other);
  TDXFrame& operator=(const TDXFrame& other);
  ~TDXFrame() override;

  // The description only; bytes and doubles stay.
  bool CopyFrom(const TDXFrame* source);
  // Bytes, description and the nine doubles; a null source leaves the frame empty.
  bool CloneFrom(const TDXFrame* source);

  double Values[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
};

class TDXCAPTURE_API TDXFrameSet {
 public:
  explicit TDXFrameSet(std::uint32_t maximum = 2048);
  // A copy holds copies of the listed frames.
  TDXFrameSet(const TDXFrameSet& other);
  TDXFrameSet& operator=(const TDXFrameSet& other);
  virtual ~TDXFrameSet();

  // Stores a whole copy at the newest end unless the set is full; returns the count afterwards.
  std::uint32_t Push(const TDXFrame* frame);
  // The oldest frame, taken out; the previous result again when the set is empty.
  TDXFrame* Query();
  // The newest frame, taken out; the previous result again when the set is empty.
  TDXFrame* Get();
  std::uint32_t Count();
  std::uint32_t GetTheMaxCount();
  void SetTheMaxCount(std::uint32_t maximum);
  void Free();

 private:
  detail::SampleQueue<TDXFrame, &TDXFrame::CloneFrom> m_samples;
};

}  // namespace TDXCapture
