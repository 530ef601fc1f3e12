// Where the map service is reached and how its requests are written: the
// host (host name or address, with an optional port), the API key, and the
// coordinates as the service reads them.
//
// The host is the registry value "MapServiceHost" (REG_SZ under the panel's
// key) when it is present and not empty, else the string table's text 60024.
// The demo device's host puts its simulated service there
// ("127.0.0.1:<port>"); a device without the value uses the string table.
#pragma once

#include <cstdint>
#include <string>

class MapService {
 public:
  MapService() = delete;

  static constexpr const wchar_t* kApiKey =
      L"ETILGMWWen4Iz1QhL4nUn4CdMo9AzZv9FcXv5SpMt1Vu7Rv0Vq_HtOhWe5Rk9Ur7Qy7Ay7Md0Mg9Fk8Ju0Xs5L";
  // The registry value that overrides the string table's host.
  static constexpr const wchar_t* kHostValueName = L"MapServiceHost";
  static constexpr uint32_t kHostStringId = 60024;
  // The background manager key of the map-service requests (address
  // look-ups, map downloads): a worker of their own, so that a slow or silent
  // service never holds the general queue, which draws every text.
  static constexpr int32_t kWorkerKey = 3;

  // The host to send requests to, as a URL writes it. False (logged) when
  // the configured text is not a plain host: letters, digits, '.', '-', or
  // an IPv6 address in brackets with an optional zone ("[fe80::1%eth0]",
  // given to the URL as "%25eth0"), then optionally ":port"; nothing that
  // could turn the URL into another.
  static bool GetHost(std::wstring& host);
  static bool IsPlainHost(const std::wstring& host);
  // True for a host on this machine (127.x.x.x, "localhost", "[::1]"): it is
  // reached without a network.
  static bool IsLoopbackHost(const std::wstring& host);
  // Whether requests to the host can go out now: a loopback host always, any
  // other only while the machine has a usable IP address.
  static bool CanReach(const std::wstring& host);

  // Degrees in fixed notation with 7 digits after the point, without any
  // locale ("48.1372000", "-0.1278000"). False for a value that is not
  // finite.
  static bool FormatDegrees(double degrees, std::wstring& text);
  // A latitude in [-90, 90] and a longitude in [-180, 180], both finite.
  static bool IsValidPosition(double latitude, double longitude);
};
