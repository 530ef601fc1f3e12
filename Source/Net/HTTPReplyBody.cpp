/*
 * Gathers reply bytes in one mxp_malloc block that Append grows by copying and Release gives away
 * NUL-terminated.
 */
#include "Source/Net/HTTPReplyBody.h"

#include <cstring>

#include "Source/Net/HTTPConnection.h"
#include "Source/Runtime/MxpMemory.h"

HTTPReplyBody::HTTPReplyBody() : m_data(static_cast<char*>(mxp_malloc(1))), m_capacity(1) {}

HTTPReplyBody::~HTTPReplyBody() { mxp_free(m_data); }

bool HTTPReplyBody::Append(const char* bytes, size_t count) {
  if (count > HTTPConnection::kMaxBodySize - m_size) return false;
  // Equality also grows, keeping a byte spare for Release's NUL: 3 bytes into the empty one-byte
  // block double it to 2, then 4.
  if (m_capacity - m_size <= count) {
    size_t capacity = m_capacity;
    while (capacity - m_size <= count) capacity *= 2;
    char* grown = static_cast<char*>(mxp_malloc(capacity));
    std::memcpy(grown, m_data, m_size);
    mxp_free(m_data);
    m_data = grown;
    m_capacity = capacity;
  }
  std::memcpy(m_data + m_size, bytes, count);
  m_size += count;
  return true;
}

char* HTTPReplyBody::Release() {
  m_data[m_size] = '\0';
  char* data = m_data;
  m_data = nullptr;
  return data;
}
