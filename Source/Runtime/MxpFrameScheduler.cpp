#include "Source/Runtime/MxpFrameScheduler.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Sync.h"

namespace {

struct State {
  std::mutex lock;
  // Auto-reset: one wake ends one sleep; a wake during a pass ends the
  // sleep after it.
  plat::Event wake{false, false};
  // Ticks of the requested passes not served yet (guarded by lock); the
  // same tick is kept once.
  std::vector<uint32_t> dues;
  bool sleeping = false;
  bool sleepingUntilWoken = false;
};

State& TheState() {
  // Lives as long as the library: no thread of the panel runs its code after
  // the library is unloaded, and a block left behind at unload would be lost.
  static State state;
  return state;
}

bool Reached(uint32_t now, uint32_t mark) { return static_cast<int32_t>(now - mark) >= 0; }

// Requests are few (each part of the UI asks again on every pass it runs),
// but a part that asks with a new time each pass must not grow the list
// without end: past this many the latest is dropped.
constexpr size_t kMaxDues = 64;

uint32_t DelayLocked(const State& s, uint32_t now, uint32_t maxMs) {
  uint32_t delay = maxMs;
  for (uint32_t due : s.dues) {
    if (Reached(now, due)) return 0;
    delay = std::min(delay, due - now);
  }
  return delay;
}

}  // namespace

void MxpFrameScheduler::Wake() { TheState().wake.Set(); }

void MxpFrameScheduler::RequestPassWithin(uint32_t ms) {
  State& s = TheState();
  const uint32_t now = plat::Clock::Get().TickCount();
  const uint32_t due = now + ms;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (std::find(s.dues.begin(), s.dues.end(), due) != s.dues.end()) return;
    // A sleep lasting past the new time must end for it.
    wake = s.sleeping && DelayLocked(s, now, kNoPassWanted) > ms;
    if (s.dues.size() >= kMaxDues) {
      auto latest = std::max_element(s.dues.begin(), s.dues.end(), [now](uint32_t a, uint32_t b) {
        return a - now < b - now;
      });
      if (*latest - now <= ms) return;
      s.dues.erase(latest);
    }
    s.dues.push_back(due);
  }
  // The sleeper computes its deadline again on the pass it wakes to.
  if (wake) s.wake.Set();
}

void MxpFrameScheduler::BeginPass() {
  State& s = TheState();
  s.wake.Reset();
  const uint32_t now = plat::Clock::Get().TickCount();
  std::lock_guard<std::mutex> lock(s.lock);
  s.dues.erase(std::remove_if(s.dues.begin(), s.dues.end(), [now](uint32_t due) { return Reached(now, due); }),
               s.dues.end());
}

uint32_t MxpFrameScheduler::RequestedDelay() {
  State& s = TheState();
  const uint32_t now = plat::Clock::Get().TickCount();
  std::lock_guard<std::mutex> lock(s.lock);
  return DelayLocked(s, now, kNoPassWanted);
}

bool MxpFrameScheduler::SleepUntilNextPass(uint32_t maxMs) {
  State& s = TheState();
  plat::Clock& clock = plat::Clock::Get();
  uint32_t delay;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    delay = DelayLocked(s, clock.TickCount(), maxMs);
    s.sleeping = true;
    s.sleepingUntilWoken = delay == kNoPassWanted;
  }
  const bool woken = delay == 0 || clock.WaitFor(s.wake, delay);
  std::lock_guard<std::mutex> lock(s.lock);
  s.sleeping = false;
  s.sleepingUntilWoken = false;
  return woken;
}

bool MxpFrameScheduler::SleepsUntilWoken() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.lock);
  return s.sleepingUntilWoken;
}

void MxpFrameScheduler::ResetForTests() {
  State& s = TheState();
  s.wake.Reset();
  std::lock_guard<std::mutex> lock(s.lock);
  s.dues.clear();
  s.sleeping = false;
  s.sleepingUntilWoken = false;
}
