#include "Platform/Core/Sync.h"

#include <chrono>
#include <condition_variable>

namespace plat {
namespace {
// All events share one mutex and condition variable: waiting on several
// events at once then needs no per-waiter bookkeeping, and the panel has few
// events and few waiters.
// Both are never destroyed: a thread detached after a stop time-out may still
// set its events while the process runs its exit-time destructors.
std::mutex& EventMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::condition_variable& EventCondition() {
  static auto* condition = new std::condition_variable;
  return *condition;
}
}  // namespace

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(EventMutex());
    m_set = true;
  }
  EventCondition().notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(EventMutex());
  m_set = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(EventMutex());
  return m_set;
}

bool Event::Wait(uint32_t timeoutMs) { return WaitForAny({this}, timeoutMs) == 0; }

int Event::WaitForAny(const std::vector<Event*>& events, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(EventMutex());
  auto signalled = [&events]() -> int {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] != nullptr && events[i]->m_set) return static_cast<int>(i);
    }
    return -1;
  };
  auto consume = [&events](int index) {
    if (index >= 0 && !events[static_cast<size_t>(index)]->m_manualReset) {
      events[static_cast<size_t>(index)]->m_set = false;
    }
    return index;
  };
  int index = signalled();
  if (index >= 0 || timeoutMs == 0) return consume(index);
  if (timeoutMs == kInfinite) {
    EventCondition().wait(lock, [&] { return (index = signalled()) >= 0; });
    return consume(index);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  EventCondition().wait_until(lock, deadline, [&] { return (index = signalled()) >= 0; });
  return consume(index);
}

}  // namespace plat
