// A URL split into scheme, host, port and path for the HTTP client.
#pragma once

#include <cstdint>
#include <string>

class HTTPUrl {
 public:
  HTTPUrl() = default;
  virtual ~HTTPUrl() = default;

  // False when the URL has no ":" or names a port that is not a number
  // from 0 to 65535. An IPv6 host keeps its brackets ("[::1]"), and its
  // port follows them.
  bool Parse(const std::wstring& url);

  std::wstring GetUrl() const { return m_url; }
  // Lower-cased.
  std::wstring GetScheme() const { return m_scheme; }
  std::wstring GetHost() const { return m_host; }
  // From the first "/" after the host to the end, query included; empty
  // when there is none.
  std::wstring GetPath() const { return m_path; }
  // -1 when the URL names none.
  int32_t GetPort() const { return m_port; }
  // True when the host is this machine: "localhost", 127.x.x.x or [::1]
  // (also as an IPv4-mapped 127.x.x.x). It is reached without a network.
  bool IsLoopbackHost() const;

 private:
  std::wstring m_url;
  std::wstring m_scheme;
  std::wstring m_host;
  std::wstring m_path;
  int32_t m_port = -1;
};
