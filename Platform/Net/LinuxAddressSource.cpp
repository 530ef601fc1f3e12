/*
 * Lists the addresses of running interfaces, reports when they change, and keeps the process-wide
 * choice of address source. WatchChanges opens a netlink socket and hands it to a watch, whose
 * Wait blocks on that socket and the caller's stop event together. The messages only serve as a
 * signal: their contents are thrown away, and the caller reads the table again through
 * ReadAddresses. Get falls back to the built-in source while no other is installed.
 */
#include "Platform/Net/LinuxAddressSource.h"

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace plat {
namespace {

class NetlinkAddressWatch : public AddressWatch {
 public:
  explicit NetlinkAddressWatch(int fd) : m_fd(fd) {}
  ~NetlinkAddressWatch() override { close(m_fd); }

  WaitResult Wait(const FdEvent& stop) override {
    for (;;) {
      struct pollfd fds[2] = {{stop.Fd(), POLLIN, 0}, {m_fd, POLLIN, 0}};
      const int n = poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return WaitResult::Failed;
      }
      // Tested before the netlink socket, so a stop is answered even when changes keep arriving.
      if ((fds[0].revents & POLLIN) != 0) return WaitResult::Stopped;
      // Without this, a broken stop descriptor would make poll return at once each time and the
      // loop would spin.
      if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return WaitResult::Failed;
      // Any event counts, not just POLLIN, because an overrun shows up as POLLERR and Drain has to
      // read it off the socket.
      if (fds[1].revents != 0) return Drain() ? WaitResult::Changed : WaitResult::Failed;
    }
  }

 private:
  // Reads every pending message: any of them means the table changed. An
  // overrun (ENOBUFS) lost messages, which is a change as well.
  bool Drain() {
    char buffer[8192];
    bool any = false;
    for (;;) {
      const ssize_t n = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        any = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0 && errno == ENOBUFS) {
        any = true;
        continue;
      }
      return any;
    }
  }

  int m_fd;
};

LinuxAddressSource g_linuxSource;
std::atomic<AddressSource*> g_source{nullptr};

}  // namespace

AddressSource& AddressSource::Get() {
  AddressSource* source = g_source.load(std::memory_order_acquire);
  return source != nullptr ? *source : g_linuxSource;
}

void AddressSource::Install(AddressSource* source) { g_source.store(source, std::memory_order_release); }

bool LinuxAddressSource::ReadAddresses(std::vector<IpAddress>* addresses) {
  if (addresses == nullptr) return false;
  addresses->clear();
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the null test comes before sa_family
    // is read.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0) continue;
    IpAddress address;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const struct sockaddr_in*>(entry->ifa_addr);
      address.family = AF_INET;
      std::memcpy(address.bytes, &in->sin_addr, 4);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const struct sockaddr_in6*>(entry->ifa_addr);
      address.family = AF_INET6;
      std::memcpy(address.bytes, &in6->sin6_addr, 16);
    } else {
      continue;
    }
    addresses->push_back(address);
  }
  freeifaddrs(list);
  return true;
}

std::unique_ptr<AddressWatch> LinuxAddressSource::WatchChanges(uint32_t* error) {
  if (error != nullptr) *error = 0;
  const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) {
    if (error != nullptr) *error = static_cast<uint32_t>(errno);
    return nullptr;
  }
  struct sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  // The kernel queues events from the bind on, so a caller that watches first and then reads the
  // table does not lose a change in between.
  local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
    // errno is saved before close, which may overwrite it.
    if (error != nullptr) *error = static_cast<uint32_t>(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<NetlinkAddressWatch>(fd);
}

}  // namespace plat
