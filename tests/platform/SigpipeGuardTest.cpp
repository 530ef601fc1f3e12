#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Platform/Core/SigpipeGuard.h"

namespace {
bool Blocked() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, SIGPIPE) == 1;
}
}  // namespace

// A write to a socket whose peer has gone fails with EPIPE under a guard,
// and the SIGPIPE it raises never reaches the process (whose default action
// would end it): the guard takes it, and the thread's mask is as before.
TEST(SigpipeGuard, AWriteToADeadSocketFailsWithoutEndingTheProcess) {
  std::thread([] {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    close(fds[1]);
    ASSERT_FALSE(Blocked());
    {
      plat::SigpipeGuard guard;
      EXPECT_TRUE(Blocked());
      errno = 0;
      EXPECT_EQ(write(fds[0], "x", 1), -1);
      EXPECT_EQ(errno, EPIPE);
      EXPECT_TRUE(plat::SigpipeGuard::Pending());
      EXPECT_TRUE(guard.Clear());
      EXPECT_FALSE(plat::SigpipeGuard::Pending());
      EXPECT_FALSE(guard.Clear()) << "nothing more to take";
      EXPECT_EQ(write(fds[0], "y", 1), -1);  // taken when the guard ends
    }
    EXPECT_FALSE(plat::SigpipeGuard::Pending());
    EXPECT_FALSE(Blocked());
    close(fds[0]);
  }).join();
}
