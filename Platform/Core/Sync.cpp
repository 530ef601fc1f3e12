#include "Platform/Core/Sync.h"

#include <chrono>
#include <condition_variable>

namespace plat {
namespace {
// All events share one mutex, so a thread can wait on several at once. It is
// never destroyed: a thread detached after a stop time-out may still set its
// events while the process runs its exit-time destructors.
std::mutex& EventMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
}  // namespace

// A waiting thread's own condition variable, listed in each event it waits
// on: setting an event wakes its waiters and no other thread.
struct Event::Waiter {
  std::condition_variable condition;
};

struct Event::Link {
  Waiter* waiter = nullptr;
  Link* next = nullptr;
};

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard<std::mutex> lock(EventMutex());
  m_set = true;
  for (Link* link = m_waiters; link != nullptr; link = link->next) link->waiter->condition.notify_one();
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
  Waiter self;
  std::vector<Link> links(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] == nullptr) continue;
    links[i].waiter = &self;
    links[i].next = events[i]->m_waiters;
    events[i]->m_waiters = &links[i];
  }
  if (timeoutMs == kInfinite) {
    self.condition.wait(lock, [&] { return (index = signalled()) >= 0; });
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    self.condition.wait_until(lock, deadline, [&] { return (index = signalled()) >= 0; });
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] == nullptr) continue;
    Link** at = &events[i]->m_waiters;
    while (*at != nullptr && *at != &links[i]) at = &(*at)->next;
    if (*at != nullptr) *at = links[i].next;
  }
  return consume(index);
}

}  // namespace plat
