/*
 * Present copies width * height pixels and records the geometry under m_mutex, while FillBlack
 * only counts calls and ignores the rectangle. Size reports the size fixed at construction, 1024
 * by 768 unless another is given. Presents reads under the lock; the other counters and fields are
 * public and are read directly.
 */
#pragma once
// A frame target for tests: keeps what was presented and how often the area was blacked out.
#include <mutex>
#include <vector>

#include "playerengine/FrameTarget.h"

namespace melno::player::testing {

class TestFrameTarget final : public IFrameTarget {
 public:
  explicit TestFrameTarget(FrameSize size = {1024, 768}) : m_size(size) {}
  FrameSize Size() const override { return m_size; }
  void Present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t left,
               std::int32_t top) override {
    std::lock_guard lock(m_mutex);
    ++presents;
    lastWidth = width;
    lastHeight = height;
    lastLeft = left;
    lastTop = top;
    // Because the pixels are copied, the caller may reuse its buffer once Present returns.
    lastPixels.assign(pixels, pixels + std::size_t(width) * height);
  }
  void FillBlack(const RECT&) override {
    std::lock_guard lock(m_mutex);
    ++blackFills;
  }
  int Presents() const {
    std::lock_guard lock(m_mutex);
    return presents;
  }

  mutable std::mutex m_mutex;
  int presents = 0;
  int blackFills = 0;
  std::int32_t lastWidth = 0, lastHeight = 0, lastLeft = 0, lastTop = 0;
  std::vector<std::uint32_t> lastPixels;

 private:
  FrameSize m_size;
};

}  // namespace melno::player::testing
