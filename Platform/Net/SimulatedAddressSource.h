// An address source whose table and change notifications are set by the
// host or a test.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Net/AddressSource.h"

namespace plat {

class SimulatedAddressSource : public AddressSource {
 public:
  SimulatedAddressSource();

  bool ReadAddresses(std::vector<IpAddress>* addresses) override;
  std::unique_ptr<AddressWatch> WatchChanges(uint32_t* error) override;

  // Replaces the table; NotifyChange tells the watchers.
  void SetAddresses(std::vector<IpAddress> addresses);
  // Wakes the watch once, as an address change would.
  void NotifyChange();
  // While set, reading the table fails.
  void SetReadFails(bool fails);
  // While nonzero, WatchChanges fails with this system error code.
  void SetWatchError(uint32_t error);
  // Watches created so far, and those not yet destroyed.
  int WatchCount() const;
  int LiveWatches() const { return m_live->load(); }

 private:
  mutable std::mutex m_lock;
  std::vector<IpAddress> m_addresses;
  bool m_readFails = false;
  uint32_t m_watchError = 0;
  int m_watchCount = 0;
  std::shared_ptr<FdEvent> m_change;
  std::shared_ptr<std::atomic<int>> m_live = std::make_shared<std::atomic<int>>(0);
};

}  // namespace plat
