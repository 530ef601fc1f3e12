#include "Platform/Net/HostAndPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <utility>

namespace plat {
namespace {

// Room for an interface name or number; a URL's zone is unreserved text.
constexpr size_t kMaxZoneLength = 64;

bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool IsZoneChar(char c) { return IsHostNameChar(c) || c == '~'; }

// ":" and 1 to 5 digits of a port 1-65535: the whole of `text`.
bool ParsePort(std::string_view text, int* port) {
  if (text.size() < 2 || text.size() > 6 || text[0] != ':') return false;
  int value = 0;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

// The inside of "[...]": an IPv6 address, then optionally "%" or "%25" and
// a zone. Gives the inside with a plain "%".
bool ParseIpv6(std::string_view inside, std::string* plain) {
  const size_t percent = inside.find('%');
  const std::string address(inside.substr(0, percent));
  // inet_pton reads up to a NUL: what stands after one would reach the URL.
  if (address.empty() || address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
  struct in6_addr parsed {};
  if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  *plain = address;
  if (percent == std::string_view::npos) return true;
  std::string_view zone = inside.substr(percent + 1);
  // "%25eth0" is a URL's way of writing "%eth0". An interface's name starts
  // with a letter: "%251" is the interface numbered 251, as written plain
  // (and "%2525x" the zone "2525x"), so that the plain text reads back as
  // the same zone.
  if (zone.size() > 2 && zone.substr(0, 2) == "25" && !(zone[2] >= '0' && zone[2] <= '9')) zone.remove_prefix(2);
  if (zone.empty() || zone.size() > kMaxZoneLength) return false;
  for (char c : zone) {
    if (!IsZoneChar(c)) return false;
  }
  *plain += '%';
  *plain += zone;
  return true;
}

}  // namespace

std::string HostAndPort::UrlHost() const {
  const size_t percent = host.find('%');
  if (percent == std::string::npos) return host;
  return host.substr(0, percent) + "%25" + host.substr(percent + 1);
}

std::string HostAndPort::Text() const { return port > 0 ? host + ":" + std::to_string(port) : host; }

bool ParseHostAndPort(std::string_view text, bool portRequired, HostAndPort* out) {
  if (text.empty()) return false;
  HostAndPort parsed;
  size_t end;
  if (text[0] == '[') {
    end = text.find(']');
    if (end == std::string_view::npos) return false;
    std::string inside;
    if (!ParseIpv6(text.substr(1, end - 1), &inside)) return false;
    parsed.host = "[" + inside + "]";
    ++end;
  } else {
    end = 0;
    while (end < text.size() && IsHostNameChar(text[end])) ++end;
    if (end == 0 || text[0] == '.' || text[0] == '-') return false;
    parsed.host = std::string(text.substr(0, end));
  }
  if (end < text.size()) {
    if (!ParsePort(text.substr(end), &parsed.port)) return false;
  } else if (portRequired) {
    return false;
  }
  *out = std::move(parsed);
  return true;
}

}  // namespace plat
