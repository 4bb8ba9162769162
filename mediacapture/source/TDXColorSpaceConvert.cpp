#include "mediacapture/source/TDXColorSpaceConvert.h"

#include <cstring>

#include "av/convert/Rgb24ToI420.h"

namespace TDXCapture {

bool TDXColorSpaceConvert::RGB24_TO_YUV_I420(const BYTE* source, std::uint32_t width, std::uint32_t height,
                                             BYTE* destination, unsigned long* size) {
  // An odd size would write past the I420 picture; a picture must fit the kernel's int strides.
  if (!source || !destination || !size || width == 0 || height == 0 || width % 2 || height % 2 ||
      std::uint64_t(width) * height * 3 > 0x7fffffffu) {
    return false;
  }
  std::memset(destination, 0, *size);
  *size = 0;
  const std::uint32_t area = width * height;
  const std::ptrdiff_t row = std::ptrdiff_t(width) * 3;
  // Bottom-up source: start at the last row in memory, the picture's top row, and walk back.
  const BYTE* top = source + row * (height - 1);
  BYTE* luma = destination;
  BYTE* second = destination + area;
  BYTE* third = destination + area + (area >> 2);
  bool converted = melno::av::ConvertRgb24ToI420(top, int(width), int(height), -row, melno::av::PixelOrder::Rgb,
                                                 luma, int(width), third, int(width / 2), second, int(width / 2));
  *size = area + (area >> 1);
  return converted;
}

}  // namespace TDXCapture
