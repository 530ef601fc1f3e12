// Keeps a write to a socket whose peer has gone from ending the process.
// Where a library writes to a socket without MSG_NOSIGNAL (any library that
// may fall back to a plain write), the kernel raises SIGPIPE at the writing
// thread, and its default action ends the whole process. A guard blocks
// SIGPIPE in the calling thread for its life; a SIGPIPE raised meanwhile
// stays pending on the thread until Clear (or the end of the guard) takes
// it, so it is never delivered. The write itself still fails with EPIPE, as
// the library expects. A SIGPIPE that was already pending when the guard was
// made is left alone.
#pragma once

#include <signal.h>

namespace plat {

class SigpipeGuard {
 public:
  SigpipeGuard();
  // Clears a SIGPIPE raised under the guard and restores the thread's mask.
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  // Takes a SIGPIPE raised on this thread since the guard was made; it stays
  // blocked. True when one was taken.
  bool Clear();

  // True when SIGPIPE is pending for the calling thread or the process.
  static bool Pending();

 private:
  sigset_t m_oldMask;
  bool m_wasPending;
};

}  // namespace plat
