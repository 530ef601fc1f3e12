// "HOST[:PORT]" as a user names a server (--map-service, --gpsd, the
// registry's map-service host): a host name, an IPv4 address, or an IPv6
// address in brackets, which may carry a zone ("[fe80::1%eth0]:8080"; the
// zone's "%" may also be written "%25" before a name, as in a URL).
// Nothing that could make a request's URL another one is taken.
#pragma once

#include <string>
#include <string_view>

namespace plat {

struct HostAndPort {
  // The host as given, an IPv6 address with its brackets and a zone after
  // a plain "%" ("[fe80::1%eth0]").
  std::string host;
  // 1-65535, or -1 when none was given.
  int port = -1;

  // The host as a URL writes it: a zone's "%" escaped as "%25".
  std::string UrlHost() const;
  // "HOST:PORT" (the port only when there is one), the host as given.
  std::string Text() const;
};

// False for anything else, and without a port when `portRequired`.
bool ParseHostAndPort(std::string_view text, bool portRequired, HostAndPort* out);

}  // namespace plat
