/*
 * Provides the clock in force and the system implementation behind it. Local time is built from
 * the virtual UnixTimeMs and UtcOffsetSeconds, so an installed clock governs it as well.
 */
#include "Platform/Core/Clock.h"

#include <atomic>
#include <ctime>
#include <thread>

#include "Platform/Core/Sync.h"

namespace plat {
namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

Clock& Clock::Get() {
  Clock* clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : g_systemClock;
}

// Release here pairs with the acquire in Get: a thread that sees the pointer also sees the clock
// fully constructed.
void Clock::Install(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

LocalTime Clock::LocalNow() { return ToLocal(UnixTimeMs()); }

LocalTime Clock::ToLocal(int64_t unixMs) {
  int64_t seconds = unixMs / 1000;
  int millis = static_cast<int>(unixMs % 1000);
  // Division truncates toward zero, so times before 1970 borrow a second: -1 ms splits into 0 s
  // and -1 ms, then becomes -1 s and 999 ms.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  const int32_t offset = UtcOffsetSeconds(seconds);
  // The offset is already added, so the UTC conversion yields local fields without applying a zone
  // twice.
  const time_t shifted = static_cast<time_t>(seconds + offset);
  struct tm parts{};
  gmtime_r(&shifted, &parts);
  LocalTime local;
  local.year = parts.tm_year + 1900;
  local.month = parts.tm_mon + 1;
  local.day = parts.tm_mday;
  local.dayOfWeek = parts.tm_wday;
  local.hour = parts.tm_hour;
  local.minute = parts.tm_min;
  local.second = parts.tm_sec;
  local.millisecond = millis;
  local.utcOffsetSeconds = offset;
  return local;
}

uint32_t SystemClock::TickCount() {
  struct timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Dropping the upper bits makes the tick wrap after 2^32 ms, about 49.7 days.
  return static_cast<uint32_t>(ms);
}

int64_t SystemClock::UnixTimeMs() {
  struct timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int32_t SystemClock::UtcOffsetSeconds(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local{};
  // A time that cannot be converted is treated as UTC.
  if (localtime_r(&t, &local) == nullptr) return 0;
  return static_cast<int32_t>(local.tm_gmtoff);
}

// Waits in real time; a clock that keeps its own time has to override this.
bool Clock::WaitFor(Event& event, uint32_t milliseconds) { return event.Wait(milliseconds); }

void SystemClock::Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace plat
