/*
 * Serves reads and seeks from one block of memory, borrowed or owned. SetBuffer installs the
 * block, Read copies from the position and advances it, and Close drops the block. The position
 * never exceeds the size, which Read's subtraction relies on.
 */
#include "Source/Media/MxpMemoryStream.h"

#include <algorithm>
#include <cstring>

#include "Source/Runtime/MxpMemory.h"

MxpMemoryStream::~MxpMemoryStream() { FreeBuffer(); }

// Takes no lock itself: SetBuffer and Close call it with the lock held, and they set the size and
// position.
void MxpMemoryStream::FreeBuffer() {
  if (m_ownsBuffer && m_buffer != nullptr) mxp_free(const_cast<uint8_t*>(m_buffer));
  m_buffer = nullptr;
  m_ownsBuffer = false;
}

HRESULT MxpMemoryStream::SetBuffer(const void* buffer, uint32_t size, bool ownsBuffer) {
  plat::Lock lock(m_lock);
  if (buffer == nullptr) return E_FAIL;
  // Passing the current pointer again must not free the block that is about to be kept.
  if (buffer != m_buffer) FreeBuffer();
  m_buffer = static_cast<const uint8_t*>(buffer);
  m_ownsBuffer = ownsBuffer;
  m_size = size;
  // A new buffer is read from its start, so the position never lies past it.
  m_position = 0;
  return S_OK;
}

HRESULT MxpMemoryStream::Read(void* destination, uint32_t count, uint32_t* read) {
  plat::Lock lock(m_lock);
  if (read != nullptr) *read = 0;
  if (m_buffer == nullptr) return E_FAIL;
  if (destination == nullptr) return E_INVALIDARG;
  // With size 10, position 8 and count 5 this copies 2 bytes; the next read copies 0 and still
  // gives S_OK.
  const uint32_t n = std::min(m_size - m_position, count);
  if (n != 0) std::memcpy(destination, m_buffer + m_position, n);
  m_position += n;
  if (read != nullptr) *read = n;
  return S_OK;
}

HRESULT MxpMemoryStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  plat::Lock lock(m_lock);
  int64_t target;
  switch (origin) {
    case STREAM_SEEK_SET:
      target = offset;
      break;
    case STREAM_SEEK_CUR:
      target = static_cast<int64_t>(m_position) + offset;
      break;
    case STREAM_SEEK_END:
      // With size 10, offset 3 gives 7; offset 0 gives 10, which the range check refuses.
      target = static_cast<int64_t>(m_size) - offset;
      break;
    default:
      if (m_size != 0) m_position = 0;
      return STG_E_INVALIDFUNCTION;
  }
  // 64-bit arithmetic: no offset wraps round to a position inside the buffer.
  if (target < 0 || target >= static_cast<int64_t>(m_size)) return STG_E_INVALIDFUNCTION;
  m_position = static_cast<uint32_t>(target);
  if (newPosition != nullptr) *newPosition = m_position;
  return S_OK;
}

HRESULT MxpMemoryStream::Close() {
  plat::Lock lock(m_lock);
  FreeBuffer();
  // With size 0, every later Seek fails until a new buffer is set.
  m_size = 0;
  m_position = 0;
  return S_OK;
}
