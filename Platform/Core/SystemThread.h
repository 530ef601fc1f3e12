// A system thread whose end can be waited for with a time-out. A thread is
// never killed: a wait that times out leaves it running, and Detach lets it
// finish on its own while its shared state stays alive.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "Platform/Core/Sync.h"

namespace plat {

class SystemThread {
 public:
  using Procedure = std::function<uint32_t()>;

  enum class WaitResult { Ended, TimedOut };

  // Scheduling priority relative to the process's own: on Linux a nice value
  // kPriorityStep above (below normal) or below (above normal) the process's.
  enum class Priority { AboveNormal, Normal, BelowNormal };
  static constexpr int kPriorityStep = 5;

  // Starts a thread running `procedure`. On failure returns null and stores
  // the system error code (0 when the system gave none) in *error.
  static std::shared_ptr<SystemThread> Start(Procedure procedure, uint32_t* error);

  ~SystemThread();
  SystemThread(const SystemThread&) = delete;
  SystemThread& operator=(const SystemThread&) = delete;

  WaitResult Wait(uint32_t timeoutMs);
  bool HasEnded() const { return m_ended.IsSet(); }
  uint32_t ExitCode() const { return m_exitCode.load(); }
  uint32_t Id() const { return m_id.load(); }
  // Lets a thread that did not end in time finish on its own.
  void Detach();
  // False, with a diagnostic, when the system refuses (raising a thread
  // above the process needs a privilege on Linux) or the thread has ended.
  bool SetPriority(Priority priority);

  // Test hook: after `startsToLetThrough` more successful starts, the next
  // Start fails with this system error code.
  static void FailNextStart(uint32_t error, uint32_t startsToLetThrough = 0);

  // Id of the calling thread as the system reports it.
  static uint32_t CurrentId();
  // Names the calling thread (at most 15 characters kept), as tools such as
  // top and /proc show it.
  static void SetCurrentName(const char* name);

 private:
  SystemThread() = default;

  std::thread m_thread;
  std::mutex m_joinLock;
  Event m_started{true, false};
  Event m_ended{true, false};
  std::atomic<uint32_t> m_exitCode{0};
  std::atomic<uint32_t> m_id{0};
};

}  // namespace plat
