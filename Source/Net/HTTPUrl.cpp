/*
 * Splits a URL by searching for its delimiters and tells whether the host is local. Parse clears
 * the old parts, then fills scheme, host and path before it checks the port, so after a false
 * return some parts may be set while the port is -1. IsLoopbackHost works on the host that Parse
 * left.
 */
#include "Source/Net/HTTPUrl.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/TextCodec.h"
#include "Source/Runtime/NumberFormatException.h"
#include "Source/Util/MxpStringUtils.h"

bool HTTPUrl::Parse(const std::wstring& url) {
  m_url = url;
  m_scheme.clear();
  m_host.clear();
  m_path.clear();
  m_port = -1;
  const size_t colon = url.find(L':');
  if (colon == std::wstring::npos) return false;
  m_scheme = plat::ToLower(url.substr(0, colon));
  size_t hostStart = colon + 1;
  if (url.find(L"//", hostStart) != std::wstring::npos) hostStart += 2;
  if (hostStart > url.size()) hostStart = url.size();
  const size_t slash = url.find(L'/', hostStart);
  if (slash == std::wstring::npos) {
    m_host = url.substr(hostStart);
  } else {
    m_host = url.substr(hostStart, slash - hostStart);
    m_path = url.substr(slash);
  }
  // An IPv6 address is written in brackets, its port after them.
  size_t portColon;
  if (!m_host.empty() && m_host[0] == L'[') {
    const size_t close = m_host.find(L']');
    if (close == std::wstring::npos) return false;
    // With "[::1]:8080" the bracket closes at 4 and the port colon is at 5, so the colons inside
    // the address are not taken for it.
    portColon = close + 1;
    if (portColon == m_host.size()) {
      portColon = std::wstring::npos;
    } else if (m_host[portColon] != L':') {
      return false;
    }
  } else {
    portColon = m_host.find(L':');
  }
  if (portColon != std::wstring::npos) {
    int32_t port;
    try {
      port = MxpStringUtils::ParseInt(m_host.substr(portColon + 1));
    } catch (const NumberFormatException&) {
      return false;
    }
    // "%d" also reads a sign; a negative port is not a port, not "none".
    if (port < 0 || port > 65535) return false;
    m_port = port;
    m_host.erase(portColon);
  }
  return true;
}

bool HTTPUrl::IsLoopbackHost() const {
  if (!m_host.empty() && m_host[0] == L'[') {
    // "[::1]", or an IPv4-mapped 127.x.x.x; a zone ("%25lo") names no
    // other machine.
    if (m_host.size() < 2 || m_host.back() != L']') return false;
    std::string inside = plat::WideToUtf8(m_host.substr(1, m_host.size() - 2));
    // find gives npos when there is no zone, and erase would throw on that; min turns it into the
    // size, which erases nothing.
    inside.erase(std::min(inside.find('%'), inside.size()));
    struct in6_addr address {};
    if (inet_pton(AF_INET6, inside.c_str(), &address) != 1) return false;
    // Byte 12 is the first octet of a mapped IPv4 address, as in ::ffff:127.0.0.1.
    return IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
  }
  if (plat::ToLower(m_host) == L"localhost") return true;
  struct in_addr address {};
  // s_addr is in network byte order, so its first byte in memory is the first octet.
  return inet_pton(AF_INET, plat::WideToUtf8(m_host).c_str(), &address) == 1 &&
         reinterpret_cast<const uint8_t*>(&address.s_addr)[0] == 127;
}
