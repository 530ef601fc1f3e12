#include "Host/HostSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "Platform/Net/FdEvent.h"

namespace {
// Lock-free, so the handler may touch them. The event is made once and
// kept for the life of the process: a handler may still run at exit.
std::atomic<int> g_received{0};
std::atomic<plat::FdEvent*> g_wake{nullptr};

void OnSignal(int number) {
  const int savedErrno = errno;
  int none = 0;
  g_received.compare_exchange_strong(none, number);
  // A write to an eventfd is async-signal-safe.
  if (plat::FdEvent* wake = g_wake.load()) wake->Set();
  errno = savedErrno;
}
}  // namespace

bool HostSignals::Install() {
  bool ok = true;
  if (g_wake.load() == nullptr) {
    auto* wake = new plat::FdEvent();
    if (wake->Valid()) {
      g_wake = wake;
    } else {
      delete wake;
      std::fprintf(stderr, "vela-host: no descriptor for waking on a signal\n");
      ok = false;
    }
  }
  struct sigaction action{};
  action.sa_handler = &OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return ok;
}

int HostSignals::WakeFd() {
  const plat::FdEvent* wake = g_wake.load();
  return wake != nullptr ? wake->Fd() : -1;
}

int HostSignals::Received() { return g_received.load(); }

const char* HostSignals::Name(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }
