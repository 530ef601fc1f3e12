// The header block of an HTTP reply as the transfer delivers it, one line
// at a time: each reply (an interim one included) starts with its status
// line and replaces the block before it. Header values are looked up by
// name or copied into an HTTPResponse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class HTTPResponse;

class HTTPReplyHead {
 public:
  // One header line as received, its line end included.
  void AddLine(const char* data, size_t size);
  void Clear();
  // True once the blank line that ends the header block of a final reply
  // (not an interim 1xx one) has come.
  bool Complete() const { return m_complete; }

  // The value of the first header of that name (ASCII letters in any case)
  // after the status line, trimmed of blanks; empty when there is none.
  std::wstring Find(const char* name) const;
  // The Content-Length header as a number; -1 when absent or not a number.
  int32_t ContentLength() const;
  // Adds every "name: value" line to the response, trimmed of blanks.
  void CopyTo(HTTPResponse& response) const;

  // A Location that does not begin with a scheme ("/a?next=http://b/",
  // "//host/x", "x/y") resolved against the URL it came from; one that does
  // is returned as it is.
  static std::wstring ResolveLocation(const std::wstring& base, const std::wstring& location);

  // Shared with the request side.
  static bool EqualsNoCaseAscii(const std::string& a, const char* b);
  static std::string TrimBlanks(const std::string& text);

 private:
  std::string m_block;
  bool m_hasStatus = false;
  bool m_interim = false;
  bool m_complete = false;
};
