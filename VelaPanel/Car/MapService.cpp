#include "VelaPanel/Car/MapService.h"

#include <charconv>
#include <cmath>

#include "Platform/Registry/RegistryStore.h"
#include "Source/Net/HTTPUrl.h"
#include "Source/Net/InternetConnectionListener.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "VelaSettings/VelaSettings.h"

namespace {

constexpr size_t kMaxHostLength = 260;

bool IsHostNameChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
         c == L'-' || c == L'_';
}

// ":" and 1 to 5 digits of a port 1-65535; the whole rest of the text.
bool IsPortSuffix(const std::wstring& text, size_t colon) {
  if (colon >= text.size() || text[colon] != L':') return false;
  const size_t digits = text.size() - colon - 1;
  if (digits == 0 || digits > 5) return false;
  uint32_t port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return false;
    port = port * 10 + static_cast<uint32_t>(text[i] - L'0');
  }
  return port >= 1 && port <= 65535;
}

}  // namespace

bool MapService::IsPlainHost(const std::wstring& host) {
  if (host.empty() || host.size() > kMaxHostLength) return false;
  size_t end;
  if (host[0] == L'[') {
    end = host.find(L']');
    if (end == std::wstring::npos || end == 1) return false;
    for (size_t i = 1; i < end; ++i) {
      const wchar_t c = host[i];
      const bool hex = (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
      if (!hex && c != L':' && c != L'.') return false;
    }
    ++end;
  } else {
    end = 0;
    while (end < host.size() && IsHostNameChar(host[end])) ++end;
    if (end == 0 || host[0] == L'.' || host[0] == L'-') return false;
  }
  return end == host.size() || IsPortSuffix(host, end);
}

bool MapService::IsLoopbackHost(const std::wstring& host) {
  HTTPUrl url;
  return url.Parse(L"http://" + host) && url.IsLoopbackHost();
}

bool MapService::GetHost(std::wstring& host) {
  std::wstring configured;
  if (!plat::RegistryStore::Get().GetString(plat::RegistryRoot::LocalMachine, VelaSettings::kRegistryKey,
                                            kHostValueName, &configured) ||
      configured.empty()) {
    configured.clear();
    if (MxpStringTable* table = MxpStringTable::GetInstance()) table->GetString(configured, kHostStringId);
  }
  if (!IsPlainHost(configured)) {
    MXP_LOG_ERROR("MapService: the map service host (%ls) is not a plain host name; no request is made\n",
                  configured.c_str());
    return false;
  }
  host = configured;
  return true;
}

bool MapService::CanReach(const std::wstring& host) {
  return IsLoopbackHost(host) || InternetConnectionListener::HasIpAddress() == 0;
}

bool MapService::FormatDegrees(double degrees, std::wstring& text) {
  if (!std::isfinite(degrees)) return false;
  char buffer[64];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof buffer, degrees, std::chars_format::fixed, 7);
  if (result.ec != std::errc()) return false;
  text.assign(buffer, result.ptr);
  return true;
}

bool MapService::IsValidPosition(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90.0 && latitude <= 90.0 &&
         longitude >= -180.0 && longitude <= 180.0;
}
