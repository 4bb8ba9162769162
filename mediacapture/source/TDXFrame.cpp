#include "mediacapture/source/TDXFrame.h"

#include <algorithm>
#include <new>

namespace TDXCapture {

TDXFrame::TDXFrame(const char* data, std::uint32_t length, TDXDataType dataType, TDXDeviceType deviceType)
    : TDXBuffer(data, length) {
  DataType = dataType;
  DeviceType = deviceType;
}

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
  clear();
  if (!source) return false;
  append(source->bytes(), std::uint32_t(source->size()));
  CopyDescription(*source);
  std::copy(std::begin(source->Values), std::end(source->Values), std::begin(Values));
  return true;
}

TDXFrameSet::TDXFrameSet(std::uint32_t maximum) : m_maximum(maximum) {}

TDXFrameSet::TDXFrameSet(const TDXFrameSet& other) : m_maximum(0) { *this = other; }

TDXFrameSet& TDXFrameSet::operator=(const TDXFrameSet& other) {
  if (this == &other) return *this;
  Free();
  TDXAutoLocker sourceGuard(const_cast<TDXLocker*>(&other.m_lock));
  TDXAutoLocker guard(&m_lock);
  m_maximum = other.m_maximum;
  m_newest = other.m_newest;
  m_oldest = other.m_oldest;
  for (const TDXFrame* frame : other.m_list) m_list.push_back(new TDXFrame(*frame));
  return *this;
}

TDXFrameSet::~TDXFrameSet() { Free(); }

std::uint32_t TDXFrameSet::Push(const TDXFrame* frame) {
  TDXAutoLocker guard(&m_lock);
  if (frame && m_list.size() < m_maximum) {
    auto* copy = new (std::nothrow) TDXFrame;
    if (copy) {
      copy->CloneFrom(frame);
      m_list.push_back(copy);
    }
  }
  return std::uint32_t(m_list.size());
}

TDXFrame* TDXFrameSet::Query() {
  TDXAutoLocker guard(&m_lock);
  if (!m_list.empty()) {
    TDXFrame* oldest = m_list.front();
    m_list.pop_front();
    m_oldest.CloneFrom(oldest);
    delete oldest;
  }
  return &m_oldest;
}

TDXFrame* TDXFrameSet::Get() {
  TDXAutoLocker guard(&m_lock);
  if (!m_list.empty()) {
    TDXFrame* newest = m_list.back();
    m_list.pop_back();
    m_newest.CloneFrom(newest);
    delete newest;
  }
  return &m_newest;
}

std::uint32_t TDXFrameSet::Count() {
  TDXAutoLocker guard(&m_lock);
  return std::uint32_t(m_list.size());
}

std::uint32_t TDXFrameSet::GetTheMaxCount() {
  TDXAutoLocker guard(&m_lock);
  return m_maximum;
}

void TDXFrameSet::SetTheMaxCount(std::uint32_t maximum) {
  TDXAutoLocker guard(&m_lock);
  m_maximum = maximum;
}

void TDXFrameSet::Free() {
  for (;;) {
    TDXAutoLocker guard(&m_lock);
    if (m_list.empty()) return;
    delete m_list.front();
    m_list.pop_front();
  }
}

}  // namespace TDXCapture
