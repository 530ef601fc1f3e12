/*
 * Blocks SIGPIPE on construction, notes whether one was already pending, and otherwise takes a
 * newer one with a sigtimedwait that does not wait.
 */
#include "Platform/Core/SigpipeGuard.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace plat {
namespace {
sigset_t PipeSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}
}  // namespace

SigpipeGuard::SigpipeGuard() {
  const sigset_t pipe = PipeSet();
  pthread_sigmask(SIG_BLOCK, &pipe, &m_oldMask);
  m_wasPending = Pending();
}

SigpipeGuard::~SigpipeGuard() {
  // Must come before the mask is restored: once unblocked, a SIGPIPE still pending would be
  // delivered.
  Clear();
  pthread_sigmask(SIG_SETMASK, &m_oldMask, nullptr);
}

bool SigpipeGuard::Clear() {
  if (m_wasPending || !Pending()) return false;
  const sigset_t pipe = PipeSet();
  const struct timespec now{0, 0};
  int taken;
  while ((taken = sigtimedwait(&pipe, nullptr, &now)) < 0 && errno == EINTR) {
  }
  return taken == SIGPIPE;
}

bool SigpipeGuard::Pending() {
  sigset_t pending;
  sigemptyset(&pending);
  return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace plat
