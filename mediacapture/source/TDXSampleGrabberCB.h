#pragma once
// The client's callback interfaces and the sample-grabber callback base of the two callback devices.
// Frames and audio buffers reach the client on the device's streaming thread.
#include <cstdint>

#include "mediacapture/source/TDXTypes.h"

namespace TDXCapture {

class IMediaSample;

// Implemented by the client. The library calls only OnVideoFrame.
class TDXCAPTURE_API ICaptureVideoCallBack {
 public:
  virtual void OnVideoStart() = 0;
  virtual void OnVideoStop() = 0;
  virtual void OnVideoError(std::uint32_t code) = 0;
  virtual void OnVideoFormat(std::uint32_t width, std::uint32_t height) = 0;
  // `buffer` holds one RGB24 frame (B, G, R; bottom row first; rows of 3 x width bytes) and is
  // valid only during the call. `sampleTime` is in seconds since the capture started.
  virtual void OnVideoFrame(double sampleTime, BYTE* buffer, long length) = 0;

 protected:
  ~ICaptureVideoCallBack() = default;
};

// Implemented by the client. The library calls only OnAudioFrame.
class TDXCAPTURE_API ICaptureAudioCallBack {
 public:
  virtual void OnAudioStart() = 0;
  virtual void OnAudioStop() = 0;
  virtual void OnAudioError(std::uint32_t code) = 0;
  // `buffer` holds interleaved PCM in the device's format and is valid only during the call.
  virtual void OnAudioFrame(double sampleTime, BYTE* buffer, long length) = 0;

 protected:
  ~ICaptureAudioCallBack() = default;
};

class TDXCAPTURE_API ISampleGrabberCB : public IUnknown {
 public:
  virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
  virtual HRESULT BufferCB(double sampleTime, BYTE* buffer, long length) = 0;

 protected:
  ~ISampleGrabberCB() = default;
};

// Owned by the device that derives from it: AddRef and Release count nothing.
class TDXCAPTURE_API TDXSampleGrabberCB : public ISampleGrabberCB {
 public:
  TDXSampleGrabberCB() = default;
  TDXSampleGrabberCB(const TDXSampleGrabberCB&) = default;
  TDXSampleGrabberCB& operator=(const TDXSampleGrabberCB&) = default;

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SampleCB(double, IMediaSample*) override { return S_OK; }
  // Rejects a null buffer or a zero length with E_POINTER; otherwise hands the buffer on.
  HRESULT BufferCB(double sampleTime, BYTE* buffer, long length) override;
  virtual ~TDXSampleGrabberCB() = default;

 protected:
  virtual void FrameHandler(double sampleTime, BYTE* buffer, long length);
};

// The media-type record whose contents the devices free.
struct TDXCAPTURE_API AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples = 0;
  BOOL bTemporalCompression = 0;
  ULONG lSampleSize = 0;
  GUID formattype;
  IUnknown* pUnk = nullptr;
  ULONG cbFormat = 0;
  BYTE* pbFormat = nullptr;  // allocated with std::malloc
};

// Frees the format block and releases the interface, clearing both.
TDXCAPTURE_API void TDXFreeMediaType(AM_MEDIA_TYPE& type);
// Ignores null; else frees the contents, then the record (allocated with std::malloc).
TDXCAPTURE_API void TDXDeleteMediaType(AM_MEDIA_TYPE* type);

}  // namespace TDXCapture
