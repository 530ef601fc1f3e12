/*
 * Keeps the event's state in an eventfd counter: nonzero is set, and IsSet polls with no timeout
 * so that looking does not clear it.
 */
#include "Platform/Net/FdEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "Platform/Core/PlatformLog.h"

namespace plat {

FdEvent::FdEvent() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (m_fd < 0) PlatformLog("eventfd failed, errno %d", errno);
}

FdEvent::~FdEvent() {
  if (m_fd >= 0) close(m_fd);
}

void FdEvent::Set() {
  if (m_fd < 0) return;
  const uint64_t one = 1;
  // EAGAIN only when the counter is already huge: the event stays set.
  while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void FdEvent::Reset() {
  if (m_fd < 0) return;
  uint64_t value = 0;
  // One read takes the whole counter back to zero, however many Sets came before; on a clear event
  // it fails with EAGAIN and the loop ends.
  while (read(m_fd, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool FdEvent::IsSet() const {
  if (m_fd < 0) return false;
  struct pollfd p{m_fd, POLLIN, 0};
  int n;
  while ((n = poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return n > 0 && (p.revents & POLLIN) != 0;
}

}  // namespace plat
