/*
 * Makes a stream object, attaches it to a file or a buffer, and hands it to the caller only when
 * that succeeded.
 */
#include "Source/Media/MxpStreamFactory.h"

#include <new>

#include "Source/Media/MxpFileStream.h"
#include "Source/Media/MxpMemoryStream.h"
#include "Source/Runtime/MxpLog.h"

HRESULT MxpStreamFactory::CreateFileStream(const std::wstring& path, int openVariant, IStream** out) {
  if (out == nullptr) return E_INVALIDARG;
  // nothrow turns a failed allocation into a null pointer, and so into E_FAIL instead of an
  // exception.
  auto* stream = new (std::nothrow) MxpFileStream();
  if (stream == nullptr) return E_FAIL;
  const HRESULT hr = stream->Open(path);
  if (FAILED(hr)) {
    // The stream is deleted directly, without Release, so Close has to be called here.
    const HRESULT closed = stream->Close();
    if (FAILED(closed)) MXP_LOG_ERROR("Close returned error = %d", closed);
    delete stream;
    *out = nullptr;
    return hr;
  }
  *out = stream;
  return S_OK;
}

HRESULT MxpStreamFactory::CreateMemoryStream(const void* buffer, uint32_t size, IStream** out, bool ownsBuffer) {
  if (out == nullptr) return E_INVALIDARG;
  auto* stream = new (std::nothrow) MxpMemoryStream();
  if (stream == nullptr) return E_FAIL;
  const HRESULT hr = stream->SetBuffer(buffer, size, ownsBuffer);
  if (FAILED(hr)) {
    delete stream;
    return hr;
  }
  *out = stream;
  return S_OK;
}
