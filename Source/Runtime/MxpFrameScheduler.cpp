#include "Source/Runtime/MxpFrameScheduler.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"

namespace {

struct Due {
  uint32_t tick;
  bool load;
};

struct State {
  std::mutex lock;
  // Auto-reset: one wake ends one sleep; a wake during a pass ends the
  // sleep after it.
  plat::Event wake{false, false};
  // The requested passes not served yet (guarded by lock); the same tick
  // and kind are kept once.
  std::vector<Due> dues;
  bool sleeping = false;
  bool sleepingUntilWoken = false;
  // The thread running passes, and whether another one woke the loop since
  // the current pass began.
  std::atomic<uint32_t> passThread{0};
  std::atomic<bool> wokenDuringPass{false};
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
  for (const Due& due : s.dues) {
    if (Reached(now, due.tick)) return 0;
    delay = std::min(delay, due.tick - now);
  }
  return delay;
}

void Request(uint32_t ms, bool load) {
  State& s = TheState();
  const uint32_t now = plat::Clock::Get().TickCount();
  const uint32_t due = now + ms;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (std::any_of(s.dues.begin(), s.dues.end(), [due, load](const Due& d) { return d.tick == due && d.load == load; })) {
      return;
    }
    // A sleep lasting past the new time must end for it.
    wake = s.sleeping && DelayLocked(s, now, MxpFrameScheduler::kNoPassWanted) > ms;
    if (s.dues.size() >= kMaxDues) {
      auto latest = std::max_element(s.dues.begin(), s.dues.end(),
                                     [now](const Due& a, const Due& b) { return a.tick - now < b.tick - now; });
      if (latest->tick - now <= ms) return;
      s.dues.erase(latest);
    }
    s.dues.push_back(Due{due, load});
  }
  // The sleeper computes its deadline again on the pass it wakes to.
  if (wake) s.wake.Set();
}

}  // namespace

void MxpFrameScheduler::Wake() {
  State& s = TheState();
  // The render thread's own wakes (a scene change made by the pass) are for
  // the pass under way.
  if (plat::SystemThread::CurrentId() != s.passThread.load()) s.wokenDuringPass = true;
  s.wake.Set();
}

void MxpFrameScheduler::RequestPassWithin(uint32_t ms) { Request(ms, false); }

void MxpFrameScheduler::RequestLoadWithin(uint32_t ms) { Request(ms, true); }

void MxpFrameScheduler::BeginPass() {
  State& s = TheState();
  s.passThread = plat::SystemThread::CurrentId();
  s.wokenDuringPass = false;
  s.wake.Reset();
  const uint32_t now = plat::Clock::Get().TickCount();
  std::lock_guard<std::mutex> lock(s.lock);
  s.dues.erase(
      std::remove_if(s.dues.begin(), s.dues.end(), [now](const Due& due) { return Reached(now, due.tick); }),
      s.dues.end());
}

bool MxpFrameScheduler::WokenDuringPass() { return TheState().wokenDuringPass.load(); }

bool MxpFrameScheduler::HasLoadDue() {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.lock);
  return std::any_of(s.dues.begin(), s.dues.end(), [](const Due& due) { return due.load; });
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
  s.passThread = 0;
  s.wokenDuringPass = false;
  std::lock_guard<std::mutex> lock(s.lock);
  s.dues.clear();
  s.sleeping = false;
  s.sleepingUntilWoken = false;
}
