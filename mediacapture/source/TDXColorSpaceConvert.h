#pragma once
// Colour conversion for clients: a packed 24-bit picture (bottom row first, rows of exactly
// 3 x width bytes, bytes in R, G, B order) to planar I420: the luma plane top row first, then the
// chroma plane taken from the pixel below each 2 x 2 block's top-left one (V), then the one taken
// from the top-left pixel (U). Chroma is point-sampled, not averaged.
#include <cstdint>

#include "mediacapture/source/TDXTypes.h"

namespace TDXCapture {

class TDXCAPTURE_API TDXColorSpaceConvert {
 public:
  TDXColorSpaceConvert() = default;
  TDXColorSpaceConvert(const TDXColorSpaceConvert&) = default;
  TDXColorSpaceConvert& operator=(const TDXColorSpaceConvert&) = default;
  virtual ~TDXColorSpaceConvert() = default;

  // On entry *size is the number of destination bytes to clear first; on return it is
  // N + N / 2 with N = width x height. The destination holds at least both. False, with nothing
  // written, for null pointers and for an odd or zero width or height.
  static bool RGB24_TO_YUV_I420(const BYTE* source, std::uint32_t width, std::uint32_t height, BYTE* destination,
                                unsigned long* size);
};

}  // namespace TDXCapture
