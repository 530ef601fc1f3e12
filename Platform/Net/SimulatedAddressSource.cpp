/*
 * Stands in for the system's address source with a table and errors set by its caller. The source
 * and its watches share one FdEvent and one live counter through shared pointers, so a watch can
 * still wait and be counted down after the source is gone. NotifyChange sets the event and Wait
 * takes it back; the table itself is guarded by the source's mutex.
 */
#include "Platform/Net/SimulatedAddressSource.h"

#include <poll.h>

#include <cerrno>

namespace plat {
namespace {

class SimulatedAddressWatch : public AddressWatch {
 public:
  SimulatedAddressWatch(std::shared_ptr<FdEvent> change, std::shared_ptr<std::atomic<int>> live)
      : m_change(std::move(change)), m_live(std::move(live)) {
    ++*m_live;
  }
  ~SimulatedAddressWatch() override { --*m_live; }

  WaitResult Wait(const FdEvent& stop) override {
    for (;;) {
      struct pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {m_change->Fd(), POLLIN, 0}};
      const int n = poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return WaitResult::Failed;
      }
      if ((fds[0].revents & POLLIN) != 0) return WaitResult::Stopped;
      if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return WaitResult::Failed;
      if ((fds[1].revents & POLLIN) != 0) {
        // The event stays set until this reset, so several notifications before a Wait come out as
        // one Changed, and one sent while no watch is waiting is kept for the next Wait.
        m_change->Reset();
        return WaitResult::Changed;
      }
    }
  }

 private:
  std::shared_ptr<FdEvent> m_change;
  std::shared_ptr<std::atomic<int>> m_live;
};

}  // namespace

SimulatedAddressSource::SimulatedAddressSource() : m_change(std::make_shared<FdEvent>()) {}

bool SimulatedAddressSource::ReadAddresses(std::vector<IpAddress>* addresses) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_readFails || addresses == nullptr) return false;
  *addresses = m_addresses;
  return true;
}

std::unique_ptr<AddressWatch> SimulatedAddressSource::WatchChanges(uint32_t* error) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (error != nullptr) *error = m_watchError;
  if (m_watchError != 0 || !m_change->Valid()) return nullptr;
  ++m_watchCount;
  return std::make_unique<SimulatedAddressWatch>(m_change, m_live);
}

void SimulatedAddressSource::SetAddresses(std::vector<IpAddress> addresses) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Changes the table only; calling NotifyChange afterwards lets a woken reader find the new
  // addresses.
  m_addresses = std::move(addresses);
}

// Works without the lock because m_change is assigned only in the constructor.
void SimulatedAddressSource::NotifyChange() { m_change->Set(); }

void SimulatedAddressSource::SetReadFails(bool fails) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_readFails = fails;
}

void SimulatedAddressSource::SetWatchError(uint32_t error) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_watchError = error;
}

int SimulatedAddressSource::WatchCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_watchCount;
}

}  // namespace plat
