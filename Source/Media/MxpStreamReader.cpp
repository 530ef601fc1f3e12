#include "Source/Media/MxpStreamReader.h"

HRESULT MxpStreamReader::Read(void* buffer, uint32_t size, uint32_t* bytesRead) {
  if (bytesRead != nullptr) *bytesRead = 0;
  if (m_stream == nullptr) return E_POINTER;
  uint32_t got = 0;
  const HRESULT hr = m_stream->Read(buffer, size, &got);
  // A stream that claims more than it was asked for is not believed.
  if (got > size) return E_UNEXPECTED;
  if (bytesRead != nullptr) *bytesRead = got;
  return hr;
}
