// The reply of one HTTP request: status (-1 while none is known), headers
// as received (trimmed of blanks) and the body exactly as received, kept on
// the own heap with a NUL after the data.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class HTTPResponse {
 public:
  HTTPResponse() = default;
  ~HTTPResponse();
  HTTPResponse(const HTTPResponse&) = delete;
  HTTPResponse& operator=(const HTTPResponse&) = delete;

  int32_t GetStatus() const { return m_status; }
  void SetStatus(int32_t status) { m_status = status; }

  // Null when there is no body.
  const char* GetBody() const { return m_body; }
  // Without the terminating NUL.
  uint32_t GetBodySize() const { return m_bodySize; }
  // Takes a block from mxp_malloc holding `size` bytes and a NUL after
  // them; the old body is freed.
  void SetBody(char* body, uint32_t size);
  // The body up to its first NUL, decoded as UTF-8; empty without a body.
  void GetBodyText(std::wstring& text) const;

  // A name already present keeps its first value.
  void AddHeader(const std::wstring& name, const std::wstring& value);
  // The value stored under exactly that name (case-sensitive), or empty.
  void GetHeader(std::wstring& value, const std::wstring& name) const;
  const std::map<std::wstring, std::wstring>& GetHeaders() const { return m_headers; }

 private:
  int32_t m_status = -1;
  char* m_body = nullptr;
  uint32_t m_bodySize = 0;
  std::map<std::wstring, std::wstring> m_headers;
};
