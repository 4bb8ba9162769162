#pragma once
// The video renderer: widens each packed B,G,R frame to 32-bit pixels, scales it bilinearly to the
// target rectangle and presents it on the window's frame target.
//
// No lock of its own: the engine calls every operation under its renderer lock.
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/core/WinDefs.h"
#include "playerengine/FrameTarget.h"

namespace melno::player {

// The 40-byte bitmap header that describes the frames.
struct BITMAPINFOHEADER {
  std::uint32_t biSize = 40;
  std::int32_t biWidth = 0;
  std::int32_t biHeight = 0;  // positive: rows bottom-up
  std::uint16_t biPlanes = 1;
  std::uint16_t biBitCount = 24;
  std::uint32_t biCompression = 0;
  std::uint32_t biSizeImage = 0;
  std::int32_t biXPelsPerMeter = 0;
  std::int32_t biYPelsPerMeter = 0;
  std::uint32_t biClrUsed = 0;
  std::uint32_t biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Largest picture side the renderer accepts, for frames and targets alike.
constexpr std::int32_t kMaxPictureSide = 8192;

struct Image {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;  // bytes
  std::uint8_t* pixels = nullptr;
};

// 16.16 fixed-point steps of the bilinear scaler.
std::int32_t ScaleStep(std::int32_t source, std::int32_t destination);
// Bilinear scaling of 32-bit pixels, each channel interpolated across then down with the result
// truncated after each step. A missing right or lower neighbour (1-pixel-wide or -high sources) is
// the edge pixel itself.
void BilinearScale(const Image& source, const Image& destination);
// The same scaling read straight from packed 3-byte pixels (`stride` bytes a row), each widened on
// the fly as WidenPixels does; no intermediate picture.
void BilinearScalePacked(const std::uint8_t* source, std::int32_t width, std::int32_t height, std::int32_t stride,
                         bool swap, const Image& destination);
// Packed 3-byte pixels to 4-byte pixels with a fourth byte of 255; `swap` exchanges bytes 1 and 3.
void WidenPixels(const std::uint8_t* in, std::uint32_t* out, std::size_t pixels, bool swap);

class ISampleRendererBase {
 public:
  virtual ~ISampleRendererBase() = default;
  virtual bool Init(const BITMAPINFOHEADER* header, HWND window, bool swapRedBlue) = 0;
  virtual void Uninit() = 0;
  virtual bool SetTarget(HWND window, const RECT* rectangle) = 0;
  virtual bool Render(const std::uint8_t* frame, std::uint32_t bytes) = 0;
};

class CGDISampleRenderer final : public ISampleRendererBase {
 public:
  ~CGDISampleRenderer() override;
  bool Init(const BITMAPINFOHEADER* header, HWND window, bool swapRedBlue) override;
  void Uninit() override;
  bool SetTarget(HWND window, const RECT* rectangle) override;
  bool Render(const std::uint8_t* frame, std::uint32_t bytes) override;

  std::int32_t SourceWidth() const { return m_sourceWidth; }
  std::int32_t SourceHeight() const { return m_sourceHeight; }

 private:
  void PaintTargetBlack();

  HWND m_window = nullptr;
  std::shared_ptr<IFrameTarget> m_target;
  std::int32_t m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  std::int32_t m_sourceWidth = 0, m_sourceHeight = 0;
  BITMAPINFOHEADER m_header;
  std::vector<std::uint32_t> m_picture;  // the scaled picture, target-sized; empty when none
  bool m_firstSample = false;
  bool m_swap = false;
};

}  // namespace melno::player
