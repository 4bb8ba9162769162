/*
 * Gives the callback base its interface lookup and its hand-off of grabbed buffers to the virtual
 * FrameHandler, and frees media-type records.
 */
#include "mediacapture/source/TDXSampleGrabberCB.h"

#include <cstdlib>

namespace TDXCapture {

HRESULT TDXSampleGrabberCB::QueryInterface(const GUID& iid, void** object) {
  if (!object) return E_POINTER;
  // Both interface ids return the same object pointer.
  if (iid == IID_ISampleGrabberCB || iid == IID_IUnknown) {
    *object = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT TDXSampleGrabberCB::BufferCB(double sampleTime, BYTE* buffer, long length) {
  if (!buffer || length == 0) return E_POINTER;
  FrameHandler(sampleTime, buffer, length);
  return S_OK;
}

void TDXSampleGrabberCB::FrameHandler(double, BYTE*, long) {}

void TDXFreeMediaType(AM_MEDIA_TYPE& type) {
  // cbFormat, not the pointer, decides the free, so a record with a format pointer but a zero size
  // keeps its block.
  if (type.cbFormat != 0) {
    std::free(type.pbFormat);
    type.cbFormat = 0;
    type.pbFormat = nullptr;
  }
  if (type.pUnk) {
    type.pUnk->Release();
    type.pUnk = nullptr;
  }
}

void TDXDeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  TDXFreeMediaType(*type);
  std::free(type);
}

}  // namespace TDXCapture
