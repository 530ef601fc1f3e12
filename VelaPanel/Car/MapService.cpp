/*
 * Finds the map service's host, decides whether it can be reached, and checks and writes
 * coordinates for its requests. GetHost takes the registry text, or the string table's when that
 * is missing or empty, and passes it through the same parser as IsPlainHost, so both accept the
 * same texts. The functions keep no state between calls; GetHost reads the setting again each
 * time.
 */
#include "VelaPanel/Car/MapService.h"

#include <charconv>
#include <cmath>

#include "Platform/Core/TextCodec.h"
#include "Platform/Net/HostAndPort.h"
#include "Platform/Registry/RegistryStore.h"
#include "Source/Net/HTTPUrl.h"
#include "Source/Net/InternetConnectionListener.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Strings/MxpStringTable.h"
#include "VelaSettings/VelaSettings.h"

namespace {

constexpr size_t kMaxHostLength = 260;

// The configured host read as HOST[:PORT], of at most kMaxHostLength
// characters.
bool ParseConfiguredHost(const std::wstring& text, plat::HostAndPort* parsed) {
  // The length test comes before the conversion, so over-long text is refused without being
  // converted or parsed.
  return !text.empty() && text.size() <= kMaxHostLength &&
         plat::ParseHostAndPort(plat::WideToUtf8(text), false, parsed);
}

}  // namespace

bool MapService::IsPlainHost(const std::wstring& host) {
  plat::HostAndPort parsed;
  return ParseConfiguredHost(host, &parsed);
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
    // Without a string table the text stays empty, and the parser's empty check below refuses it.
    if (MxpStringTable* table = MxpStringTable::GetInstance()) table->GetString(configured, kHostStringId);
  }
  plat::HostAndPort parsed;
  if (!ParseConfiguredHost(configured, &parsed)) {
    MXP_LOG_ERROR("MapService: the map service host (%ls) is not a plain host name; no request is made\n",
                  configured.c_str());
    return false;
  }
  // As a URL writes it: an IPv6 zone's "%" escaped.
  parsed.host = parsed.UrlHost();
  host = plat::Utf8ToWide(parsed.Text());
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
  // A finite value can still fail here: 1e60 has 61 digits before the point and does not fit 64
  // characters with its seven decimals.
  if (result.ec != std::errc()) return false;
  text.assign(buffer, result.ptr);
  return true;
}

bool MapService::IsValidPosition(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && latitude >= -90.0 && latitude <= 90.0 &&
         longitude >= -180.0 && longitude <= 180.0;
}
