// The body of an HTTP reply as the transfer delivers it, on the own heap
// (mxp_malloc), up to HTTPConnection::kMaxBodySize bytes. Its capacity
// starts at one byte and doubles until the next chunk and a terminator fit.
#pragma once

#include <cstddef>

class HTTPReplyBody {
 public:
  HTTPReplyBody();
  ~HTTPReplyBody();
  HTTPReplyBody(const HTTPReplyBody&) = delete;
  HTTPReplyBody& operator=(const HTTPReplyBody&) = delete;

  // False (nothing appended) when the body would grow past the limit.
  bool Append(const char* bytes, size_t count);
  size_t Size() const { return m_size; }
  // Hands the block over with a NUL after the data (for
  // HTTPResponse::SetBody); the body is then spent.
  char* Release();

 private:
  char* m_data;
  size_t m_capacity;
  size_t m_size = 0;
};
