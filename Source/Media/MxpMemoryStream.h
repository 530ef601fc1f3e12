// A read-only stream over a memory buffer, which it may own. Every operation
// holds the stream's lock.
#pragma once

#include "Platform/Core/Sync.h"
#include "Source/Media/MxpStream.h"

class MxpMemoryStream : public MxpStream {
 public:
  MxpMemoryStream() = default;
  ~MxpMemoryStream() override;

  // Reads from `buffer` (E_FAIL for null, nothing changed) from position 0.
  // An owned buffer must come from mxp_malloc; the stream frees it with
  // mxp_free when it is closed or given another buffer.
  HRESULT SetBuffer(const void* buffer, uint32_t size, bool ownsBuffer);

  // E_FAIL without a buffer, E_INVALIDARG for a null destination; otherwise
  // copies what is left up to `count` bytes.
  HRESULT Read(void* destination, uint32_t count, uint32_t* read) override;
  // Origin 0 seeks to `offset`, 1 to position + offset, 2 to size - offset
  // (counted back from the end). A target outside 0 to size - 1 answers
  // STG_E_INVALIDFUNCTION and leaves the position; so does an unknown origin,
  // which also rewinds a non-empty stream.
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  HRESULT Stat(STATSTG* out, uint32_t flags) override { return E_NOTIMPL; }
  // Frees an owned buffer and forgets the buffer.
  HRESULT Close() override;

 private:
  void FreeBuffer();

  const uint8_t* m_buffer = nullptr;
  uint32_t m_size = 0;
  uint32_t m_position = 0;
  plat::CriticalSection m_lock;
  bool m_ownsBuffer = false;
};
