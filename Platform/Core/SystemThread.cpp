/*
 * Runs a procedure on a std::thread and reports its start and end through two events, because
 * std::thread has no timed join. Start shares ownership between the caller and the running lambda.
 * Wait blocks on m_ended and joins only after it; Wait, Detach and the destructor touch the same
 * std::thread, so they take m_joinLock. A test hook in globals can make a chosen Start fail before
 * a thread is made.
 */
#include "Platform/Core/SystemThread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "Platform/Core/PlatformLog.h"

namespace plat {
namespace {
std::mutex g_failLock;
uint32_t g_failNextStart = 0;
uint32_t g_startsBeforeFailure = 0;
bool g_failArmed = false;

// True when this start is the one a test asked to fail.
bool TakeInjectedFailure(uint32_t* error) {
  std::lock_guard<std::mutex> lock(g_failLock);
  if (!g_failArmed) return false;
  // With startsToLetThrough at 2, two starts count it down and pass; the third fails and disarms
  // the hook.
  if (g_startsBeforeFailure > 0) {
    --g_startsBeforeFailure;
    return false;
  }
  g_failArmed = false;
  *error = g_failNextStart;
  return true;
}
}  // namespace

uint32_t SystemThread::CurrentId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

void SystemThread::SetCurrentName(const char* name) {
  char shortName[16];
  // Cuts the name to 15 characters and a NUL, as pthread_setname_np refuses a longer one.
  std::snprintf(shortName, sizeof shortName, "%s", name);
  pthread_setname_np(pthread_self(), shortName);
}

void SystemThread::FailNextStart(uint32_t error, uint32_t startsToLetThrough) {
  std::lock_guard<std::mutex> lock(g_failLock);
  g_failNextStart = error;
  g_startsBeforeFailure = startsToLetThrough;
  g_failArmed = true;
}

std::shared_ptr<SystemThread> SystemThread::Start(Procedure procedure, uint32_t* error) {
  if (error != nullptr) *error = 0;
  uint32_t injected = 0;
  if (TakeInjectedFailure(&injected)) {
    if (error != nullptr) *error = injected;
    return nullptr;
  }
  std::shared_ptr<SystemThread> self(new SystemThread());
  try {
    // The thread holds its own reference, so its state outlives a detach.
    self->m_thread = std::thread([self, procedure = std::move(procedure)]() mutable {
      self->m_id = CurrentId();
      self->m_started.Set();
      const uint32_t code = procedure();
      // Stored before m_ended is set, so whoever sees the end also reads the final code.
      self->m_exitCode = code;
      self->m_ended.Set();
    });
  } catch (const std::system_error& e) {
    if (error != nullptr) *error = static_cast<uint32_t>(e.code().value());
    return nullptr;
  }
  // Waits until m_id is stored, so Id and SetPriority work as soon as Start returns.
  self->m_started.Wait();
  return self;
}

SystemThread::~SystemThread() {
  // Destruction happens on the thread itself when it was detached; joining is
  // only possible from another thread.
  std::lock_guard<std::mutex> lock(m_joinLock);
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id()) {
      m_thread.detach();
    } else {
      m_thread.join();
    }
  }
}

SystemThread::WaitResult SystemThread::Wait(uint32_t timeoutMs) {
  if (!m_ended.Wait(timeoutMs)) return WaitResult::TimedOut;
  std::lock_guard<std::mutex> lock(m_joinLock);
  // Several callers may wait; the lock and joinable() let only one of them join.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  return WaitResult::Ended;
}

void SystemThread::Detach() {
  std::lock_guard<std::mutex> lock(m_joinLock);
  if (m_thread.joinable()) m_thread.detach();
}

bool SystemThread::SetPriority(Priority priority) {
  const uint32_t id = m_id.load();
  if (id == 0 || HasEnded()) return false;
  // -1 is also a valid nice value, so only errno tells a failure apart.
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (base == -1 && errno != 0) return false;
  const int step = priority == Priority::AboveNormal   ? -kPriorityStep
                   : priority == Priority::BelowNormal ? kPriorityStep
                                                       : 0;
  // With the process at 17, BelowNormal gives 22, which is held at 19.
  const int nice = std::clamp(base + step, -20, 19);
  // On Linux the nice value is per thread when given the thread's id.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) != 0) {
    PlatformLog("thread %u: cannot set nice value %d: %s\n", id, nice, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace plat
