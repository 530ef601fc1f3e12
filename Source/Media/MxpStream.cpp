/*
 * Hands out counted references to a stream and destroys it when the last one is given back.
 */
#include "Source/Media/MxpStream.h"

#include "Source/Runtime/MxpLog.h"

HRESULT MxpStream::QueryInterface(const IID& iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) {
    AddRef();
    *out = static_cast<IStream*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

uint32_t MxpStream::AddRef() { return m_references.fetch_add(1) + 1; }

uint32_t MxpStream::Release() {
  // fetch_sub returns the count before the subtraction: 1 gives a remainder of 0 and the stream
  // goes.
  const uint32_t remaining = m_references.fetch_sub(1) - 1;
  if (remaining != 0) return remaining;
  const HRESULT hr = Close();
  if (FAILED(hr)) MXP_LOG_ERROR("Close returned error %d\n", hr);
  delete this;
  return 0;
}
