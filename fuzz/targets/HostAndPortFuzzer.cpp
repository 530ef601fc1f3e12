// A server given as HOST[:PORT] (--map-service, --gpsd, the registry's
// map-service host), as the host options and the map service read it. What
// is taken must make a URL whose host and port are exactly it, and read the
// same when written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Core/TextCodec.h"
#include "Platform/Net/HostAndPort.h"
#include "Source/Net/HTTPUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const bool portRequired : {false, true}) {
    plat::HostAndPort parsed;
    if (!plat::ParseHostAndPort(text, portRequired, &parsed)) continue;
    if (portRequired && parsed.port < 1) __builtin_trap();
    if (parsed.port != -1 && (parsed.port < 1 || parsed.port > 65535)) __builtin_trap();
    plat::HostAndPort again;
    if (!plat::ParseHostAndPort(parsed.Text(), portRequired, &again) || again.host != parsed.host ||
        again.port != parsed.port) {
      __builtin_trap();
    }
    const std::string host = parsed.UrlHost();
    for (unsigned char c : host) {
      if (c <= 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@') __builtin_trap();
    }
    const std::string port = parsed.port > 0 ? ":" + std::to_string(parsed.port) : std::string();
    HTTPUrl url;
    if (!url.Parse(plat::Utf8ToWide("http://" + host + port + "/x")) || plat::WideToUtf8(url.GetHost()) != host ||
        url.GetPort() != parsed.port || url.GetPath() != L"/x") {
      __builtin_trap();
    }
  }
  return 0;
}
