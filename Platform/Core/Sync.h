// Locks and events. Every critical section is recursive because the panel's
// code re-enters its locks.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

using CriticalSection = std::recursive_mutex;
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// A manual- or auto-reset event. Events can be waited on together
// (WaitForAny), so a worker waits on its work and its stop signal at once.
class Event {
 public:
  explicit Event(bool manualReset = true, bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event was signalled within the time-out (kInfinite waits
  // without limit). An auto-reset event is consumed by the waiter it wakes.
  bool Wait(uint32_t timeoutMs = kInfinite);

  // Index of the first signalled event, or -1 on time-out.
  static int WaitForAny(const std::vector<Event*>& events, uint32_t timeoutMs);

 private:
  struct Waiter;
  struct Link;
  bool m_manualReset;
  bool m_set;
  // The threads waiting on this event now, linked through records on their
  // own stacks (so an event holds no memory of its own that a late waiter
  // could touch after it): a Set wakes only them.
  Link* m_waiters = nullptr;
};

}  // namespace plat
