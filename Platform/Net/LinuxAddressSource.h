// The system's addresses: getifaddrs for the table, a netlink route socket
// subscribed to IPv4 and IPv6 address events for the changes.
#pragma once

#include "Platform/Net/AddressSource.h"

namespace plat {

class LinuxAddressSource : public AddressSource {
 public:
  // Lists the addresses of interfaces that are up.
  bool ReadAddresses(std::vector<IpAddress>* addresses) override;
  std::unique_ptr<AddressWatch> WatchChanges(uint32_t* error) override;
};

}  // namespace plat
