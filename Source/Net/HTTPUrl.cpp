#include "Source/Net/HTTPUrl.h"

#include "Platform/Core/CharClass.h"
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
  const size_t portColon = m_host.find(L':');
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
