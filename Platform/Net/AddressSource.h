// The machine's IP addresses and notifications of their changes. The system
// source reads the interfaces (getifaddrs) and listens on a netlink socket;
// tests install a simulated source.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Platform/Net/FdEvent.h"

namespace plat {

struct IpAddress {
  int family = 0;          // AF_INET or AF_INET6
  uint8_t bytes[16] = {};  // network order; IPv4 uses the first four

  static IpAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    IpAddress address;
    address.family = AF_INET;
    address.bytes[0] = a;
    address.bytes[1] = b;
    address.bytes[2] = c;
    address.bytes[3] = d;
    return address;
  }
  // An IPv4 address as the 32-bit word it is stored in (127.0.0.1 is
  // 0x0100007F on this little-endian machine).
  uint32_t V4Word() const {
    uint32_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }
};

// One registration for address-change notifications, used by one thread.
class AddressWatch {
 public:
  enum class WaitResult { Changed, Stopped, Failed };
  virtual ~AddressWatch() = default;
  // Blocks until the address table changed or `stop` is set; a set stop
  // wins over a pending change.
  virtual WaitResult Wait(const FdEvent& stop) = 0;
};

class AddressSource {
 public:
  virtual ~AddressSource() = default;

  // The IP address table; false when it cannot be read.
  virtual bool ReadAddresses(std::vector<IpAddress>* addresses) = 0;
  // Registers for change notifications; null (and the system error code in
  // *error) when the system refuses.
  virtual std::unique_ptr<AddressWatch> WatchChanges(uint32_t* error) = 0;

  // The source in force: the system's unless a test installed another.
  static AddressSource& Get();
  // Installs a source (not owned); nullptr restores the system's.
  static void Install(AddressSource* source);
};

// Installs an address source for the lifetime of a scope.
class ScopedAddressSource {
 public:
  explicit ScopedAddressSource(AddressSource* source) { AddressSource::Install(source); }
  ~ScopedAddressSource() { AddressSource::Install(nullptr); }
  ScopedAddressSource(const ScopedAddressSource&) = delete;
  ScopedAddressSource& operator=(const ScopedAddressSource&) = delete;
};

}  // namespace plat
