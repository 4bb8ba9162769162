#pragma once
// Internal: mapping between the library's data types and the device layer's pixel formats.
#include "av/devices/DeviceTypes.h"
#include "mediacapture/source/TDXDevice.h"

namespace TDXCapture::detail {

inline bool PixelFormatOf(TDXDataType type, melno::devices::PixelFormat& out) {
  using melno::devices::PixelFormat;
  switch (type) {
    case TDX_DATA_RGB24: out = PixelFormat::Rgb24; return true;
    case TDX_DATA_RGB32: out = PixelFormat::Rgb32; return true;
    case TDX_DATA_I420: out = PixelFormat::I420; return true;
    case TDX_DATA_YUY2: out = PixelFormat::Yuy2; return true;
    case TDX_DATA_YV12: out = PixelFormat::Yv12; return true;
    default: return false;
  }
}

}  // namespace TDXCapture::detail
