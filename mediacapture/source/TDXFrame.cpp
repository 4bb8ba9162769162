/*
 * Implements frames as a byte buffer plus a device description and nine doubles. The frame set is
 * a thin wrapper whose every call goes to a sample queue that copies frames with CloneFrom.
 */
#include "mediacapture/source/TDXFrame.h"

#include <algorithm>

namespace TDXCapture {

TDXFrame::TDXFrame(const char* data, std::uint32_t length, TDXDataType dataType, TDXDeviceType deviceType)
    : TDXBuffer(data, length) {
  DataType = dataType;
  DeviceType = deviceType;
}

// Both bases start empty, and CloneFrom then fills the bytes, description and values.
TDXFrame::TDXFrame(const TDXFrame& other) : TDXBuffer(), TDXDevice() { CloneFrom(&other); }

TDXFrame& TDXFrame::operator=(const TDXFrame& other) {
  if (this != &other) CloneFrom(&other);
  return *this;
}

TDXFrame::~TDXFrame() { clear(); }

bool TDXFrame::CopyFrom(const TDXFrame* source) {
  if (!source) return false;
  if (source != this) CopyDescription(*source);
  return true;
}

bool TDXFrame::CloneFrom(const TDXFrame* source) {
  if (source == this) return true;
  // Clearing before the null check is what leaves the frame empty for a null source.
  clear();
  if (!source) return false;
  // An empty source gives a null pointer and size 0, which append ignores.
  append(source->bytes(), std::uint32_t(source->size()));
  CopyDescription(*source);
  std::copy(std::begin(source->Values), std::end(source->Values), std::begin(Values));
  return true;
}

// The maximum goes straight to the queue as its count limit.
TDXFrameSet::TDXFrameSet(std::uint32_t maximum) : m_samples(maximum) {}
TDXFrameSet::TDXFrameSet(const TDXFrameSet& other) = default;
TDXFrameSet& TDXFrameSet::operator=(const TDXFrameSet& other) = default;
TDXFrameSet::~TDXFrameSet() = default;

std::uint32_t TDXFrameSet::Push(const TDXFrame* sample) { return m_samples.Push(sample); }
TDXFrame* TDXFrameSet::Query() { return m_samples.Query(); }
TDXFrame* TDXFrameSet::Get() { return m_samples.Get(); }
std::uint32_t TDXFrameSet::Count() { return m_samples.Count(); }
std::uint32_t TDXFrameSet::GetTheMaxCount() { return m_samples.GetTheMaxCount(); }
void TDXFrameSet::SetTheMaxCount(std::uint32_t maximum) { m_samples.SetTheMaxCount(maximum); }
void TDXFrameSet::Free() { m_samples.Free(); }

}  // namespace TDXCapture
