// A clock that only moves when told: Sleep and Advance move it forward.
#pragma once

#include <atomic>
#include <cstdint>

#include "Platform/Core/Clock.h"
#include "Platform/Core/Sync.h"

namespace plat {

class FakeClock : public Clock {
 public:
  // Starts near the top of the tick range so that wrap-around is exercised.
  explicit FakeClock(uint32_t startTick = 0xFFFF0000u, int64_t unixMs = 1700000000000LL,
                     int32_t utcOffsetSeconds = 0)
      : m_tick(startTick), m_unixMs(unixMs), m_offset(utcOffsetSeconds) {}

  uint32_t TickCount() override { return m_tick.load(); }
  int64_t UnixTimeMs() override { return m_unixMs.load(); }
  int32_t UtcOffsetSeconds(int64_t) override { return m_offset.load(); }
  void Sleep(uint32_t milliseconds) override {
    m_slept += milliseconds;
    Advance(milliseconds);
  }
  // A signalled event ends the wait at once; otherwise the time-out passes
  // as a Sleep does, without waiting. A wait without a time-out has no time
  // to pass: it waits for the event, and the clock stays where it is.
  bool WaitFor(Event& event, uint32_t milliseconds) override {
    if (event.Wait(0)) return true;
    if (milliseconds == kInfinite) return event.Wait(kInfinite);
    Sleep(milliseconds);
    return false;
  }

  void Advance(uint32_t milliseconds) {
    m_tick.fetch_add(milliseconds);
    m_unixMs.fetch_add(milliseconds);
  }
  void SetUnixTimeMs(int64_t unixMs) { m_unixMs = unixMs; }
  void SetUtcOffsetSeconds(int32_t offset) { m_offset = offset; }
  uint64_t TotalSlept() const { return m_slept.load(); }

 private:
  std::atomic<uint32_t> m_tick;
  std::atomic<int64_t> m_unixMs;
  std::atomic<int32_t> m_offset;
  std::atomic<uint64_t> m_slept{0};
};

// Installs a clock for the lifetime of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock* clock) { Clock::Install(clock); }
  ~ScopedClock() { Clock::Install(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace plat
