#pragma once
// The bounded, locked queue behind TDXPacketSet and TDXFrameSet. It stores whole copies of samples:
// Push copies in at the newest end unless the queue is full; Query takes the oldest and Get the
// newest, each copied into the queue's own result sample, which stays valid until the next call of
// the same operation and is returned again when the queue is empty. `Copy` is the sample's
// whole-copy member.
#include <cstdint>
#include <list>
#include <new>

#include "mediacapture/source/TDXLocker.h"

namespace TDXCapture::detail {

template <class Sample, bool (Sample::*Copy)(const Sample*)>
class SampleQueue {
 public:
  explicit SampleQueue(std::uint32_t maximum) : m_maximum(maximum) {}
  // A copy holds copies of the queued samples.
  SampleQueue(const SampleQueue& other) : m_maximum(0) { *this = other; }

  SampleQueue& operator=(const SampleQueue& other) {
    if (this == &other) return *this;
    Free();
    TDXAutoLocker sourceGuard(const_cast<TDXLocker*>(&other.m_lock));
    TDXAutoLocker guard(&m_lock);
    m_maximum = other.m_maximum;
    m_newest = other.m_newest;
    m_oldest = other.m_oldest;
    for (const Sample* sample : other.m_queue) m_queue.push_back(new Sample(*sample));
    return *this;
  }

  ~SampleQueue() { Free(); }

  std::uint32_t Push(const Sample* sample) {
    TDXAutoLocker guard(&m_lock);
    if (sample && m_queue.size() < m_maximum) {
      auto* copy = new (std::nothrow) Sample;
      if (copy) {
        (copy->*Copy)(sample);
        m_queue.push_back(copy);
      }
    }
    return std::uint32_t(m_queue.size());
  }

  Sample* Query() {
    TDXAutoLocker guard(&m_lock);
    if (!m_queue.empty()) {
      Sample* oldest = m_queue.front();
      m_queue.pop_front();
      (m_oldest.*Copy)(oldest);
      delete oldest;
    }
    return &m_oldest;
  }

  Sample* Get() {
    TDXAutoLocker guard(&m_lock);
    if (!m_queue.empty()) {
      Sample* newest = m_queue.back();
      m_queue.pop_back();
      (m_newest.*Copy)(newest);
      delete newest;
    }
    return &m_newest;
  }

  std::uint32_t Count() {
    TDXAutoLocker guard(&m_lock);
    return std::uint32_t(m_queue.size());
  }

  std::uint32_t GetTheMaxCount() {
    TDXAutoLocker guard(&m_lock);
    return m_maximum;
  }

  void SetTheMaxCount(std::uint32_t maximum) {
    TDXAutoLocker guard(&m_lock);
    m_maximum = maximum;
  }

  void Free() {
    for (;;) {
      TDXAutoLocker guard(&m_lock);
      if (m_queue.empty()) return;
      delete m_queue.front();
      m_queue.pop_front();
    }
  }

 private:
  TDXLocker m_lock;
  Sample m_newest;
  Sample m_oldest;
  std::uint32_t m_maximum;
  std::list<Sample*> m_queue;
};

}  // namespace TDXCapture::detail
