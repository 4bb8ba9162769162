#pragma once
// Small value types of the capture library's interface: its export marker, COM-style result codes
// and ids, and the minimal interfaces its callback classes implement. Our own declarations of what
// the library needs; nothing here comes from a platform SDK.
#include <cstdint>

#define TDXCAPTURE_API __attribute__((visibility("default")))

namespace TDXCapture {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using BYTE = std::uint8_t;
using BOOL = int;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_POINTER = HRESULT(0x80004003u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);

inline bool SUCCEEDED(HRESULT result) { return result >= 0; }
inline bool FAILED(HRESULT result) { return result < 0; }

// A 16-byte id, handled as four 32-bit words.
struct GUID {
  std::uint32_t Words[4] = {0, 0, 0, 0};
  friend bool operator==(const GUID&, const GUID&) = default;
};

// An X window id; 0 is none.
using TDXWindowHandle = unsigned long;

// The reference-counting base of the callback interfaces.
class TDXCAPTURE_API IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Interface ids the sample-grabber callback answers to.
inline constexpr GUID IID_IUnknown{{0x00000000u, 0x00000000u, 0x000000c0u, 0x46000000u}};
inline constexpr GUID IID_ISampleGrabberCB{{0x0579154au, 0x11d32ce2u, 0xc000629du, 0x28e8d0f6u}};

}  // namespace TDXCapture
